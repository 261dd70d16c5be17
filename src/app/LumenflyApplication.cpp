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
#include "shell/ApplicationScene.h"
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

qreal sharpestScreenRatio()
{
    qreal ratio = 1;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    return ratio;
}

} // namespace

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
    }

    const Platform& platform() const { return linuxPlatform.platform(); }

    // What quitting ends before the event loop stops: the shell with its stores, which it saves
    // and closes, and the platform's background work. Again does nothing.
    void close()
    {
        instance.reset();
        trayNotifications.setTray(nullptr);
        tray.reset();
        onboarding.reset();
        screenWatch.reset();
        windowPictures.reset();
        scene.reset();
        OverlayPanelWindow::onEveryDesktop = nullptr;
        heapTrim.reset();
        linuxPlatform.finishBackgroundWork();
    }

    std::unique_ptr<QtExecutor> executor = std::make_unique<QtExecutor>();
    const Paths paths;
    const LinuxPlatform linuxPlatform;
    const Localization localization;
    QtTranslations qtTranslations;
    // The settings are where the language changes.
    Subscription followsLanguage;
    QtApplicationObject applicationObject;
    WidgetQuickLookPanel quickLookPanel;
    LinuxCommandLauncher commandLauncher;
    // The desktop's notification service, else the tray's messages.
    TrayNotifications trayNotifications;
    FallbackNotifications notifications {linuxPlatform.notifications(), trayNotifications};
    glassmith::ModuleContext windowModule;
    const ShellSeams seams;
    const ShellEnvironment environment;
    // Refers to the permissions service the scene's shell holds: it goes before the scene.
    std::unique_ptr<OnboardingWindowPresenter> onboarding = std::make_unique<OnboardingWindowPresenter>(environment);
    std::unique_ptr<ApplicationScene> scene;
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<SingleInstance> instance;
    Subscription desktopLost;
    std::unique_ptr<WindowPictureBound> windowPictures;
    std::unique_ptr<HeapTrim> heapTrim = std::make_unique<HeapTrim>(*executor);
    // Holds the connections to the screens' changes, which reach windowPictures.
    std::unique_ptr<QObject> screenWatch = std::make_unique<QObject>();
};

LumenflyApplication::LumenflyApplication(Paths paths) : parts(std::make_unique<Parts>(std::move(paths)))
{
    const LinuxPlatform& linuxPlatform = parts->linuxPlatform;
    OverlayPanelWindow::onEveryDesktop = [&linuxPlatform, &trim = *parts->heapTrim](QWindow& window) {
        linuxPlatform.showOnEveryDesktop(window.winId());
        trim.watch(window);
    };

    PrivateFiles::secureApplicationFolders(parts->paths);
    AppDelegate::Launch launch {
        .bootstrapModelContainer = [paths = parts->paths] { return ClipboardStoreBootstrap(paths).bootstrapModelContainer(); },
        .makeConfigurationStorage = [paths = parts->paths] { return std::make_unique<SystemConfigurationStorage>(paths); },
        .onboarding = *parts->onboarding,
        .showUpdatesManagedByInstaller = [&localization = parts->localization] { showUpdatesNotice(localization); },
    };
    parts->scene = launchLumenfly(parts->environment, std::move(launch), [parts = parts.get()](AppDelegate& delegate) {
        parts->followsLanguage = parts->qtTranslations.follow(delegate.coordinator()->notifications());
        return makeSettingsWindow(parts->environment, delegate);
    });
    if (ConfigurationStore* store = parts->scene->delegate().store()) {
        parts->windowPictures = std::make_unique<WindowPictureBound>(*store, sharpestScreenRatio(),
            [&linuxPlatform](QSize bound) { linuxPlatform.setWindowPictureBound(bound); });
        WindowPictureBound& pictures = *parts->windowPictures;
        const auto remeasure = [&pictures] { pictures.setDevicePixelRatio(sharpestScreenRatio()); };
        const auto followScreen = [watch = parts->screenWatch.get(), remeasure](QScreen* screen) {
            QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, watch, remeasure);
        };
        for (QScreen* screen : QGuiApplication::screens())
            followScreen(screen);
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, parts->screenWatch.get(), [followScreen, remeasure](QScreen* screen) {
            followScreen(screen);
            remeasure();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, parts->screenWatch.get(), remeasure);
    }
    parts->tray = std::make_unique<TrayIcon>([&scene = *parts->scene] { return scene.menu(); }, parts->localization);
    parts->tray->show();
    parts->trayNotifications.setTray(parts->tray.get());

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
    parts->scene->delegate().openURLs(urls);
}

void LumenflyApplication::serve(std::unique_ptr<SingleInstance> instance)
{
    parts->instance = std::move(instance);
    parts->instance->serve(*parts->executor, [this](const QList<QUrl>& urls) {
        if (urls.isEmpty())
            parts->scene->delegate().reopen();
        else
            openURLs(urls);
    });
}

ApplicationScene& LumenflyApplication::scene()
{
    return *parts->scene;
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
