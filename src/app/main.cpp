#include "app/DisplayCheck.h"
#include "app/TrayIcon.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxPlatform.h"
#include "runtime/BuildSettings.h"
#include "runtime/Localization.h"
#include "runtime/Paths.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace lumenfly;

    if (const auto reason = missingDisplayReason()) {
        std::fprintf(stderr, "lumenfly: %s\n", qPrintable(*reason));
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenfly"));
    QApplication::setDesktopFileName(QStringLiteral(LUMENFLY_BUNDLE_ID));
    // The panel and settings come and go; the application lives in the tray until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

    const Paths paths = Paths::fromEnvironment();
    const LinuxPlatform linuxPlatform(paths);
    const Platform& platform = linuxPlatform.platform();
    const Localization localization([&platform] { return AppLanguage::effectiveCode(platform.defaults.standard(), platform.locale); });

    TrayIcon tray(localization);
    tray.show();
    return application.exec();
}
