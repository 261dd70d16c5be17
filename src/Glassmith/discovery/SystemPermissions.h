#pragma once

#include "Glassmith/ModuleContext.h"
#include "runtime/Observable.h"

#include <QString>

#include <memory>
#include <mutex>

namespace glassmith {

struct PermissionState {
    bool accessibilityGranted = false;
    bool screenCaptureGranted = false;

    bool allGranted() const { return accessibilityGranted && screenCaptureGranted; }
    bool operator==(const PermissionState&) const = default;
};

// The module's view of the Accessibility and Screen Recording permissions. currentState is
// written and observed on the main thread.
class SystemPermissions {
public:
    enum class PermissionType { accessibility, screenRecording };

    static inline const QString accessibilityLink
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    static inline const QString screenRecordingLink
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");

    explicit SystemPermissions(ModuleContext& context);
    SystemPermissions(const SystemPermissions&) = delete;
    SystemPermissions& operator=(const SystemPermissions&) = delete;

    lumenfly::Observable<PermissionState> currentState;

    // Reads both permissions off the main thread and publishes a changed state on it. The cached
    // screen-capture answer is renewed even when this object is gone by then.
    void refresh();
    void requestAccessibility();
    void openSettings(PermissionType type);
    void requestScreenRecording();
    bool isAccessibilityTrusted() const;
    bool isScreenCaptureAllowed() const;

private:
    void open(const QString& link);

    ModuleContext& context;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    // Refreshes hold this weakly.
    std::shared_ptr<SystemPermissions*> self = std::make_shared<SystemPermissions*>(this);
};

} // namespace glassmith
