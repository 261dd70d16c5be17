/*
 * Copies the login item's state into the preference, and switches the item on or off, answering
 * the resulting state to the caller.
 */
#include "shell/LaunchAtLogin.h"

#include "model/Preferences.h"
#include "platform/LoginItem.h"
#include "runtime/AppLog.h"

namespace lumenfly {

namespace {

// Waiting for the user's approval is not running at login yet.
bool isEnabled(const LoginItem& loginItem)
{
    return loginItem.status() == LoginItemStatus::enabled;
}

} // namespace

void syncLaunchAtLogin(Preferences& preferences, const LoginItem& loginItem)
{
    preferences.launchAtLogin.set(isEnabled(loginItem));
}

bool setLaunchAtLogin(LoginItem& loginItem, bool enabled)
{
    const auto result = enabled ? loginItem.registerItem() : loginItem.unregisterItem();
    // Success answers what was asked without reading the status; after a refusal the status
    // decides, so failing to unregister an enabled item answers true.
    if (result)
        return enabled;
    AppLog::coordinator().error("Автозапуск: не удалось %{public}s — %{public}s",
        {enabled ? "включить" : "выключить", result.error()});
    return isEnabled(loginItem);
}

} // namespace lumenfly
