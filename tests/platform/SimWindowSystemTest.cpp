#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

class SimWindowSystemTest : public testing::Test {
protected:
    SimWindowSystemTest()
    {
        sim.attachExecutor(&executor);
        SimDesktop::LaunchSpec launch;
        launch.localizedName = QStringLiteral("Mail");
        pid = desktop.launchApp(launch);
    }

    std::uint32_t window(const QString& title, std::optional<std::uint64_t> space = std::nullopt)
    {
        SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.title = title;
        spec.space = space;
        return desktop.createWindow(spec);
    }
    std::vector<std::uint32_t> listedNumbers(std::uint32_t options)
    {
        std::vector<std::uint32_t> numbers;
        const auto list = sim.copyWindowList(options, 0);
        for (const auto& entry : *list->array())
            numbers.push_back(std::uint32_t(*entry[WindowInfoKey::number].toInt()));
        return numbers;
    }
    std::vector<std::uint32_t> shareableNumbers()
    {
        std::vector<std::uint32_t> numbers;
        sim.getShareableContent(true, true, [&](std::optional<ShareableContent> content, std::optional<QString>) {
            for (const auto& shareable : content->windows)
                numbers.push_back(shareable.windowID);
        });
        executor.runUntilIdle();
        return numbers;
    }

    ManualExecutor executor;
    SimDesktop desktop;
    SimWindowSystem& sim = desktop.windows();
    std::int32_t pid = 0;
    QStringList heard;
};

TEST_F(SimWindowSystemTest, AWindowShowsInEverySeamAtOnce)
{
    const auto shown = window(QStringLiteral("Inbox"));
    const auto away = window(QStringLiteral("Elsewhere"), desktop.addSpace());
    const auto ghost = desktop.makeGhostWindow([&] {
        SimDesktop::WindowSpec spec;
        spec.pid = pid;
        return spec;
    }());

    EXPECT_EQ(listedNumbers(WindowListOption::excludeDesktopElements), (std::vector<std::uint32_t> {ghost, away, shown}));
    EXPECT_EQ(listedNumbers(WindowListOption::onScreenOnly), std::vector<std::uint32_t> {shown});
    EXPECT_EQ(shareableNumbers(), std::vector<std::uint32_t> {shown});
    const auto listed = sim.copyAttributeValue(sim.applicationElement(pid), QStringLiteral("AXWindows"));
    EXPECT_EQ(listed.value, AXAttributeValue::elements({*sim.windowElement(ghost), *sim.windowElement(shown)}));

    desktop.switchSpace(sim.currentSpace() + 1);
    EXPECT_EQ(shareableNumbers(), std::vector<std::uint32_t> {away});
    desktop.closeWindow(away);
    EXPECT_EQ(sim.copyAttributeValue(*sim.windowElement(shown), QStringLiteral("AXRole")).error, AXErrorCode::success);
    EXPECT_TRUE(shareableNumbers().empty());
    desktop.quitApp(pid);
    EXPECT_TRUE(listedNumbers(WindowListOption::excludeDesktopElements).empty());
}

TEST_F(SimWindowSystemTest, AHungApplicationAnswersBusyAfterItsTimeOut)
{
    const auto element = *sim.windowElement(window(QStringLiteral("Inbox")));
    desktop.hangApp(pid);
    const auto before = executor.clock().uptime();
    executor.serialQueue(QStringLiteral("worker")).post([&] {
        EXPECT_EQ(sim.copyAttributeValue(element, QStringLiteral("AXTitle")).error, AXErrorCode::cannotComplete);
        sim.setMessagingTimeout(sim.systemWideElement(), 2.0f);
        EXPECT_EQ(sim.performAction(element, QStringLiteral("AXRaise")), AXErrorCode::cannotComplete);
    });
    executor.runUntilIdle();
    EXPECT_EQ(executor.clock().uptime() - before, Seconds(SimWindowSystem::defaultMessagingTimeout + 2.0));
    ASSERT_EQ(sim.callLog().size(), 3u);
    EXPECT_EQ(sim.callLog()[0].queue, QStringLiteral("worker"));
    EXPECT_EQ(sim.callLog()[0].attribute, QStringLiteral("AXTitle"));
    EXPECT_EQ(sim.callLog()[1].call, QStringLiteral("setMessagingTimeout"));
}

// The calls that set things up rather than read are logged too, so a test can say they never
// ran on main or never ran at all.
TEST_F(SimWindowSystemTest, TimeOutAndObserverCallsAreLoggedWithTheirQueue)
{
    const auto element = *sim.windowElement(window(QStringLiteral("Inbox")));
    const auto application = sim.applicationElement(pid);
    executor.serialQueue(QStringLiteral("worker")).post([&] {
        sim.setMessagingTimeout(element, 1.0f);
        const auto [error, observer] = sim.createObserver(pid, [](const AXElement&, const QString&) {});
        sim.addNotification(observer, element, QStringLiteral("AXTitleChanged"));
        sim.removeNotification(observer, element, QStringLiteral("AXTitleChanged"));
        sim.destroyObserver(observer);
    });
    executor.runUntilIdle();

    struct Logged {
        const char* call;
        AXElement element;
        const char* attribute;
    };
    const Logged expected[] = {
        {"setMessagingTimeout", element, ""},
        {"createObserver", application, ""},
        {"addNotification", element, "AXTitleChanged"},
        {"removeNotification", element, "AXTitleChanged"},
        {"destroyObserver", application, ""},
    };
    ASSERT_EQ(sim.callLog().size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const auto& call = sim.callLog()[index];
        SCOPED_TRACE(expected[index].call);
        EXPECT_EQ(call.call, QLatin1String(expected[index].call));
        EXPECT_EQ(call.element, expected[index].element);
        EXPECT_EQ(call.attribute, QLatin1String(expected[index].attribute));
        EXPECT_EQ(call.queue, QStringLiteral("worker"));
    }
}

TEST_F(SimWindowSystemTest, CapturedImagesCarryTheWindowNumber)
{
    const auto first = window(QStringLiteral("One"));
    const auto second = window(QStringLiteral("Two"));
    const auto images = sim.hardwareCaptureWindowList(sim.mainConnectionID(), {second, 9999, first}, 0xA00);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ(SimWindowSystem::windowNumberIn(images->at(0)), second);
    EXPECT_EQ(SimWindowSystem::windowNumberIn(images->at(1)), first);
}

TEST_F(SimWindowSystemTest, ObserversHearChangesOnTheMainQueue)
{
    const auto [error, observer] = sim.createObserver(pid, [&](const AXElement& element, const QString& name) {
        EXPECT_TRUE(executor.main().isCurrent());
        heard.push_back(name + QLatin1Char(' ') + QString::number(element.id));
    });
    ASSERT_EQ(error, AXErrorCode::success);
    sim.addNotification(observer, sim.applicationElement(pid), QStringLiteral("AXWindowCreated"));
    const auto number = window(QStringLiteral("Inbox"));
    const auto element = *sim.windowElement(number);
    sim.addNotification(observer, element, QStringLiteral("AXTitleChanged"));
    desktop.retitle(number, QStringLiteral("Outbox"));
    desktop.minimize(number);
    EXPECT_TRUE(heard.empty());
    executor.runUntilIdle();
    EXPECT_EQ(heard, (QStringList {QStringLiteral("AXWindowCreated %1").arg(element.id), QStringLiteral("AXTitleChanged %1").arg(element.id)}));
}

} // namespace
