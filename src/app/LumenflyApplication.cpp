#include "app/LumenflyApplication.h"

#include "Glassmith/ModuleContext.h"
#include "app/HeapTrim.h"
#include "app/QtTranslations.h"
#include "app/SingleInstance.h"
#include "app/TrayIcon.h"
#include "app/TrayNotifications.h"
#include "app/WindowPictureBound.h"
#include "clipboard/ClipboardStoreBootstrap.h"
#include "model/SystemConfigurationStorage.h"
#include "panel/OverlayPanelWindow.h"
#include "platform/AppLanguage.h"
#include "platform/DesktopApplications.h"
#include "platform/FallbackNotifications.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxPlatform.h"
#include "runtime/AppLog.h"
#include "runtime/Localization.h"
#include "runtime/PrivateFiles.h"
#include "runtime/QtExecutor.h"
#include "runtime/TaskGroup.h"
#include "search/AppIndex.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationScene.h"
#include "shell/CompositionRoot.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OnboardingWindowPresenter.h"
#include "shell/SettingsRoot.h"
#include "ui/QtApplicationObject.h"
#include "ui/WidgetQuickLookPanel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace lumenfly {

namespace {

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

// The address stays selectable, to be copied into a browser the user starts themselves.
void showPageWithoutBrowser(const Localization& localization, const QUrl& url)
{
    static QPointer<QMessageBox> notice;
    if (!notice) {
        notice = new QMessageBox;
        notice->setIcon(QMessageBox::Information);
        notice->setStandardButtons(QMessageBox::Ok);
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        notice->setAttribute(Qt::WA_DeleteOnClose);
    }
    notice->setWindowTitle(localization.localizedString(QStringLiteral("menubar.noBrowser.title")));
    notice->setText(localization.localizedString(QStringLiteral("menubar.noBrowser.message"), url.toDisplayString()));
    notice->show();
    notice->raise();
    notice->activateWindow();
}

qreal sharpestScreenRatio()
{
    qreal ratio = 1;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    return ratio;
}

// The window pictures' bound, measured again when a screen comes, goes or changes its density.
void followScreens(WindowPictureBound& pictures, QObject& watch)
{
    const auto remeasure = [&pictures] { pictures.setDevicePixelRatio(sharpestScreenRatio()); };
    const auto followScreen = [&watch, remeasure](QScreen* screen) {
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, &watch, remeasure);
    };
    for (QScreen* screen : QGuiApplication::screens())
        followScreen(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &watch, [followScreen, remeasure](QScreen* screen) {
        followScreen(screen);
        remeasure();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &watch, remeasure);
}

} // namespace

// What the running application is made of, in the order each needs the ones before it; each is
// let go in the reverse (close() then the members' own order):
//  1. the executor, the paths and the Linux platform (the X server's connection and every seam);
//  2. the Qt pieces over it: the interface language and Qt's own translations, the application
//     object, Quick Look's panel, the command launcher and the notifications (the desktop's
//     service, else the tray's messages);
//  3. the window module's context, the shell's seams and the environment the shell is made over;
//  4. the heap trim and the panel windows' hook (on every desktop, the heap looked at when they
//     hide), with the application's folders made private;
//  5. the shell: the composition root makes every service, the coordinator, the wizard, the
//     delegate and the tray's menu, in the order documented there, and the delegate launches;
//  6. what follows the shell's state: Qt's translations the language, the window pictures'
//     bound the rows and the screens;
//  7. the tray icon, the links of later starts (once served) and the loss of the X server.
struct LumenflyApplication::Parts {
    explicit Parts(Paths givenPaths)
        : paths(std::move(givenPaths))
        , linuxPlatform(paths)
        , localization([this] { return AppLanguage::effectiveCode(platform().defaults.standard(), platform().locale); })
        , qtTranslations(localization, *executor)
        , applicationObject(localization)
        , windowModule(platform(), *executor)
        , seams(linuxPlatform.shellSeams(applicationObject, notifications))
        , environment {platform(), seams, *executor, paths, localization, DesktopApplications::standardFolders(),
              AppIndex::defaultSearchRoots(Paths::processEnvironment()), AppIndex::desktopEntryScan(localization), quickLookPanel,
              commandLauncher, windowModule}
    {
        OverlayPanelWindow::onEveryDesktop = [this](QWindow& window) {
            linuxPlatform.showOnEveryDesktop(window.winId());
            heapTrim->watch(window);
        };
        PrivateFiles::secureApplicationFolders(paths);

        root = launchLumenfly(environment,
            CompositionRoot::Launch {
                .bootstrapModelContainer = [paths = paths] { return ClipboardStoreBootstrap(paths).bootstrapModelContainer(); },
                .makeConfigurationStorage = [paths = paths] { return std::make_unique<SystemConfigurationStorage>(paths); },
                .showUpdatesManagedByInstaller = [this] { showUpdatesNotice(localization); },
                .showPageWithoutBrowser = [this](const QUrl& url) { showPageWithoutBrowser(localization, url); },
                .makeOnboarding = [](const ShellEnvironment& shell) { return std::make_unique<OnboardingWindowPresenter>(shell); },
                .makeSettingsWindow = [this](AppDelegate& delegate) { return makeSettingsWindow(environment, delegate); },
            });

        followsLanguage = qtTranslations.follow(root->coordinator().notifications());
        windowPictures = std::make_unique<WindowPictureBound>(root->store(), sharpestScreenRatio(),
            [this](QSize bound) { linuxPlatform.setWindowPictureBound(bound); });
        followScreens(*windowPictures, *screenWatch);

        tray = std::make_unique<TrayIcon>([&scene = root->scene()] { return scene.menu(); }, localization);
        tray->show();
        trayNotifications.setTray(tray.get());
    }

    const Platform& platform() const { return linuxPlatform.platform(); }

    // What quitting ends before the event loop stops: the shell with its stores, which it saves
    // and closes, and the platform's background work. Again does nothing.
    void close()
    {
        instance.reset();
        trayNotifications.setTray(nullptr);
        tray.reset();
        screenWatch.reset();
        windowPictures.reset();
        followsLanguage.cancel();
        root.reset();
        OverlayPanelWindow::onEveryDesktop = nullptr;
        heapTrim.reset();
        linuxPlatform.finishBackgroundWork();
    }

    std::unique_ptr<QtExecutor> executor = std::make_unique<QtExecutor>();
    const Paths paths;
    const LinuxPlatform linuxPlatform;
    const Localization localization;
    QtTranslations qtTranslations;
    QtApplicationObject applicationObject;
    WidgetQuickLookPanel quickLookPanel;
    LinuxCommandLauncher commandLauncher;
    TrayNotifications trayNotifications;
    FallbackNotifications notifications {linuxPlatform.notifications(), trayNotifications};
    glassmith::ModuleContext windowModule;
    const ShellSeams seams;
    const ShellEnvironment environment;
    std::unique_ptr<HeapTrim> heapTrim = std::make_unique<HeapTrim>(*executor);
    std::unique_ptr<CompositionRoot> root;
    // The settings are where the language changes.
    Subscription followsLanguage;
    std::unique_ptr<WindowPictureBound> windowPictures;
    // Holds the connections to the screens' changes, which reach windowPictures.
    std::unique_ptr<QObject> screenWatch = std::make_unique<QObject>();
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<SingleInstance> instance;
    Subscription desktopLost;
};

LumenflyApplication::LumenflyApplication(Paths paths) : parts(std::make_unique<Parts>(std::move(paths)))
{
    // Without its X server the application can show nothing. Qt's own connection ends the process
    // as soon as it notices, so the shell is closed here at once, not when the loop has stopped.
    parts->desktopLost = parts->linuxPlatform.onDesktopLost([parts = parts.get()] {
        AppLog::coordinator().error("Lost the connection to the X server; Lumenfly quits");
        parts->close();
        QCoreApplication::exit(1);
    });
}

LumenflyApplication::~LumenflyApplication()
{
    parts->desktopLost.cancel();
    parts->close();
    // The tasks the shell cancelled as it went end on their queues, some only after work on another
    // queue: the loop turns until they have, while what they touch is still here, instead of
    // leaving their frames behind. Bounded, for one that waits on an answer that never comes.
    const QDeadlineTimer limit(std::chrono::seconds(2));
    for (int turn = 0; turn < 8 || (TaskGroup::runningEverywhere() > 0 && !limit.hasExpired()); ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (turn >= 8)
            QThread::msleep(1);
    }
    // The window module leaves work queued as it stops: the executor drops it, and waits for what
    // is running, before the module's context goes.
    parts->executor.reset();
}

void LumenflyApplication::openURLs(const QList<QUrl>& urls)
{
    parts->root->delegate().openURLs(urls);
}

void LumenflyApplication::serve(std::unique_ptr<SingleInstance> instance)
{
    parts->instance = std::move(instance);
    parts->instance->serve(*parts->executor, [this](const QList<QUrl>& urls) {
        if (urls.isEmpty())
            parts->root->delegate().reopen();
        else
            openURLs(urls);
    });
}

ApplicationScene& LumenflyApplication::scene()
{
    return parts->root->scene();
}

const ShellSeams& LumenflyApplication::seams() const
{
    return parts->seams;
}

const LinuxPlatform& LumenflyApplication::platform() const
{
    return parts->linuxPlatform;
}

} // namespace lumenfly
