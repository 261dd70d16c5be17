#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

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
    // Hears the notifications of every element of the application, as "name element".
    void listen(const QStringList& notifications)
    {
        const auto [error, observer] = sim.createObserver(pid, [this](const AXElement& element, const QString& name) {
            heard.push_back(name + QLatin1Char(' ') + QString::number(element.id));
        });
        for (const auto& notification : notifications)
            sim.addNotification(observer, sim.applicationElement(pid), notification);
    }
    QStringList takeHeard()
    {
        executor.runUntilIdle();
        return std::exchange(heard, {});
    }
    static QStringList named(const QStringList& notifications, const AXElement& element)
    {
        QStringList expected;
        for (const auto& notification : notifications)
            expected << notification + QLatin1Char(' ') + QString::number(element.id);
        return expected;
    }
    std::optional<RectF> listedFrame(std::uint32_t number)
    {
        for (const auto& entry : *sim.copyWindowList(WindowListOption::all, 0)->array()) {
            if (entry[WindowInfoKey::number].toInt() == number) {
                const auto& bounds = entry[WindowInfoKey::bounds];
                return RectF(*bounds["X"].toDouble(), *bounds["Y"].toDouble(), *bounds["Width"].toDouble(),
                    *bounds["Height"].toDouble());
            }
        }
        return std::nullopt;
    }
    std::optional<RectF> accessibilityFrame(const AXElement& element)
    {
        const auto position = sim.copyAttributeValue(element, QStringLiteral("AXPosition"));
        const auto size = sim.copyAttributeValue(element, QStringLiteral("AXSize"));
        if (!position.value.value() || !size.value.value())
            return std::nullopt;
        const auto& origin = position.value.value()->values;
        const auto& extent = size.value.value()->values;
        return RectF(origin[0], origin[1], extent[0], extent[1]);
    }
    std::vector<std::uint64_t> spaces()
    {
        std::vector<std::uint64_t> ids;
        const auto displays = sim.copyManagedDisplaySpaces(sim.mainConnectionID());
        for (const auto& space : *(*displays->array())[0]["Spaces"].array())
            ids.push_back(std::uint64_t(*space["id64"].toInt()));
        return ids;
    }
    std::vector<std::uint64_t> spacesOf(std::uint32_t number)
    {
        std::vector<std::uint64_t> ids;
        const auto found = sim.copySpacesForWindows(sim.mainConnectionID(), 7, PValue(PValue::Array {PValue(number)}));
        for (const auto& space : *found->array())
            ids.push_back(std::uint64_t(*space.toInt()));
        return ids;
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
    const auto log = sim.callLog();
    ASSERT_EQ(log.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const auto& call = log[index];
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

namespace {

// A write or a press does what the helper of the same name does, in every seam, and says so.
TEST_F(SimWindowSystemTest, WritesAndPressesChangeTheWorldAndTellTheObservers)
{
    listen({QStringLiteral("AXWindowMiniaturized"), QStringLiteral("AXWindowMoved"), QStringLiteral("AXWindowResized"),
        QStringLiteral("AXMainWindowChanged"), QStringLiteral("AXFocusedWindowChanged"), QStringLiteral("AXUIElementDestroyed")});
    auto write = [this](const char* attribute, AXAttributeValue value) {
        return [this, attribute, value](const AXElement& window) {
            return sim.setAttributeValue(window, QString::fromLatin1(attribute), value);
        };
    };
    auto press = [this](const char* button) {
        return [this, button](const AXElement& window) {
            const auto found = sim.copyAttributeValue(window, QString::fromLatin1(button));
            return found.value.element() ? sim.performAction(*found.value.element(), QStringLiteral("AXPress")) : AXErrorCode::failure;
        };
    };
    auto isMinimized = [this](std::uint32_t number, const AXElement& window) {
        return !sim.isOnScreen(number) && sim.copyAttributeValue(window, QStringLiteral("AXMinimized")).value == AXAttributeValue(true);
    };
    auto isFocused = [this](std::uint32_t number, const AXElement& window) {
        const auto front = sim.copyWindowList(WindowListOption::all, 0)->array()->front()[WindowInfoKey::number].toInt();
        return front == number
            && sim.copyAttributeValue(sim.applicationElement(pid), QStringLiteral("AXFocusedWindow")).value == AXAttributeValue(window);
    };
    auto hasFrame = [this](RectF frame) {
        return [this, frame](std::uint32_t number, const AXElement& window) {
            return listedFrame(number) == frame && accessibilityFrame(window) == frame;
        };
    };
    auto isFullScreen = [this, hasFrame](std::uint32_t number, const AXElement& window) {
        return hasFrame(RectF(0, 0, 1440, 900))(number, window) && spacesOf(number) == std::vector {sim.currentSpace()}
            && sim.copyAttributeValue(window, QStringLiteral("AXFullScreen")).value == AXAttributeValue(true);
    };
    const QStringList focus {QStringLiteral("AXMainWindowChanged"), QStringLiteral("AXFocusedWindowChanged")};
    const QStringList frame {QStringLiteral("AXWindowMoved"), QStringLiteral("AXWindowResized")};
    struct Case {
        const char* name;
        std::function<AXError(const AXElement&)> act;
        QStringList heard;
        std::function<bool(std::uint32_t, const AXElement&)> holds;
    };
    const Case cases[] = {
        {"minimised by writing", write("AXMinimized", true), {QStringLiteral("AXWindowMiniaturized")}, isMinimized},
        {"minimised by its button", press("AXMinimizeButton"), {QStringLiteral("AXWindowMiniaturized")}, isMinimized},
        {"moved", write("AXPosition", AXValue::point(300, 40)), {QStringLiteral("AXWindowMoved")}, hasFrame({300, 40, 800, 600})},
        {"resized", write("AXSize", AXValue::size(500, 400)), {QStringLiteral("AXWindowResized")}, hasFrame({100, 100, 500, 400})},
        {"made main", write("AXMain", true), focus, isFocused},
        {"raised", [this](const AXElement& window) { return sim.performAction(window, QStringLiteral("AXRaise")); }, focus, isFocused},
        {"full screen by writing", write("AXFullScreen", true), frame, isFullScreen},
        {"full screen by the zoom button", press("AXZoomButton"), frame, isFullScreen},
        {"closed by its button", press("AXCloseButton"), {QStringLiteral("AXUIElementDestroyed")},
            [this](std::uint32_t number, const AXElement&) { return !sim.hasWindow(number) && !listedFrame(number); }},
    };
    const auto other = window(QStringLiteral("Other"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto number = window(QStringLiteral("Inbox"));
        sim.setMain(other);
        const auto element = *sim.windowElement(number);
        takeHeard();

        EXPECT_EQ(c.act(element), AXErrorCode::success);
        EXPECT_EQ(takeHeard(), named(c.heard, element));
        EXPECT_TRUE(c.holds(number, element));

        // A full-screen window takes its Space with it.
        desktop.closeWindow(number);
        EXPECT_EQ(spaces(), std::vector {SimWindowSystem::firstSpace});
        EXPECT_EQ(sim.currentSpace(), SimWindowSystem::firstSpace);
    }
}

TEST_F(SimWindowSystemTest, HidingAnApplicationAnyWayTellsItsObservers)
{
    listen({QStringLiteral("AXApplicationHidden"), QStringLiteral("AXApplicationShown")});
    const auto number = window(QStringLiteral("Inbox"));
    const auto application = sim.applicationElement(pid);
    Workspace& workspace = desktop.platform().workspace;
    struct Route {
        const char* name;
        std::function<bool(bool)> hide;
    };
    const Route routes[] = {
        {"desktop", [&](bool hides) { return hides ? desktop.hideApp(pid) : desktop.unhideApp(pid); }},
        {"workspace", [&](bool hides) { return hides ? workspace.hide(pid) : workspace.unhide(pid); }},
        {"accessibility", [&](bool hides) {
             return sim.setAttributeValue(application, QStringLiteral("AXHidden"), hides) == AXErrorCode::success;
         }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        EXPECT_TRUE(route.hide(true));
        EXPECT_EQ(takeHeard(), QStringList {QStringLiteral("AXApplicationHidden 0")});
        EXPECT_TRUE(workspace.runningApplication(pid)->isHidden);
        EXPECT_EQ(sim.copyAttributeValue(application, QStringLiteral("AXHidden")).value, AXAttributeValue(true));
        EXPECT_FALSE(sim.isOnScreen(number));

        EXPECT_TRUE(route.hide(false));
        EXPECT_EQ(takeHeard(), QStringList {QStringLiteral("AXApplicationShown 0")});
        EXPECT_FALSE(workspace.runningApplication(pid)->isHidden);
        EXPECT_TRUE(sim.isOnScreen(number));
    }
}

TEST_F(SimWindowSystemTest, FullScreenGivesTheWindowASpaceOfItsOwnUntilItLeaves)
{
    // The window sits on a second display, right of the main one and taller.
    desktop.setScreens({
        {QStringLiteral("main"), QStringLiteral("Main"), RectF(0, 0, 1440, 900), RectF(0, 0, 1440, 875)},
        {QStringLiteral("side"), QStringLiteral("Side"), RectF(1440, 0, 1920, 1080), RectF(1440, 0, 1920, 1080)},
    });
    const auto desk = desktop.addSpace();
    const RectF before {1600, 100, 800, 600};
    SimDesktop::WindowSpec spec;
    spec.pid = pid;
    spec.frame = before;
    const auto number = desktop.createWindow(spec);
    window(QStringLiteral("Neighbour"));
    const auto element = *sim.windowElement(number);
    int spaceChanges = 0;
    const auto changes = desktop.workspace().notifications().subscribe([&](const WorkspaceEvent& event) {
        spaceChanges += event.kind == WorkspaceEvent::Kind::activeSpaceDidChange;
    });
    listen({QStringLiteral("AXWindowMoved"), QStringLiteral("AXWindowResized")});
    const QStringList moved = named({QStringLiteral("AXWindowMoved"), QStringLiteral("AXWindowResized")}, element);
    const auto application = sim.applicationElement(pid);

    sim.setFullScreen(number, true);
    const auto own = sim.currentSpace();
    EXPECT_EQ(spaces(), (std::vector {SimWindowSystem::firstSpace, desk, own}));
    EXPECT_GT(own, desk);
    EXPECT_EQ(spacesOf(number), std::vector {own});
    // The side display in the window server's coordinates, counted down from the main display's top.
    EXPECT_EQ(accessibilityFrame(element), RectF(1440, -180, 1920, 1080));
    EXPECT_EQ(listedFrame(number), RectF(1440, -180, 1920, 1080));
    EXPECT_EQ(sim.copyAttributeValue(application, QStringLiteral("AXWindows")).value, AXAttributeValue::elements({element}))
        << "the neighbour stays behind on the desktop";
    EXPECT_EQ(takeHeard(), moved);
    EXPECT_EQ(spaceChanges, 1);

    sim.setFullScreen(number, false);
    EXPECT_EQ(sim.currentSpace(), SimWindowSystem::firstSpace);
    EXPECT_EQ(spaces(), (std::vector {SimWindowSystem::firstSpace, desk}));
    EXPECT_EQ(spacesOf(number), std::vector {SimWindowSystem::firstSpace});
    EXPECT_EQ(accessibilityFrame(element), before);
    EXPECT_EQ(listedFrame(number), before);
    EXPECT_EQ(sim.copyAttributeValue(element, QStringLiteral("AXFullScreen")).value, AXAttributeValue(false));
    EXPECT_EQ(sim.copyAttributeValue(application, QStringLiteral("AXWindows")).value.array()->size(), 2u);
    EXPECT_EQ(takeHeard(), moved);
    EXPECT_EQ(spaceChanges, 2);
}

TEST_F(SimWindowSystemTest, AWindowThatRefusesToCloseStaysOpen)
{
    listen({QStringLiteral("AXUIElementDestroyed")});
    const auto number = window(QStringLiteral("Unsaved"));
    const auto button = *sim.closeButtonElement(number);

    sim.setRefusesClose(number);
    EXPECT_EQ(sim.performAction(button, QStringLiteral("AXPress")), AXErrorCode::success);
    EXPECT_TRUE(sim.hasWindow(number));
    EXPECT_TRUE(takeHeard().isEmpty());

    sim.setRefusesClose(number, false);
    EXPECT_EQ(sim.performAction(button, QStringLiteral("AXPress")), AXErrorCode::success);
    EXPECT_FALSE(sim.hasWindow(number));
    EXPECT_EQ(takeHeard().size(), 1);
}

// Without an executor observers hear on the changing thread; each one here has another thread
// read the world before it returns, which only ends if nothing holds the lock while it listens.
TEST(SimWindowSystemThreadsTest, ManyThreadsChangeAndReadTheWorldAtOnce)
{
    SimDesktop desktop;
    SimWindowSystem& sim = desktop.windows();
    SimDesktop::LaunchSpec launch;
    launch.localizedName = QStringLiteral("Mail");
    const auto pid = desktop.launchApp(launch);
    const auto application = sim.applicationElement(pid);
    std::atomic<int> created = 0;
    const auto [error, observer] = sim.createObserver(pid, [&](const AXElement&, const QString&) {
        std::thread([&] { sim.copyWindowList(WindowListOption::all, 0); }).join();
        ++created;
    });
    sim.addNotification(observer, application, QStringLiteral("AXWindowCreated"));

    constexpr int writers = 4;
    constexpr int rounds = 50;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int round = 0; round < rounds; ++round) {
                SimDesktop::WindowSpec spec;
                spec.pid = pid;
                const auto number = sim.createWindow(spec);
                sim.move(number, {double(writer * 100 + round), 0, 300, 200});
                sim.setFullScreen(number, true);
                sim.copyWindowList(WindowListOption::onScreenOnly, 0);
                sim.setFullScreen(number, false);
                sim.closeWindow(number);
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < writers * rounds; ++round) {
            const auto listed = sim.copyAttributeValue(application, QStringLiteral("AXWindows"));
            for (const auto& window : listed.value.array() ? *listed.value.array() : AXAttributeValue::Array {}) {
                sim.copyAttributeValue(*window.element(), QStringLiteral("AXTitle"));
                sim.copyAttributeValue(*window.element(), QStringLiteral("AXPosition"));
            }
            sim.getShareableContent(true, true, [](std::optional<ShareableContent>, std::optional<QString>) {});
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) {
            desktop.hideApp(pid);
            desktop.unhideApp(pid);
            desktop.vanish(desktop.launchSilently({}));
        }
    });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(created, writers * rounds);
    EXPECT_TRUE(sim.copyWindowList(WindowListOption::all, 0)->array()->empty());
    EXPECT_EQ(sim.currentSpace(), SimWindowSystem::firstSpace);
}

} // namespace
