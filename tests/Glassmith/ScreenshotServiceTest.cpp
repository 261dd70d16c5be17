/*
 * Checks window captures and the permission state that governs them. The module's context keeps
 * the answer to whether capturing is allowed, so a change in the system has no effect until
 * SystemPermissions refreshes it and the executor has run. The tests change the simulated system,
 * then compare returned images or errors with the number of requests that reached it.
 */
#include "GlassmithWorld.h"

#include "Glassmith/discovery/ScreenshotService.h"
#include "Glassmith/discovery/SystemPermissions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::SimWindowSystem;

namespace {

class ScreenshotServiceTest : public testing::Test {
protected:
    ScreenshotServiceTest() { pid = world.launch(QStringLiteral("Preview")); }

    GlassmithWorld world;
    // The second value marks this one service as headless; the context has a separate flag for the
    // whole module.
    ScreenshotService service {&world.context, false};
    std::int32_t pid = 0;
};

TEST_F(ScreenshotServiceTest, CapturesTheWindowOrSaysWhyNot)
{
    const auto windowID = world.window(pid, QStringLiteral("Photo"));
    const auto image = service.capture(windowID);
    ASSERT_TRUE(image);
    EXPECT_EQ(SimWindowSystem::windowNumberIn(*image), windowID);
    EXPECT_EQ(world.sim().captureRequests().back(), std::vector<std::uint32_t> {windowID});

    // No window has this number, so permission is granted and the capture itself fails.
    EXPECT_EQ(service.capture(9999).error(), ScreenshotError::captureFailure);

    // Counted beforehand to show that both headless refusals happen before the window system is
    // asked.
    const auto requests = world.sim().captureRequests().size();
    const ScreenshotService headless {&world.context, true};
    EXPECT_EQ(headless.capture(windowID).error(), ScreenshotError::permissionDenied);
    world.context.setModuleHeadless(true);
    EXPECT_EQ(service.capture(windowID).error(), ScreenshotError::permissionDenied);
    EXPECT_EQ(world.sim().captureRequests().size(), requests);
}

TEST_F(ScreenshotServiceTest, AGrantCountsOnlyAfterARefresh)
{
    const auto windowID = world.window(pid, QStringLiteral("Photo"));
    world.sim().setScreenCaptureAllowed(false);
    // This first use fixes the answer as denied, which is why the grant below goes unnoticed until
    // the refresh.
    EXPECT_EQ(service.capture(windowID).error(), ScreenshotError::permissionDenied);

    world.sim().setScreenCaptureAllowed(true);
    EXPECT_EQ(service.capture(windowID).error(), ScreenshotError::permissionDenied);

    SystemPermissions permissions(world.context);
    permissions.refresh();
    // The refresh finishes through the executor; the new answer is not relied on until it has run.
    world.executor.runUntilIdle();
    EXPECT_TRUE(service.capture(windowID));
    EXPECT_TRUE(permissions.currentState.get().screenCaptureGranted);
}

TEST_F(ScreenshotServiceTest, HeadlessAtFirstUseStaysDeniedUntilARefresh)
{
    const auto windowID = world.window(pid, QStringLiteral("Photo"));
    world.context.setModuleHeadless(true);
    // Asking while headless stores the refusal, and it stays after the flag is cleared although
    // the simulated system allows captures.
    EXPECT_FALSE(world.context.screenCaptureAllowed());
    world.context.setModuleHeadless(false);
    EXPECT_EQ(service.capture(windowID).error(), ScreenshotError::permissionDenied);
}

TEST_F(ScreenshotServiceTest, CaptureAllLeavesOutWhatFailed)
{
    EXPECT_TRUE(world.run(service.captureAll({}, 4))->empty());

    const auto first = world.window(pid, QStringLiteral("One"));
    const auto second = world.window(pid, QStringLiteral("Two"));
    // The result is keyed by window number, so the repeated window appears once and 9999 is
    // missing, leaving 2 images. The repeat is still captured again: 4 numbers give 4 requests. A
    // second argument of 0 does not keep the captures from running.
    const auto images = world.run(service.captureAll({first, 9999, second, first}, 0));
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ(SimWindowSystem::windowNumberIn(images->at(second)), second);
    EXPECT_EQ(world.sim().captureRequests().size(), 4u);

    world.sim().setScreenCaptureAllowed(false);
    SystemPermissions(world.context).refresh();
    world.executor.runUntilIdle();
    // A refused permission gives an empty result, not an error, just as a list of failed captures
    // would.
    EXPECT_TRUE(world.run(service.captureAll({first}, 2))->empty());
}

// The captures keep a copy of the service, so the one that started them may go first.
TEST_F(ScreenshotServiceTest, CapturesUnderWayOutliveTheServiceThatStartedThem)
{
    const auto first = world.window(pid, QStringLiteral("One"));
    const auto second = world.window(pid, QStringLiteral("Two"));
    auto owned = std::make_unique<ScreenshotService>(ScreenshotService {&world.context, false});
    const auto images = lumenfly::test::store(owned->captureAll({first, second}, 1));
    // Makes sure the captures are still under way, as otherwise destroying the service would prove
    // nothing.
    ASSERT_FALSE(*images);

    owned.reset();
    // The wait is bounded to 60 seconds of the executor's time, so captures that never end fail
    // the test rather than hang it.
    ASSERT_TRUE(world.executor.runUntil([&] { return images->has_value(); }, lumenfly::Seconds(60)));
    EXPECT_EQ((*images)->size(), 2u);
}

TEST(SystemPermissionsTest, PublishesOnlyChangesOnTheMainQueue)
{
    GlassmithWorld world;
    SystemPermissions permissions(world.context);
    EXPECT_EQ(permissions.currentState.get(), (PermissionState {true, true}));
    std::vector<PermissionState> published;
    auto subscription = permissions.currentState.observe([&](const PermissionState& state) {
        EXPECT_TRUE(world.executor.main().isCurrent());
        published.push_back(state);
    });

    // Two refreshes that find the same state must publish nothing.
    permissions.refresh();
    permissions.refresh();
    world.executor.runUntilIdle();
    EXPECT_TRUE(published.empty());

    world.sim().setTrusted(false);
    permissions.refresh();
    world.executor.runUntilIdle();
    // The first value is the accessibility trust and the second the screen capture grant, so
    // losing trust turns {true, true} into {false, true}, published once.
    EXPECT_EQ(published, (std::vector<PermissionState> {{false, true}}));
    EXPECT_FALSE(permissions.currentState.get().allGranted());
}

TEST(SystemPermissionsTest, RequestsOpenTheirPanes)
{
    GlassmithWorld world;
    SystemPermissions permissions(world.context);
    permissions.requestAccessibility();
    // Opening the settings does not register for screen capture. That is why three panes are
    // opened but only one registration is counted.
    permissions.openSettings(SystemPermissions::PermissionType::screenRecording);
    permissions.requestScreenRecording();
    EXPECT_EQ(world.sim().trustPrompts(), 1);
    EXPECT_EQ(world.sim().screenCaptureRegistrations(), 1);
    EXPECT_EQ(world.desktop.workspace().openedURLs(),
        (std::vector<QUrl> {QUrl(SystemPermissions::accessibilityLink), QUrl(SystemPermissions::screenRecordingLink),
            QUrl(SystemPermissions::screenRecordingLink)}));

    world.context.setModuleHeadless(true);
    // In headless mode the request neither registers nor opens a pane, so both counts stay as they
    // were and a log line is the only trace.
    permissions.requestScreenRecording();
    EXPECT_EQ(world.sim().screenCaptureRegistrations(), 1);
    EXPECT_EQ(world.desktop.workspace().openedURLs().size(), 3u);
    EXPECT_EQ(world.linesWith(QStringLiteral("requestScreenRecording skipped — headless mode is active")).size(), 1u);
}

} // namespace
