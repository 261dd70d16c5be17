#include "SimWindowOrder.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"
#include "services/AccessibilityService.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"

#include "support/StoredResult.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumenfly;

namespace {

// A started window module over the simulated desktop, whose stacking-order call answers the
// windows of the asked Spaces front to back, and the listing over both.
class AccessibilityServiceTest : public testing::Test {
protected:
    AccessibilityServiceTest()
    {
        text = launch(QStringLiteral("Text"));
    }
    // Work still running holds the module until it ends; let it end before the world goes.
    ~AccessibilityServiceTest() override
    {
        facade->stop();
        executor.advance(Seconds(60));
    }

    std::int32_t launch(const QString& name)
    {
        SimDesktop::LaunchSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.") + name;
        spec.localizedName = name;
        return desktop.launchApp(spec);
    }

    std::uint32_t window(const QString& title, RectF frame = {100, 100, 800, 600}, std::optional<std::int32_t> pid = {})
    {
        SimDesktop::WindowSpec spec;
        spec.pid = pid.value_or(text);
        spec.title = title;
        spec.frame = frame;
        return desktop.createWindow(spec);
    }

    void start()
    {
        facade->start();
        settle();
    }
    void settle() { executor.advance(Seconds(2)); }

    RunningApplication application(std::int32_t pid) { return *desktop.workspace().runningApplication(pid); }

    std::vector<WindowInfo> all(bool includeMinimized = true) { return *run(service.allWindows(includeMinimized)); }
    std::vector<WindowInfo> ofText(std::optional<bool> includeMinimized = true)
    {
        return *run(service.windowsOfApplication(application(text), includeMinimized));
    }

    bool tracked(std::uint32_t id) const { return facade->windowWithID(id).has_value(); }

    // The module does not discover windows this small, so its record of a known one is changed.
    void reshape(std::uint32_t id, RectF bounds)
    {
        facade->tracker->repository->update(text, [&](glassmith::WindowSet& windows) {
            auto record = *windows.first(id);
            record.bounds = bounds;
            windows.removeID(id);
            windows.insert(record);
        });
    }

    template <typename T>
    std::optional<T> run(QCoro::Task<T> task)
    {
        const auto result = test::store(std::move(task));
        executor.runUntil([&result] { return result->has_value(); }, Seconds(60));
        return *result;
    }

    static std::vector<std::uint32_t> idsOf(const std::vector<WindowInfo>& windows)
    {
        std::vector<std::uint32_t> ids;
        for (const auto& window : windows)
            ids.push_back(window.id);
        return ids;
    }
    static const WindowInfo* find(const std::vector<WindowInfo>& windows, std::uint32_t id)
    {
        const auto found = std::ranges::find(windows, id, &WindowInfo::id);
        return found == windows.end() ? nullptr : &*found;
    }

    ManualExecutor executor;
    SimDesktop desktop;
    const bool isWindowOrderInstalled = installWindowOrder();
    glassmith::ModuleContext context {desktop.platform(), executor};
    SkyLightLoader loader {context};
    std::shared_ptr<glassmith::Glassmith> facade = glassmith::Glassmith::create(context);
    SkyLightWindowService skyLight {context, loader};
    AccessibilityService service {facade, skyLight, loader};
    std::int32_t text = 0;

private:
    bool installWindowOrder()
    {
        desktop.windows().attachExecutor(&executor);
        test::installSimWindowOrder(desktop);
        return true;
    }
};

// The window server's list then leaves the window out.
void unlist(SimWindowSystem& server, std::uint32_t window)
{
    server.editWindowInfo(window, [](PValue::Dictionary& entry) { entry.erase(WindowInfoKey::number); });
}

TEST_F(AccessibilityServiceTest, SmallAndUnlistedWindowsGoUnlessMinimised)
{
    struct Case {
        const char* name;
        RectF frame;
        bool isMinimized;
        bool isListed;
        bool isKept;
    };
    const Case cases[] = {
        {"minimised, 50 wide", {100, 100, 50, 300}, true, true, true},
        {"exactly 100 by 60", {100, 100, 100, 60}, false, true, true},
        {"99.5 wide", {100, 100, 99.5, 300}, false, true, false},
        {"59.5 high", {100, 100, 300, 59.5}, false, true, false},
        {"drawn from its far corner", {900, 700, -800, -600}, false, true, true},
        {"not in the window list", {100, 100, 800, 600}, false, false, false},
        {"minimised, not in the window list", {100, 100, 800, 600}, true, false, true},
    };
    std::vector<std::uint32_t> ids;
    for (const auto& testCase : cases) {
        ids.push_back(window(QString::fromUtf8(testCase.name)));
        if (testCase.isMinimized)
            desktop.minimize(ids.back());
    }
    start();
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        reshape(ids[index], cases[index].frame);
        if (!cases[index].isListed)
            unlist(desktop.windows(), ids[index]);
    }
    const auto listed = all();
    const auto ofApplication = ofText();
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        ASSERT_TRUE(tracked(ids[index]));
        EXPECT_EQ(find(listed, ids[index]) != nullptr, cases[index].isKept);
        EXPECT_EQ(find(ofApplication, ids[index]) != nullptr, cases[index].isKept);
    }
}

TEST_F(AccessibilityServiceTest, ARestoredNarrowWindowIsDropped)
{
    const auto narrow = window(QStringLiteral("Narrow"));
    desktop.minimize(narrow);
    start();
    reshape(narrow, {100, 100, 50, 300});
    EXPECT_TRUE(find(all(), narrow));
    EXPECT_TRUE(find(ofText(), narrow));
    facade->tracker->repository->update(text, [&](glassmith::WindowSet& windows) {
        auto record = *windows.first(narrow);
        record.isMinimized = false;
        windows.removeID(narrow);
        windows.insert(record);
    });
    EXPECT_FALSE(find(all(), narrow));
    EXPECT_FALSE(find(ofText(), narrow));
}

TEST_F(AccessibilityServiceTest, WithoutAWindowListOnlyMinimisedWindowsRemain)
{
    const auto shown = window(QStringLiteral("Shown"));
    const auto docked = window(QStringLiteral("Docked"));
    desktop.minimize(docked);
    start();
    desktop.windows().setWindowListAvailable(false);
    ASSERT_TRUE(tracked(shown));
    EXPECT_TRUE(service.listedWindowNumbers().empty());
    EXPECT_EQ(idsOf(all()), std::vector<std::uint32_t> {docked});
    EXPECT_EQ(idsOf(ofText()), std::vector<std::uint32_t> {docked});
}

TEST_F(AccessibilityServiceTest, TheUserSettingDecidesOnlyWhenTheCallerDoesNot)
{
    struct Case {
        const char* name;
        std::optional<PValue> stored;
        std::optional<bool> includeMinimized;
        bool isIncluded;
    };
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt, true},
        {"text", PValue(QStringLiteral("false")), std::nullopt, true},
        {"false", PValue(false), std::nullopt, false},
        {"true", PValue(true), std::nullopt, true},
        {"false, but asked for", PValue(false), true, true},
        {"unset, but left out", std::nullopt, false, false},
    };
    const auto shown = window(QStringLiteral("Shown"));
    const auto docked = window(QStringLiteral("Docked"));
    desktop.minimize(docked);
    start();
    auto& defaults = desktop.defaults().standard();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.stored)
            defaults.set(QStringLiteral("showMinimizedWindows"), *testCase.stored);
        else
            defaults.remove(QStringLiteral("showMinimizedWindows"));
        if (!testCase.includeMinimized) {
            EXPECT_EQ(service.showsMinimizedWindows(), testCase.isIncluded);
        }
        const auto windows = ofText(testCase.includeMinimized);
        EXPECT_TRUE(find(windows, shown));
        EXPECT_EQ(find(windows, docked) != nullptr, testCase.isIncluded);
    }
}

TEST_F(AccessibilityServiceTest, OnlyTheApplicationListingDropsOtherSubroles)
{
    struct Case {
        const char* name;
        std::optional<AXAttributeValue> value;
        AXError error;
        bool isMinimized;
        bool isKept;
    };
    const Case cases[] = {
        {"standard", std::nullopt, AXErrorCode::success, false, true},
        {"dialog", AXAttributeValue("AXDialog"), AXErrorCode::success, false, true},
        {"floating", AXAttributeValue("AXFloatingWindow"), AXErrorCode::success, false, false},
        {"floating and minimised", AXAttributeValue("AXFloatingWindow"), AXErrorCode::success, true, false},
        {"unreadable", std::nullopt, AXErrorCode::cannotComplete, false, true},
        {"no value", AXAttributeValue(), AXErrorCode::success, false, true},
        {"a number", AXAttributeValue(PValue(5)), AXErrorCode::success, false, true},
    };
    std::vector<std::uint32_t> ids;
    for (const auto& testCase : cases) {
        ids.push_back(window(QString::fromUtf8(testCase.name)));
        if (testCase.isMinimized)
            desktop.minimize(ids.back());
    }
    start();
    // Changed once the module knows the windows, so only the listing sees them.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto element = *desktop.windows().windowElement(ids[index]);
        if (cases[index].error != AXErrorCode::success)
            desktop.windows().injectError(element, QStringLiteral("AXSubrole"), cases[index].error);
        else if (cases[index].value)
            desktop.windows().injectValue(element, QStringLiteral("AXSubrole"), *cases[index].value);
    }
    const auto listed = all();
    const auto ofApplication = ofText();
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_TRUE(find(listed, ids[index]));
        EXPECT_EQ(find(ofApplication, ids[index]) != nullptr, cases[index].isKept);
    }
}

TEST_F(AccessibilityServiceTest, TheFrontWindowIsTheFirstOneNotMinimised)
{
    const auto back = window(QStringLiteral("Back"));
    const auto front = window(QStringLiteral("Front"));
    desktop.minimize(front);
    start();
    for (const auto& windows : {all(), ofText()}) {
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_TRUE(find(windows, back)->isActive);
        EXPECT_FALSE(find(windows, front)->isActive);
    }
    desktop.minimize(back);
    settle();
    for (const auto& windows : {all(), ofText()}) {
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_TRUE(std::ranges::none_of(windows, &WindowInfo::isActive));
    }
}

TEST_F(AccessibilityServiceTest, OtherSpacesFollowTheCurrentOneByDesktopThenFullScreen)
{
    // Created back to front, so the stacking order puts desktop 3 before desktop 2.
    const auto fullScreen = window(QStringLiteral("Full screen"));
    const auto secondBack = window(QStringLiteral("Desktop 2, back"));
    const auto secondFront = window(QStringLiteral("Desktop 2, front"));
    const auto third = window(QStringLiteral("Desktop 3"));
    const auto current = window(QStringLiteral("Current"));
    start();
    const auto space2 = desktop.addSpace();
    const auto space3 = desktop.addSpace();
    auto& server = desktop.windows();
    server.moveToSpace(secondBack, space2);
    server.moveToSpace(secondFront, space2);
    server.moveToSpace(third, space3);
    server.setFullScreen(fullScreen, true);
    desktop.switchSpace(SimWindowSystem::firstSpace);
    settle();
    for (auto id : {fullScreen, secondBack, secondFront, third, current})
        ASSERT_TRUE(tracked(id));

    const auto grouped = ofText();
    EXPECT_EQ(idsOf(grouped), (std::vector<std::uint32_t> {current, secondFront, secondBack, third, fullScreen}));
    EXPECT_FALSE(grouped[0].isOnAnotherSpace);
    EXPECT_FALSE(grouped[0].spaceKind);
    EXPECT_EQ(grouped[0].spaces, std::vector<std::uint64_t> {SimWindowSystem::firstSpace});
    EXPECT_EQ(grouped[1].spaceKind, SpaceCatalog::Kind::desktop(2));
    EXPECT_EQ(grouped[1].spaces, std::vector<std::uint64_t> {space2});
    EXPECT_EQ(grouped[3].spaceKind, SpaceCatalog::Kind::desktop(3));
    EXPECT_EQ(grouped[4].spaceKind, SpaceCatalog::Kind::fullScreen());
    for (std::size_t index = 1; index < grouped.size(); ++index)
        EXPECT_TRUE(grouped[index].isOnAnotherSpace) << index;

    // The full listing keeps the stacking order and knows only whether a window is elsewhere.
    const auto listed = all();
    EXPECT_EQ(idsOf(listed), (std::vector<std::uint32_t> {current, third, secondFront, secondBack, fullScreen}));
    for (const auto& info : listed) {
        EXPECT_EQ(info.isOnAnotherSpace, info.id != current) << info.id;
        EXPECT_TRUE(info.spaces.empty());
        EXPECT_FALSE(info.spaceKind);
    }
}

TEST(AccessibilityServiceGrouping, EqualKeysKeepTheirOrderAndUnknownKindsGoLast)
{
    const auto info = [](std::uint32_t id, bool isOnAnotherSpace, std::optional<SpaceCatalog::Kind> kind) {
        WindowInfo value;
        value.id = id;
        value.isOnAnotherSpace = isOnAnotherSpace;
        value.spaceKind = kind;
        return value;
    };
    const auto grouped = AccessibilityService::groupBySpace({info(1, true, std::nullopt), info(2, true, SpaceCatalog::Kind::fullScreen()),
        info(3, false, std::nullopt), info(4, true, SpaceCatalog::Kind::desktop(2)), info(5, true, std::nullopt),
        info(6, true, SpaceCatalog::Kind::desktop(1)), info(7, false, std::nullopt)});
    std::vector<std::uint32_t> ids;
    for (const auto& value : grouped)
        ids.push_back(value.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t> {3, 7, 6, 4, 1, 2, 5}));
}

TEST_F(AccessibilityServiceTest, AnUntitledWindowTakesItsApplicationsNameElseUnknown)
{
    const auto untitled = window(QStringLiteral("Untitled"));
    const auto titled = window(QStringLiteral("Titled"));
    desktop.retitle(untitled, std::nullopt);
    start();
    ASSERT_FALSE(facade->windowWithID(untitled)->title);

    auto listed = all();
    EXPECT_EQ(find(listed, untitled)->title, QStringLiteral("Text"));
    EXPECT_EQ(find(listed, titled)->title, QStringLiteral("Titled"));
    EXPECT_EQ(find(ofText(), untitled)->title, QStringLiteral("Text"));

    auto nameless = application(text);
    nameless.localizedName.reset();
    const auto ofNameless = *run(service.windowsOfApplication(nameless, true));
    EXPECT_EQ(find(ofNameless, untitled)->title, QStringLiteral("Unknown"));
    EXPECT_EQ(find(ofNameless, titled)->title, QStringLiteral("Titled"));

    // A record whose process is gone has no application to name it.
    constexpr std::int32_t gone = 4242;
    const auto record = *facade->windowWithID(untitled);
    facade->tracker->repository->update(text, [&](glassmith::WindowSet& windows) { windows.removeID(untitled); });
    facade->tracker->repository->update(gone, [&](glassmith::WindowSet& windows) {
        auto orphan = record;
        orphan.ownerPID = gone;
        windows.insert(orphan);
    });
    listed = all();
    ASSERT_TRUE(find(listed, untitled));
    EXPECT_EQ(find(listed, untitled)->title, QStringLiteral("Unknown"));
    EXPECT_EQ(find(listed, untitled)->pid, gone);
}

TEST_F(AccessibilityServiceTest, TheApplicationListingRefreshesItsPreviewsWithoutWaiting)
{
    const auto shown = window(QStringLiteral("Shown"));
    start();
    facade->setPreviewCacheDuration(0);
    std::vector<std::uint32_t> captured;
    const auto previews = facade->windowEvents().subscribe([&captured](const glassmith::WindowEvent& event) {
        if (const auto* preview = std::get_if<glassmith::WindowEvent::PreviewCaptured>(&event.event))
            captured.push_back(preview->windowID);
    });
    // Answered at once, before the refresh has reached the module's queue.
    const auto listing = test::store(service.windowsOfApplication(application(text), true));
    ASSERT_TRUE(listing->has_value());
    EXPECT_EQ(idsOf(**listing), std::vector<std::uint32_t> {shown});
    EXPECT_TRUE(captured.empty());
    settle();
    EXPECT_EQ(captured, std::vector<std::uint32_t> {shown});
}

} // namespace
