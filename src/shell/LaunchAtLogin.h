#pragma once

namespace lumenfly {

class LoginItem;
class Preferences;

// At launch: makes Preferences::launchAtLogin follow the login item's real state. Saves nothing.
void syncLaunchAtLogin(Preferences& preferences, const LoginItem& loginItem);
// Registers or unregisters the login item; answers the state the login item is really in, which
// is the one asked for unless the system refused.
bool setLaunchAtLogin(LoginItem& loginItem, bool enabled);

} // namespace lumenfly
