/*
 * Pins down which CapturedWindow values count as the same window, and that the owning application
 * is looked up in the workspace at each call. Equality and WindowSet membership are checked
 * together, since the set must refuse just those windows that compare equal.
 */
#include "GlassmithWorld.h"

#include "Glassmith/WindowSet.h"

#include <gtest/gtest.h>

using namespace glassmith;
using namespace glassmith::test;

namespace {

// Varies only the three parts of the identity and the title, so that a case can differ from the
// first window in one respect.
CapturedWindow windowValue(std::uint32_t id, std::int32_t pid, lumenfly::AXElement element, const QString& title)
{
    return CapturedWindow(id, title, std::nullopt, pid, {0, 0, 500, 400}, false, false, false, true, std::nullopt,
        std::nullopt, {}, {}, AXUIElement(nullptr, element), {}, std::nullopt, std::nullopt);
}

TEST(CapturedWindowTest, IdentityIsNumberProcessAndElement)
{
    struct Case {
        const char* name;
        CapturedWindow second;
        bool isEqual;
    };
    const auto first = windowValue(7, 42, {42, 3}, QStringLiteral("Inbox"));
    auto moved = first;
    moved.bounds = {9, 9, 9, 9};
    const Case cases[] = {
        {"other title", windowValue(7, 42, {42, 3}, QStringLiteral("Outbox")), true},
        {"other bounds", moved, true},
        {"other process", windowValue(7, 43, {42, 3}, QStringLiteral("Inbox")), false},
        {"other element", windowValue(7, 42, {42, 4}, QStringLiteral("Inbox")), false},
        {"other number", windowValue(8, 42, {42, 3}, QStringLiteral("Inbox")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first == c.second, c.isEqual);
        WindowSet set {first};
        EXPECT_EQ(set.insert(c.second), !c.isEqual);
        // A refused insert leaves the stored window as it was: after "Outbox" is turned away, the
        // set still holds "Inbox".
        EXPECT_EQ(set.first(first.id)->title, first.title);
    }
    EXPECT_FALSE(first.cachedPreview);
    EXPECT_FALSE(first.previewTimestamp);
}

TEST(CapturedWindowTest, OwnerApplicationIsLookedUpEachTime)
{
    GlassmithWorld world;
    const auto pid = world.launch(QStringLiteral("Mail"));
    const auto window = windowValue(7, pid, {pid, 1}, QStringLiteral("Inbox"));
    EXPECT_EQ(window.ownerApplication(world.desktop.workspace())->localizedName, QStringLiteral("Mail"));
    // The window value itself is unchanged, yet its owner is gone once the process quits.
    world.desktop.quitApp(pid);
    EXPECT_FALSE(window.ownerApplication(world.desktop.workspace()));
}

} // namespace
