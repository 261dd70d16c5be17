#include "Glassmith/discovery/SystemPermissions.h"

#include "Glassmith/Logger.h"
#include "platform/Accessibility.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "runtime/Observation.h"

#include <QUrl>

namespace glassmith {

SystemPermissions::SystemPermissions(ModuleContext& context)
    : currentState(PermissionState {
        context.platform.accessibility.isProcessTrusted(),
        !context.moduleHeadless() && context.screenCaptureAllowed(),
    })
    , context(context)
{
    lumenfly::assertOnMainThread();
}

void SystemPermissions::refresh()
{
    std::weak_ptr<SystemPermissions*> weakSelf = self;
    auto* module = &context;
    auto sharedLock = lock;
    context.executor.pool().post([weakSelf, module, sharedLock] {
        const bool trusted = module->platform.accessibility.isProcessTrusted();
        const bool capture = !module->moduleHeadless() && module->platform.windowServer.preflightScreenCaptureAccess();
        {
            std::lock_guard guard(*sharedLock);
            module->overwriteScreenCaptureAllowed(capture);
        }
        module->executor.main().post([weakSelf, trusted, capture] {
            if (const auto alive = weakSelf.lock())
                (*alive)->currentState.set({trusted, capture});
        });
    });
}

void SystemPermissions::requestAccessibility()
{
    context.platform.accessibility.isProcessTrustedWithPrompt(true);
    open(accessibilityLink);
}

void SystemPermissions::openSettings(PermissionType type)
{
    open(type == PermissionType::screenRecording ? screenRecordingLink : accessibilityLink);
}

void SystemPermissions::requestScreenRecording()
{
    if (context.moduleHeadless()) {
        context.logger.debug(QStringLiteral("requestScreenRecording skipped — headless mode is active"));
        return;
    }
    context.platform.windowServer.registerForScreenCapture();
    open(screenRecordingLink);
}

bool SystemPermissions::isAccessibilityTrusted() const
{
    return context.platform.accessibility.isProcessTrusted();
}

bool SystemPermissions::isScreenCaptureAllowed() const
{
    return !context.moduleHeadless() && context.screenCaptureAllowed();
}

void SystemPermissions::open(const QString& link)
{
    const QUrl url(link);
    if (url.isValid())
        context.platform.workspace.open(url);
}

} // namespace glassmith
