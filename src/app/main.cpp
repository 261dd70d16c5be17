#include "app/DisplayCheck.h"
#include "Glassmith/ModuleContext.h"
#include "app/TrayIcon.h"
#include "clipboard/ClipboardStoreBootstrap.h"
#include "model/SystemConfigurationStorage.h"
#include "platform/AppLanguage.h"
#include "platform/DesktopApplications.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxPlatform.h"
#include "runtime/BuildSettings.h"
#include "runtime/Localization.h"
#include "runtime/Paths.h"
#include "runtime/QtExecutor.h"
#include "search/AppIndex.h"
#include "shell/ApplicationScene.h"
#include "shell/OnboardingPresenter.h"
#include "ui/QtApplicationObject.h"
#include "ui/WidgetQuickLookPanel.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

namespace {

using namespace lumenfly;

// The first-run wizard comes with the settings window; until then a launch without the
// permissions starts at once, with what the desktop allows.
class StartWithoutWizard final : public OnboardingPresenter {
public:
    void show(PermissionsService&, std::function<void()> onComplete) override
    {
        std::fprintf(stderr, "lumenfly: this desktop does not let Lumenfly list windows; starting without them\n");
        onComplete();
    }
    void bringToFront() override {}
    void close() override {}
};

// One notice at a time, without blocking the event loop.
void showUpdatesNotice(const Localization& localization)
{
    static QPointer<QMessageBox> notice;
    if (!notice) {
        notice = new QMessageBox(QMessageBox::Information, localization.localizedString(QStringLiteral("updates.installer.title")),
            localization.localizedString(QStringLiteral("updates.installer.message")), QMessageBox::Ok);
        notice->setAttribute(Qt::WA_DeleteOnClose);
    }
    notice->show();
    notice->raise();
    notice->activateWindow();
}

// The application's own links among the command line's arguments, as a desktop hands them over.
QList<QUrl> linksIn(const QStringList& arguments)
{
    QList<QUrl> links;
    for (const QString& argument : arguments.mid(1)) {
        const QUrl url(argument);
        if (url.scheme().compare(QStringLiteral("lumenfly"), Qt::CaseInsensitive) == 0)
            links << url;
    }
    return links;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto reason = missingDisplayReason()) {
        std::fprintf(stderr, "lumenfly: %s\n", qPrintable(*reason));
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenfly"));
    QApplication::setApplicationVersion(QStringLiteral(LUMENFLY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(LUMENFLY_BUNDLE_ID));
    QApplication::setWindowIcon(TrayIcon::applicationIcon());
    // The panel and settings come and go; the application lives in the tray until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

    auto executor = std::make_unique<QtExecutor>();
    const Paths paths = Paths::fromEnvironment();
    const LinuxPlatform linuxPlatform(paths);
    const Platform& platform = linuxPlatform.platform();
    const Localization localization([&platform] { return AppLanguage::effectiveCode(platform.defaults.standard(), platform.locale); });
    QtApplicationObject applicationObject(localization);
    WidgetQuickLookPanel quickLookPanel;
    LinuxCommandLauncher commandLauncher;
    glassmith::ModuleContext windowModule(platform, *executor);
    const ShellEnvironment environment {platform, linuxPlatform.shellSeams(applicationObject), *executor, paths, localization,
        DesktopApplications::standardFolders(), AppIndex::defaultSearchRoots(Paths::processEnvironment()),
        AppIndex::desktopEntryScan(localization), quickLookPanel, commandLauncher, windowModule};

    StartWithoutWizard onboarding;
    AppDelegate::Launch launch {
        .bootstrapModelContainer = [&paths] { return ClipboardStoreBootstrap(paths).bootstrapModelContainer(); },
        .makeConfigurationStorage = [&paths] { return std::make_unique<SystemConfigurationStorage>(paths); },
        .onboarding = onboarding,
        .showUpdatesManagedByInstaller = [&localization] { showUpdatesNotice(localization); },
    };
    auto scene = launchLumenfly(environment, std::move(launch));
    scene->delegate().openURLs(linksIn(QApplication::arguments()));

    TrayIcon tray([&scene] { return scene->menu(); }, localization);
    tray.show();
    const int code = application.exec();
    // The window module leaves work queued as it stops: the executor drops it, and waits for what
    // is running, before the module's context goes.
    scene.reset();
    executor.reset();
    return code;
}
