#include "model/Preferences.h"

#include "runtime/Observation.h"

namespace lumenfly {

std::vector<QString> Preferences::defaultClipboardExcludeBundleIDs()
{
    // Password managers and the system's key and password applications.
    return {
        QStringLiteral("com.1password.1password"),
        QStringLiteral("com.agilebits.onepassword7"),
        QStringLiteral("com.bitwarden.desktop"),
        QStringLiteral("com.apple.keychainaccess"),
        QStringLiteral("com.apple.Passwords"),
        QStringLiteral("in.sinew.Enpass-Desktop.App"),
        QStringLiteral("org.keepassxc.keepassxc"),
        QStringLiteral("me.proton.pass.electron"),
        QStringLiteral("com.nordsec.nordpass"),
    };
}

Preferences::Preferences()
{
    assertOnMainThread();
}

} // namespace lumenfly
