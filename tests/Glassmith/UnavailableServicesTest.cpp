/*
 * Checks that the module degrades quietly when services of the platform cannot be had. The fixture
 * builds a simulated desktop with one application and one window, and a test then makes the
 * module's context over a platform in which some seams are replaced by unavailable ones.
 * Discovery, permissions, captures and the window server bridge must answer with empty or refusing
 * results, or fall back on the seams that remain.
 */
#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/ScreenshotService.h"
#include "Glassmith/discovery/SystemPermissions.h"
#include "Glassmith/discovery/WindowDiscovery.h"
#include "Glassmith/discovery/WindowServerBridge.h"
#include "platform/UnavailableAccessibility.h"
#include "platform/UnavailablePrivateLibraries.h"
#include "platform/UnavailableScreenCapture.h"
#include "platform/UnavailableWindowServer.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include "support/StoredResult.h"

#include <gtest/gtest.h>

using namespace glassmith;

namespace {

// A desktop whose applications have windows that the module may not be able to reach: the
// simulated seams, with some swapped for what the Linux wiring has where the system lacks them.
class UnavailableServicesTest : public testing::Test {
protected:
    UnavailableServicesTest()
    {
        desktop.windows().attachExecutor(&executor);
        lumenfly::SimDesktop::LaunchSpec launch;
        launch.bundleIdentifier = QStringLiteral("com.example.Mail");
        launch.localizedName = QStringLiteral("Mail");
        pid = desktop.launchApp(launch);
        lumenfly::SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.title = QStringLiteral("Inbox");
        window = desktop.createWindow(spec);
    }

    // Every seam the simulation's; the module's view is made over what the test changes.
    lumenfly::Platform simulated() const { return desktop.platform(); }

    // Replaces any context made before, so references to the old one end here. It has to be called
    // before discoveredWindows(), which dereferences the context.
    ModuleContext& moduleOver(const lumenfly::Platform& platform) { return context.emplace(platform, executor); }

    // Runs a whole discovery for the launched application, with a new repository each time, so
    // nothing found earlier can colour the result.
    std::vector<std::uint32_t> discoveredWindows()
    {
        auto repository = std::make_shared<WindowRepository>(*context);
        const WindowDiscovery discovery(*context, repository);
        const auto found = lumenfly::test::store(discovery.discoverAll(*desktop.workspace().runningApplication(pid)));
        executor.runUntil([&found] { return found->has_value(); }, lumenfly::Seconds(600));
        // Without this check, a discovery that never finished would pass for one that found
        // nothing, because the missing result is replaced by an empty list below.
        EXPECT_TRUE(found->has_value()) << "discovery never ended";
        std::vector<std::uint32_t> ids;
        for (const auto& captured : found->value_or(std::vector<CapturedWindow>()))
            ids.push_back(captured.id);
        return ids;
    }

    // The executor and the seams are declared before the context that is made over them, so they
    // are destroyed after it.
    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    lumenfly::UnavailableAccessibility accessibility;
    lumenfly::UnavailableWindowServer windowServer;
    lumenfly::UnavailablePrivateLibraries libraries;
    lumenfly::UnavailableScreenCapture screenCapture;
    std::optional<ModuleContext> context;
    std::int32_t pid = 0;
    std::uint32_t window = 0;
};

} // namespace

TEST_F(UnavailableServicesTest, WithoutAccessibilityOrWindowServerTheModuleFindsNothingAndIsNotTrusted)
{
    auto platform = simulated();
    // The seams are given by position, so their order must match the platform's members.
    // Accessibility, window server, private libraries and screen capture are the four swapped
    // here.
    ModuleContext& module = moduleOver({platform.workspace, platform.pasteboard, platform.keyStrokes, platform.screens,
        platform.fileWatcher, platform.defaults, platform.locale, accessibility, windowServer, libraries, screenCapture,
        platform.processLauncher, platform.distributedNotifications, platform.fileThumbnailer, platform.pinnedApplications,
        platform.launcherEntries});

    EXPECT_TRUE(discoveredWindows().empty());

    SystemPermissions permissions(module);
    EXPECT_EQ(permissions.currentState.get(), (PermissionState {false, false}));
    EXPECT_FALSE(permissions.isAccessibilityTrusted());
    permissions.requestAccessibility();
    permissions.requestScreenRecording();
    // Each request still opens its settings pane, even though neither permission can be granted.
    EXPECT_EQ(desktop.workspace().openedURLs().size(), 2u);

    const ScreenshotService screenshots {&module, false};
    // The window exists on the desktop, so the refusal comes from the missing permission and not
    // from an unknown number.
    EXPECT_EQ(screenshots.capture(window).error(), ScreenshotError::permissionDenied);

    // The bridge must answer each query with its empty value, such as no descriptors, connection 0
    // or no element, instead of failing.
    const WindowServerBridge bridge(module);
    EXPECT_TRUE(bridge.cgWindowDescriptors(pid).empty());
    EXPECT_TRUE(bridge.visibleSpaceIDs().empty());
    EXPECT_EQ(bridge.mainConnectionID(), 0);
    EXPECT_FALSE(bridge.isNormalLevelWindow(window));
    EXPECT_FALSE(bridge.windowServerTitle(window));
    EXPECT_FALSE(bridge.remoteTokenElement(pid, 1));
    // Nothing is returned to compare; the call just has to come back without a library behind it.
    bridge.skyLightShowSpaces(0, {1});
    EXPECT_FALSE(bridge.skyLight().handle);
}

TEST_F(UnavailableServicesTest, WithoutScreenCaptureListingAccessibilityStillFindsTheWindows)
{
    auto platform = simulated();
    moduleOver({platform.workspace, platform.pasteboard, platform.keyStrokes, platform.screens, platform.fileWatcher,
        platform.defaults, platform.locale, platform.accessibility, platform.windowServer, platform.privateLibraries,
        screenCapture, platform.processLauncher, platform.distributedNotifications, platform.fileThumbnailer,
        platform.pinnedApplications, platform.launcherEntries});
    // Capturing is allowed although the capture seam is unavailable, so the test covers a missing
    // window listing and not a refused permission.
    ASSERT_TRUE(context->screenCaptureAllowed());

    // The one window must be found through accessibility, and exactly once.
    EXPECT_EQ(discoveredWindows(), (std::vector<std::uint32_t> {window}));
}
