#include "services/AXBruteForceService.h"

#include "SkyLightWorld.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

using glassmith::AXUIElement;

class AXBruteForceServiceTest : public ::testing::Test {
protected:
    std::uint32_t window(std::uint64_t elementNumber, const QString& role = QStringLiteral("AXWindow"),
        std::optional<std::uint64_t> space = std::nullopt)
    {
        SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.title = QStringLiteral("Window %1").arg(elementNumber);
        spec.role = role;
        spec.elementNumber = elementNumber;
        spec.space = space;
        return world.desktop.createWindow(spec);
    }

    std::vector<std::uint64_t> elementNumbers(const std::vector<AXUIElement>& elements)
    {
        std::vector<std::uint64_t> numbers;
        for (const auto& element : elements) {
            EXPECT_EQ(element.handle().pid, pid);
            numbers.push_back(element.handle().id);
        }
        return numbers;
    }

    int calls(const QString& name)
    {
        int count = 0;
        for (const auto& call : world.sim().callLog())
            count += call.call == name && call.element.pid == pid;
        return count;
    }

    Seconds now() const { return world.executor.clock().uptime(); }

    SkyLightWorld world;
    std::int32_t pid = world.launch(QStringLiteral("Editor"));
};

TEST_F(AXBruteForceServiceTest, FindsTheWindowsOfEverySpaceInIdentifierOrder)
{
    world.installSkyLight();
    const auto elsewhere = world.desktop.addSpace();
    window(7);
    window(2, QStringLiteral("AXWindow"), elsewhere);
    window(4, QStringLiteral("AXDrawer"));
    world.launch(QStringLiteral("Other"));
    const SkyLightLoader loader(world.context);
    const AXBruteForceService service(world.context, loader);

    const auto found = world.run(service.windowElements(pid));

    ASSERT_TRUE(found);
    EXPECT_EQ(elementNumbers(*found), (std::vector<std::uint64_t> {2, 7}));
    EXPECT_EQ(calls(QStringLiteral("createWithRemoteToken")), int(AXBruteForceService::elementIdentifierCount));
}

TEST_F(AXBruteForceServiceTest, FindsTheElementOfAWindow)
{
    world.installSkyLight();
    const auto elsewhere = world.desktop.addSpace();
    const auto hidden = window(9, QStringLiteral("AXWindow"), elsewhere);
    const auto shown = window(3);
    const auto drawer = window(5, QStringLiteral("AXDrawer"));
    const auto otherPid = world.launch(QStringLiteral("Other"));
    SimDesktop::WindowSpec otherSpec;
    otherSpec.pid = otherPid;
    const auto foreign = world.desktop.createWindow(otherSpec);
    const SkyLightLoader loader(world.context);
    const AXBruteForceService service(world.context, loader);

    struct WindowCase {
        const char* name;
        std::uint32_t window;
        std::optional<std::uint64_t> element;
    };
    const WindowCase cases[] = {
        {"on another Space", hidden, 9},
        {"on the shown Space", shown, 3},
        {"not a window", drawer, std::nullopt},
        {"of another process", foreign, std::nullopt},
        {"unknown", 4242, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.sim().clearCallLog();
        const auto found = world.run(service.elementForWindowID(c.window, pid));
        ASSERT_TRUE(found);
        EXPECT_EQ(*found ? std::optional(found->value().handle().id) : std::nullopt, c.element);
        EXPECT_EQ(calls(QStringLiteral("createWithRemoteToken")), int(AXBruteForceService::elementIdentifierCount));
    }
}

TEST_F(AXBruteForceServiceTest, WorksOnItsOwnQueueNeverOnMain)
{
    world.installSkyLight();
    window(1);
    const SkyLightLoader loader(world.context);
    const AXBruteForceService service(world.context, loader);

    auto pending = service.elementForWindowID(101, pid);
    EXPECT_FALSE(pending.isReady());
    world.run(std::move(pending));

    const auto log = world.sim().callLog();
    ASSERT_FALSE(log.empty());
    for (const auto& call : log)
        EXPECT_EQ(call.queue, AXBruteForceService::queueLabel) << call.call.toStdString();
}

TEST_F(AXBruteForceServiceTest, WithoutTheLibraryNothingIsAsked)
{
    window(1);
    const SkyLightLoader loader(world.context);
    const AXBruteForceService service(world.context, loader);

    // Answered at once: not even a trip to the queue is made.
    EXPECT_TRUE(service.windowElements(pid).isReady());
    EXPECT_TRUE(service.elementForWindowID(101, pid).isReady());
    EXPECT_EQ(world.run(service.windowElements(pid)), std::vector<AXUIElement> {});
    const auto element = world.run(service.elementForWindowID(101, pid));
    ASSERT_TRUE(element);
    EXPECT_FALSE(*element);
    EXPECT_TRUE(world.sim().callLog().empty());
}

TEST_F(AXBruteForceServiceTest, StopsAtTheFirstElementTheApplicationCannotAnswerFor)
{
    struct ErrorCase {
        const char* name;
        AXError error;
        std::vector<std::uint64_t> found;
        int tokens;
    };
    const ErrorCase cases[] = {
        {"busy", AXErrorCode::cannotComplete, {2}, 5},
        {"invalid", AXErrorCode::invalidElement, {2, 6}, 1000},
        {"unsupported", AXErrorCode::attributeUnsupported, {2, 6}, 1000},
    };
    world.installSkyLight();
    window(2);
    window(4);
    window(6);
    const SkyLightLoader loader(world.context);
    const AXBruteForceService service(world.context, loader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.sim().clearCallLog();
        world.sim().clearInjections();
        world.sim().injectError({pid, 4}, QStringLiteral("AXRole"), c.error);
        const auto found = world.run(service.windowElements(pid));
        ASSERT_TRUE(found);
        EXPECT_EQ(elementNumbers(*found), c.found);
        EXPECT_EQ(calls(QStringLiteral("createWithRemoteToken")), c.tokens);
    }
}

TEST_F(AXBruteForceServiceTest, AHungApplicationCostsTheBudgetOnce)
{
    world.installSkyLight();
    const auto hung = window(3);
    world.desktop.hangApp(pid);
    const SkyLightLoader loader(world.context);
    const AXBruteForceService service(world.context, loader);

    const Seconds start = now();
    const auto found = world.run(service.elementForWindowID(hung, pid));

    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_LE((now() - start).count(), AXBruteForceService::timeBudget.count());
    EXPECT_EQ(calls(QStringLiteral("copyAttributeValue")), 1);
}

TEST_F(AXBruteForceServiceTest, StopsAtTheDeadlineWithWhatItFound)
{
    world.installSkyLight();
    window(50);
    const auto late = window(500);
    // Every answer takes 10 ms, so a full pass would take 10 s.
    world.sim().setCallHook([this](const SimWindowSystem::AXCall& call) {
        if (call.call == QLatin1String("copyAttributeValue"))
            world.executor.manualClock().advance(Seconds(0.01));
    });
    const SkyLightLoader loader(world.context);
    const AXBruteForceService service(world.context, loader);

    Seconds start = now();
    const auto found = world.run(service.windowElements(pid));
    ASSERT_TRUE(found);
    EXPECT_EQ(elementNumbers(*found), std::vector<std::uint64_t> {50});
    EXPECT_LE((now() - start).count(), AXBruteForceService::timeBudget.count() + 1e-9);
    EXPECT_LT(calls(QStringLiteral("createWithRemoteToken")), 500);

    start = now();
    const auto element = world.run(service.elementForWindowID(late, pid));
    ASSERT_TRUE(element);
    EXPECT_FALSE(*element);
    EXPECT_LE((now() - start).count(), AXBruteForceService::timeBudget.count() + 1e-9);
}

} // namespace
} // namespace lumenfly::test
