/*
 * Keeps a snapshot of three permissions and forwards requests for them to the permissions service.
 * refresh() has the service check, then copies the answers into ax, sr and fda. The request
 * methods leave these copies alone, so a grant shows only after another refresh().
 */
#include "settings/PermissionsSettings.h"

#include "settings/SettingsContext.h"

namespace lumenfly {

namespace {

PermissionStatus status(bool isGranted)
{
    return isGranted ? PermissionStatus::granted : PermissionStatus::denied;
}

} // namespace

PermissionsSettings::PermissionsSettings(const SettingsContext& context)
    : permissions(context.permissions)
    , promptForAccessibility(context.promptForAccessibility)
    , hasSystemSettings(context.canOpenSystemSettings)
{
}

bool PermissionsSettings::canOpenSystemSettings() const
{
    return hasSystemSettings;
}

// Empty where system settings can be opened. Otherwise it judges by the copies from the last
// refresh(): one denied permission out of three is enough for the missing note.
QString PermissionsSettings::noteKey() const
{
    if (hasSystemSettings)
        return {};
    const bool isAllGranted = ax == PermissionStatus::granted && sr == PermissionStatus::granted && fda == PermissionStatus::granted;
    return isAllGranted ? QStringLiteral("settings.permissions.note") : QStringLiteral("settings.permissions.note.missing");
}

void PermissionsSettings::refresh()
{
    permissions.refreshAccessibility();
    ax = status(permissions.accessibilityGranted.get());
    // After a request the preflight answer stays stale; the service's live probe keeps the flag.
    if (!permissions.didRequestScreenRecording.get())
        permissions.refreshScreenRecording();
    sr = status(permissions.screenRecordingGranted.get());
    permissions.refreshRecentItemsReadable();
    fda = status(permissions.recentItemsReadable.get());
}

void PermissionsSettings::requestAccessibility()
{
    // The prompt is optional; the settings are opened either way.
    if (promptForAccessibility)
        promptForAccessibility();
    permissions.openAccessibilitySettings();
}

void PermissionsSettings::requestScreenRecording()
{
    permissions.markScreenRecordingRequested();
    permissions.openScreenRecordingSettings();
}

void PermissionsSettings::requestFullDiskAccess()
{
    permissions.openFullDiskAccessSettings();
}

} // namespace lumenfly
