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
    // The note under the marks where there are no settings pages to open, and what it says: that
    // all three are granted only while all three marks show it. Empty where the buttons lead on.
    QString noteKey() const;

    void refresh();
    // The system's trust prompt, then the Accessibility settings page.
    void requestAccessibility();
    void requestScreenRecording();
    void requestFullDiskAccess();

private:
    PermissionsService& permissions;
    // Its answer is not used: a grant shows through the service.
    std::function<void()> promptForAccessibility;
    const bool hasSystemSettings;
    PermissionStatus ax = PermissionStatus::unknown;
    PermissionStatus sr = PermissionStatus::unknown;
    PermissionStatus fda = PermissionStatus::unknown;
};

} // namespace lumenfly
