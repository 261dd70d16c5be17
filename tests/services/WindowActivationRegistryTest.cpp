#include "services/WindowActivationRegistry.h"

#include "ActivationWorld.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumenfly::test {
namespace {

// Long enough for the module to hear of a change and handle it.
constexpr Seconds settleTime {2};

class WindowActivationRegistryTest : public testing::Test {
protected:
    void startModule()
    {
        world.facade->start();
        world.executor.advance(settleTime);
    }
    WallTime now() const { return world.executor.clock().now(); }
    WallTime interactionOf(std::uint32_t window) const
    {
        const auto stored = world.facade->windowWithID(window);
        EXPECT_TRUE(stored);
        return stored ? stored->lastInteractionTime : WallTime {};
    }

    ActivationWorld world;
};

TEST_F(WindowActivationRegistryTest, StampsOurOwnActivationsOnceStarted)
{
    const auto number = world.window(QStringLiteral("A"));
    const auto info = world.info(QStringLiteral("A"));

    world.activation->activateWindow(info, world.app());
    EXPECT_FALSE(world.registry->lastActivation(number));

    world.registry->start();
    world.executor.advance(Seconds(5));
    const WallTime activated = now();
    world.activation->activateWindow(info, world.app());

    EXPECT_EQ(world.registry->lastActivation(number), activated);
    EXPECT_FALSE(world.registry->lastActivation(9999));
}

TEST_F(WindowActivationRegistryTest, StampsTheFocusChangesTheModuleReports)
{
    struct ChangeCase {
        const char* name;
        std::function<void(ActivationWorld&, std::uint32_t)> change;
        // Whether the module's own interaction time moves with it.
        bool movesInteraction;
        bool isActivation;
    };
    const ChangeCase cases[] = {
        {"focused", [](ActivationWorld& world, std::uint32_t window) { world.sim().setMain(window); }, true, true},
        {"moved", [](ActivationWorld& world, std::uint32_t window) { world.desktop.move(window, {50, 60, 700, 500}); }, true, false},
        {"retitled", [](ActivationWorld& world, std::uint32_t window) { world.desktop.retitle(window, QStringLiteral("Renamed")); },
            false, false},
        {"minimised", [](ActivationWorld& world, std::uint32_t window) { world.desktop.minimize(window); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationWorld caseWorld;
        const auto number = caseWorld.window(QStringLiteral("A"));
        caseWorld.window(QStringLiteral("B"));
        // Known to the module before the registry starts.
        caseWorld.facade->start();
        caseWorld.executor.advance(settleTime);
        caseWorld.registry->start();
        caseWorld.executor.advance(Seconds(3));
        const auto before = caseWorld.facade->windowWithID(number);
        ASSERT_TRUE(before);

        c.change(caseWorld, number);
        caseWorld.executor.advance(settleTime);

        const auto after = caseWorld.facade->windowWithID(number);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->lastInteractionTime > before->lastInteractionTime, c.movesInteraction);
        EXPECT_EQ(caseWorld.registry->lastActivation(number), c.isActivation ? std::optional(after->lastInteractionTime) : std::nullopt);
    }
}

TEST_F(WindowActivationRegistryTest, AWindowThatAppearsLaterIsStampedWhenFocused)
{
    startModule();
    world.registry->start();
    const auto number = world.window(QStringLiteral("A"));
    world.executor.advance(settleTime);
    ASSERT_TRUE(world.facade->windowWithID(number));
    EXPECT_FALSE(world.registry->lastActivation(number));

    world.sim().setMain(number);
    world.executor.advance(settleTime);

    EXPECT_EQ(world.registry->lastActivation(number), interactionOf(number));
}

TEST_F(WindowActivationRegistryTest, TheModulesLaterFocusFollowsOurStampAndBothGoWithTheWindow)
{
    const auto number = world.window(QStringLiteral("A"));
    world.window(QStringLiteral("B"));
    startModule();
    world.registry->start();
    auto info = world.info(QStringLiteral("A"));
    info.capturedWindow = world.facade->windowWithID(number);
    ASSERT_TRUE(info.capturedWindow);

    const WallTime activated = now();
    world.activation->activateWindow(info, world.app());
    EXPECT_EQ(world.registry->lastActivation(number), activated);

    world.executor.advance(settleTime);
    const auto focused = world.registry->lastActivation(number);
    ASSERT_TRUE(focused);
    EXPECT_GT(*focused, activated);
    EXPECT_EQ(*focused, interactionOf(number));

    world.desktop.closeWindow(number);
    world.executor.advance(settleTime);
    ASSERT_FALSE(world.facade->windowWithID(number));
    EXPECT_FALSE(world.registry->lastActivation(number));
}

} // namespace
} // namespace lumenfly::test
