#pragma once

#include "services/PermissionsService.h"

#include <functional>

namespace lumenfly {

struct SettingsContext;

// The permissions pane's snapshot of the three permissions, taken at each refresh and at no other
// time, and the pane's requests. Main thread only.
class PermissionsSettings {
public:
    explicit PermissionsSettings(const SettingsContext& context);

    PermissionStatus accessibility() const { return ax; }
    PermissionStatus screenRecording() const { return sr; }
    PermissionStatus fullDiskAccess() const { return fda; }
    // Whether the rows' buttons have a settings page to open.
    bool canOpenSystemSettings() const;

    void refresh();
    // The system's trust prompt, then the Accessibility settings page.
    void requestAccessibility();
    void requestScreenRecording();
    void requestFullDiskAccess();

    // Shows the system's Accessibility trust prompt (the trust check with prompting); its answer is
    // not used. Wired by whoever holds the Accessibility seam; empty shows nothing.
    std::function<void()> promptForAccessibility;

private:
    PermissionsService& permissions;
    const bool hasSystemSettings;
    PermissionStatus ax = PermissionStatus::unknown;
    PermissionStatus sr = PermissionStatus::unknown;
    PermissionStatus fda = PermissionStatus::unknown;
};

} // namespace lumenfly
