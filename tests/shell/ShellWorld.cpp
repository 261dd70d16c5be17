/*
 * ShellWorld assembles the complete application over a simulated desktop, an executor with its own
 * clock, a private home folder and in-memory storage. A test sets the options it needs, calls
 * launch to build the composition root, and then alternates actions with settle, which moves Qt
 * events and simulated time forward together. Applications made by launchApp exist both as running
 * processes and as desktop entries on disk, so window lists and the application index agree.
 * Destruction runs the other way: the root goes first, and what its remaining work may use goes
 * last.
 */
#include "ShellWorld.h"

#include "clipboard/ClipboardStore.h"
#include "clipboard/ModelContext.h"
#include "model/ConfigurationStore.h"
#include "runtime/Localization.h"
#include "shell/SettingsRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

namespace lumenfly::test {

ShellWorld::ShellWorld()
{
    // Before the composition root's loader looks its symbols up.
    desktop.windows().attachExecutor(&executor);
    desktop.windows().setCallLogEnabled(false);
    installSimWindowOrder(desktop);
    // Made here because environment dereferences it, and every launch goes through environment.
    windowModule = std::make_unique<glassmith::ModuleContext>(desktop.platform(), executor);
    QDir().mkpath(home.path(QStringLiteral("data/applications")));
    Screen screen;
    screen.identifier = QStringLiteral("DP-1");
    screen.localizedName = QStringLiteral("Built-in display");
    screen.frame = RectF(0, 0, 1440, 900);
    // The screen loses 30 points at the top, as y runs upwards and the visible frame starts at 0
    // with a height of 870.
    screen.visibleFrame = RectF(0, 0, 1440, 870);
    desktop.setScreens({screen});
    desktop.setPointer(PointF(700, 400));
}

// The order matters. The root goes while everything it refers to still exists, then a simulated
// minute lets pending work end, then widgets waiting for deletion are deleted, and only then does
// the window module go.
ShellWorld::~ShellWorld()
{
    root.reset();
    onboarding.complete = {};
    // Work still running holds what it uses until it ends.
    executor.advance(Seconds(60));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    windowModule.reset();
}

ShellEnvironment ShellWorld::environment()
{
    // This is the only applications folder handed over, as a path and as a URL, so a scan finds
    // the entries launchApp wrote and nothing installed on the machine running the tests.
    const QString applications = home.path(QStringLiteral("data/applications"));
    return ShellEnvironment {desktop.platform(), seams.value_or(desktop.shellSeams()), executor, home.paths, Localization(), QStringList {applications},
        std::vector<QUrl> {QUrl::fromLocalFile(applications)}, AppIndex::desktopEntryScan(Localization()), quickLookPanel, commandLauncher,
        *windowModule};
}

void ShellWorld::launch()
{
    // The raw pointer is shared by the hooks below, but ownership passes to the unique_ptr that
    // makeConfigurationStorage returns. That function may therefore run only once, and storage is
    // a view that ends with its owner.
    auto* memory = new MemoryStorage;
    storage = memory;
    memory->refusesSaves = configurationRefusesSaves;
    memory->onSave = [this] {
        if (onStorageCall)
            onStorageCall(QStringLiteral("configuration.save"));
    };
    // Each load builds a fresh configuration of one tab with three rows. The configure hook runs
    // last, so a test can change or replace any of these defaults.
    memory->onLoad = [this] {
        if (onStorageCall)
            onStorageCall(QStringLiteral("configuration.load"));
        ConfigurationLoadResult::Loaded loaded;
        loaded.tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), QStringLiteral("Desktop"), std::nullopt,
            std::vector {std::make_shared<TabRow>(TabRowType::windows), std::make_shared<TabRow>(TabRowType::applications),
                std::make_shared<TabRow>(TabRowType::clipboard)}));
        loaded.preferences = std::make_unique<Preferences>();
        loaded.preferences->activeTabID.set(loaded.tabs.front()->id);
        loaded.preferences->activateOnModifierRelease.set(true);
        if (configure)
            configure(loaded);
        return ConfigurationLoadResult {std::move(loaded)};
    };
    CompositionRoot::Launch launch {
        .bootstrapModelContainer = [this] {
            if (onStorageCall)
                onStorageCall(QStringLiteral("clipboard.open"));
            return *ClipboardStore::makeInMemoryModelContainer();
        },
        .makeConfigurationStorage = [memory] { return std::unique_ptr<ConfigurationStorage>(memory); },
        .showUpdatesManagedByInstaller = [this] { log << QStringLiteral("updates come from the installer"); },
        .showPageWithoutBrowser = [this](const QUrl& url) { log << QStringLiteral("no browser showed ") + url.toString(); },
        .makeOnboarding = [this](const ShellEnvironment& environment) -> std::unique_ptr<OnboardingPresenter> {
            // The root owns what this returns, so by default it gets a thin forwarder and the
            // world keeps its own onboarding object. A real presenter is handed over whole, with
            // realOnboarding left as a plain pointer to it.
            if (!makeOnboarding)
                return std::make_unique<ForwardingOnboarding>(onboarding);
            auto presenter = makeOnboarding(environment);
            realOnboarding = presenter.get();
            return presenter;
        },
        .makeSettingsWindow = {},
    };
    // Left empty unless asked for, so most tests run without settings widgets. The environment is
    // captured by value, as the window may be made long after launch returns.
    if (hasSettingsWindow)
        launch.makeSettingsWindow = [environment = environment()](AppDelegate& delegate) { return makeSettingsWindow(environment, delegate); };
    root = launchLumenfly(environment(), std::move(launch));
}

// Events and timers feed each other, so they take turns in steps of 0.1 simulated seconds:
// settle(0.2) makes two turns. Rounding can add one, as ten additions of 0.1 fall just short of 1
// and settle(1) makes eleven.
void ShellWorld::settle(double seconds)
{
    for (double done = 0; done < seconds; done += 0.1) {
        QCoreApplication::processEvents();
        executor.advance(Seconds(0.1));
        executor.runUntilIdle();
    }
    QCoreApplication::processEvents();
    // Objects given to deleteLater are not removed by processEvents here, so their deletion is
    // forced; closed windows would otherwise still turn up among the top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::int32_t ShellWorld::launchApp(const QString& name, const QStringList& windowTitles)
{
    // Spaces are dropped from the identifier, so "Text Editor" becomes org.example.TextEditor,
    // while the entry and the process keep the full name.
    const QString id = QStringLiteral("org.example.") + QString(name).remove(QLatin1Char(' '));
    const QString entry = home.path(QStringLiteral("data/applications/%1.desktop").arg(id));
    const QString icon = home.path(QStringLiteral("icons/%1.png").arg(id));
    // Saving an image does not create missing folders. The applications folder needs no such step,
    // as the constructor made it.
    QDir().mkpath(QFileInfo(icon).absolutePath());
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor::fromHsv(int(qHash(name) % 360), 160, 220));
    picture.save(icon);
    QFile file(entry);
    if (file.open(QIODevice::WriteOnly))
        file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=/bin/true\nIcon=" + icon.toUtf8() + "\n");
    file.close();
    SimDesktop::LaunchSpec spec;
    spec.bundleIdentifier = id;
    spec.localizedName = name;
    spec.bundleURL = QUrl::fromLocalFile(entry);
    const auto pid = desktop.launchApp(spec);
    // Windows are staggered by 30 points so that no two share a frame: the first is at 100, 80 and
    // the second at 130, 110.
    double offset = 0;
    for (const QString& title : windowTitles) {
        SimDesktop::WindowSpec window;
        window.pid = pid;
        window.title = title;
        window.frame = RectF(100 + offset, 80 + offset, 900, 600);
        offset += 30;
        windowOwners[desktop.createWindow(window)] = pid;
    }
    return pid;
}

// Usable only after launch, since root is empty until then. The reference is to the store's own
// preferences, so setting a value changes the running application.
Preferences& ShellWorld::preferences()
{
    return root->store().preferences();
}

} // namespace lumenfly::test
