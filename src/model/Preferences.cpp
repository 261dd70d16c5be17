#include "model/Preferences.h"

#include "runtime/Observation.h"

namespace lumenfly {

std::vector<QString> Preferences::defaultClipboardExcludeBundleIDs()
{
    // Password managers and the system's key and password applications: by bundle identifier, as
    // configurations made elsewhere hold them, then by the desktop file ids they install here.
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
        QStringLiteral("org.keepassxc.KeePassXC.desktop"),
        // Bitwarden's Flatpak, then its Debian package.
        QStringLiteral("com.bitwarden.desktop.desktop"),
        QStringLiteral("bitwarden.desktop"),
        QStringLiteral("1password.desktop"),
        QStringLiteral("org.gnome.seahorse.Application.desktop"),
        QStringLiteral("org.kde.kwalletmanager5.desktop"),
        QStringLiteral("org.gnome.World.Secrets.desktop"),
    };
}

Preferences::Preferences()
{
    assertOnMainThread();
}

} // namespace lumenfly
