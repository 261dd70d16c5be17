/*
 * Builds a made-up desktop in a temporary home and sets the real panel code over it. The
 * constructor works in stages: members are wired in declaration order, files are written,
 * simulated applications are launched and the window module started, and then the clipboard,
 * configuration and rows are made. They share one executor, so with virtual time, work due later
 * waits for settle() to move the clock. open() makes panels that point back into this object, so a
 * panel has to be destroyed before its world.
 */
#include "DemoWorld.h"

#include "Pictures.h"
#include "SimWindowOrder.h"

#include "clipboard/ClipboardEntry.h"
#include "clipboard/ClipboardStore.h"
#include "model/PanelTab.h"
#include "model/TabRow.h"
#include "platform/Bookmark.h"
#include "providers/DefaultProviderFactory.h"
#include "runtime/ManualExecutor.h"
#include "runtime/QtExecutor.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <array>

namespace lumenfly::demo {

namespace {

struct DemoApp {
    const char* id;
    const char* name;
    QRgb color;
    std::vector<const char*> windows;
};

// The running applications, each with a desktop entry, a drawn icon and its windows.
const std::array<DemoApp, 5> runningApps {{
    {"org.example.Browser", "Browser", 0x2f7de1, {"Lumenfly — Home", "Release notes"}},
    {"org.example.Editor", "Text Editor", 0x34a853, {"notes.txt"}},
    {"org.example.Terminal", "Terminal", 0x3c3c46, {"~/Documents", "build"}},
    {"org.example.Mail", "Mail", 0xe8710a, {"Inbox (3)"}},
    {"org.example.Music", "Music", 0xd93a63, {}},
}};

// Installed but not running: the launcher row and the search hits.
const std::array<DemoApp, 4> idleApps {{
    {"org.example.Calendar", "Calendar", 0xd93025, {}},
    {"org.example.Photos", "Photos", 0x9b59b6, {}},
    {"org.example.Settings", "Settings", 0x7f8c8d, {}},
    {"org.example.Calculator", "Calculator", 0xf39c12, {}},
}};

// Real-looking application names for type-to-search; numbered past the end of the list.
const char* const searchNames[] = {"Terminal", "Text Editor", "Tetris", "Telegram", "Thunderbird", "Calendar", "Calculator",
    "Camera", "Contacts", "Clocks", "Disks", "Document Viewer", "Files", "Firefox", "Fonts", "GIMP", "Image Viewer",
    "Inkscape", "Kdenlive", "LibreOffice Writer", "LibreOffice Calc", "LibreOffice Impress", "Maps", "Music", "Notes",
    "Photos", "Podcasts", "Remote Desktop", "Screenshot", "Settings", "Software", "System Monitor", "Text to Speech",
    "Tweaks", "Videos", "Virtual Machines", "Weather", "Web", "Writer", "Zed"};

QString programOf(const DemoApp& app)
{
    // The last part of the id in lower case: org.example.Editor gives editor. It names both the
    // program in bin and the command in the recent list, so the two agree.
    return QString::fromUtf8(app.id).section(QLatin1Char('.'), -1).toLower();
}

void writeFile(const QString& path, const QByteArray& contents)
{
    // QFile does not create missing folders, so the parent comes first; makeHome() relies on this
    // for home/Documents and others.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

std::shared_ptr<TabRow> rowOf(TabRowType type)
{
    return std::make_shared<TabRow>(type);
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order of this list.
// home comes before the members built with path(), and facade before the registry that is given
// it, so moving a declaration in the header can hand a constructor an object that does not exist
// yet.
DemoWorld::DemoWorld(Time time, int searchAppCount)
    : clockwork([this, time]() -> std::unique_ptr<Executor> {
        if (time == Time::real)
            return std::make_unique<QtExecutor>();
        auto made = std::make_unique<ManualExecutor>();
        // manual is declared before clockwork for the sake of this line: were it declared after,
        // its nullptr initialiser would run later and wipe the pointer. clockwork keeps the
        // ownership; with real time manual stays null.
        manual = made.get();
        return made;
    }())
    , isInstalled([this] {
        // Before the loader is made, which looks its symbols up once.
        desktop.windows().attachExecutor(clockwork.get());
        // isInstalled acts as a step in the declaration order: it stands after clockwork and
        // desktop, which it uses, and before loader. Its value is true in every case.
        desktop.windows().setCallLogEnabled(false);
        test::installSimWindowOrder(desktop);
        return true;
    }())
    , platform(test::withWindowServer(desktop.platform(), captures))
    , context(platform, *clockwork)
    , activationRegistry(std::make_shared<WindowActivationRegistry>(facade, clockwork->clock()))
    , workspace(context, loader, QStringList {path(QStringLiteral("data/applications"))})
    , dockReader(pinned, DesktopApplications({path(QStringLiteral("data/applications"))}), Localization())
    , recentReader(home.paths, path(QStringLiteral("sharedfilelist")))
    , desktopRecents(home.paths)
    , applications(QStringList {path(QStringLiteral("data/applications"))})
    , clipboard(*ClipboardStore::makeInMemoryModelContainer())
    , limiter(*clockwork)
    , previews(generator, thumbnailer, *clockwork)
{
    captures.picture = tools::windowPicture(QSize(1280, 800), tools::WindowDetail::plain);
    captures.isEveryWindowPictured = true;
    // The order matters: the launched applications refer to desktop entries that makeHome()
    // writes, and their windows exist before the module starts. settle() then runs the work that
    // the start set off.
    makeHome();
    launchApplications();
    facade->start();
    settle();

    for (const char* text : {"Meeting moved to 3 pm", "https://example.org/lumenfly", "git commit -m \"Tidy the panel\"",
             "42 Harbour Street, Portsmouth"})
        clipboard->insert(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, QStringLiteral("org.example.Editor"),
            QString::fromUtf8(text), clockwork->clock().now()));
    clipboard->save();

    // The raw pointer is there to set onLoad before the store takes ownership in the next
    // statement; load() calls it without a check, and an empty std::function throws. The fixture
    // bookmarks files, so makeHome() has to have run first.
    auto* storage = new MemoryStorage;
    storage->onLoad = [this] { return fixture(); };
    // This shared_ptr has no owner and just carries an address: the clock stays with the executor,
    // which is declared earlier and so outlives the store.
    configuration = std::make_unique<ConfigurationStore>(std::unique_ptr<ConfigurationStorage>(storage),
        std::shared_ptr<const Clock>(std::shared_ptr<void>(), &clockwork->clock()));
    auto factory = std::make_shared<DefaultProviderFactory>(
        DefaultProviderFactory::Services {workspace, desktop.platform().workspace, accessibility, activation, bruteForce, dockReader,
            recentReader, desktopRecents, applications, defaults, files, *clockwork, desktop.platform().pasteboard,
            home.paths.applicationCachesFolder(), Localization(), pluginRunner, pluginAlerts, pluginFileActions, commandLauncher,
#if LUMENFLY_WEB_WIDGETS
            widgetBridge, widgetWeb, widgetAlerts
#endif
        },
        DefaultProviderFactory::Callbacks {.onCustomItemsChanged = [this] { record(QStringLiteral("custom items changed")); }},
        home.paths.applicationSupportFolder());
    rows = std::make_unique<RowRegistry>(*configuration, clipboard, factory);

    setScreenSize(1440, 900);

    // Once the 40 names are used up they repeat with a number: index 39 is Zed, 40 is Terminal 2,
    // 80 is Terminal 3. The ids use the plain index and so stay unique.
    for (int index = 0; index < searchAppCount; ++index) {
        const int named = int(std::size(searchNames));
        QString name = QString::fromUtf8(searchNames[index % named]);
        if (index >= named)
            name += QStringLiteral(" %1").arg(index / named + 1);
        const QString id = QStringLiteral("org.example.search%1").arg(index);
        searchApps.push_back(IndexedApp {id, name, QUrl::fromLocalFile(path(QStringLiteral("data/applications/%1.desktop").arg(id))),
            index % 7 == 0});
    }
    // As the application index publishes them.
    prepareSearchKeys(searchApps);
}

DemoWorld::~DemoWorld()
{
    // Work still running holds the module until it ends; let it end before the world goes.
    rows.reset();
    // The module is told to stop, then 60 virtual seconds let its remaining work run out. This has
    // to happen in the body, while the members that work uses still exist.
    facade->stop();
    if (manual)
        manual->advance(Seconds(60));
}

QString DemoWorld::path(const QString& relative) const
{
    return home.path(relative);
}

Preferences& DemoWorld::preferences() const
{
    return configuration->preferences();
}

void DemoWorld::record(const QString& line)
{
    log << line;
    if (onLog)
        onLog(line);
}

void DemoWorld::makeHome()
{
    QDir().mkpath(home.paths.dataFolder());
    QDir().mkpath(home.paths.applicationSupportFolder());
    QDir().mkpath(home.paths.applicationCachesFolder());
    const QString documents = path(QStringLiteral("home/Documents"));
    writeFile(documents + QStringLiteral("/Quarterly report.txt"), "Revenue grew in every region.\n");
    writeFile(documents + QStringLiteral("/Budget.csv"), "month,amount\njanuary,1200\nfebruary,1350\n");
    writeFile(documents + QStringLiteral("/Readme.md"), "# Lumenfly\n\nA panel of rows.\n");
    writeFile(documents + QStringLiteral("/index.html"), "<html><body><h1>Hello</h1></body></html>\n");
    {
        // QImage::save() makes no folders, so this comes after the files above have brought
        // home/Documents into being. The painter is ended before the save, so that the drawing is
        // complete.
        QImage photo(320, 200, QImage::Format_RGB32);
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 0, 200);
        sky.setColorAt(0, QColor(0x6a, 0xb7, 0xff));
        sky.setColorAt(1, QColor(0xff, 0xd2, 0x8a));
        painter.fillRect(photo.rect(), sky);
        painter.end();
        photo.save(documents + QStringLiteral("/Sunset.png"));
    }
    QDir().mkpath(documents + QStringLiteral("/Invoices"));
    writeFile(documents + QStringLiteral("/Invoices/2026-11.txt"), "Invoice\n");
    const QString projects = path(QStringLiteral("home/Projects"));
    writeFile(projects + QStringLiteral("/lumenfly/CMakeLists.txt"), "project(demo)\n");
    writeFile(projects + QStringLiteral("/notes.txt"), "ideas\n");
    writeFile(projects + QStringLiteral("/sketch.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>\n");

    // Each application its own program, so the recent list's commands tell them apart.
    const auto writeApp = [this](const DemoApp& app) {
        // Each application gets three files: an icon with the first letter of its name, an
        // executable stub script, and the desktop entry that points to both. The name must not be
        // empty, as at(0) takes its first character.
        const QString id = QString::fromUtf8(app.id);
        const QString icon = path(QStringLiteral("icons/%1.png").arg(id));
        QDir().mkpath(QFileInfo(icon).absolutePath());
        tools::appIcon(QColor(app.color), QString::fromUtf8(app.name).at(0)).save(icon);
        const QString program = path(QStringLiteral("bin/%1").arg(programOf(app)));
        writeFile(program, "#!/bin/sh\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(path(QStringLiteral("data/applications/%1.desktop").arg(id)),
            "[Desktop Entry]\nType=Application\nName=" + QByteArray(app.name) + "\nExec=" + program.toUtf8() + " %U\nIcon=" + icon.toUtf8() + "\n");
    };
    for (const DemoApp& app : runningApps)
        writeApp(app);
    for (const DemoApp& app : idleApps)
        writeApp(app);
    pinned.stored = PValue::Array {"org.example.Browser.desktop", "org.example.Mail.desktop", "org.example.Calendar.desktop",
        "org.example.Photos.desktop", "org.example.Settings.desktop"};

    // The desktop's recent list: documents, and the applications that opened them.
    QByteArray xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
                      "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                      "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    // Picked by position: runningApps[1] is Text Editor, idleApps[3] Calculator and idleApps[1]
    // Photos, so reordering those tables changes who opened what.
    const std::pair<const char*, const DemoApp&> recents[] = {{"Quarterly report.txt", runningApps[1]}, {"Budget.csv", idleApps[3]},
        {"Sunset.png", idleApps[1]}, {"Readme.md", runningApps[1]}};
    int minute = 0;
    for (const auto& [file, application] : recents) {
        // Goes back a minute per entry, 10:50, 10:49, 10:48, 10:47, so the first file listed is
        // the newest.
        const QByteArray stamp = QStringLiteral("2026-12-16T10:%1:00Z").arg(50 - minute++, 2, 10, QLatin1Char('0')).toUtf8();
        // toEncoded() turns the space in Quarterly report.txt into %20, which a URI needs.
        xbel += "<bookmark href=\"" + QUrl::fromLocalFile(documents + QLatin1Char('/') + QString::fromUtf8(file)).toEncoded()
            + "\" added=\"" + stamp + "\" modified=\"" + stamp + "\" visited=\"" + stamp
            + "\"><info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
              "<bookmark:applications><bookmark:application name=\""
            + QByteArray(application.name) + "\" exec=\"&apos;" + programOf(application).toUtf8() + " %u&apos;\" modified=\"" + stamp
            + "\" count=\"1\"/></bookmark:applications></metadata></info></bookmark>\n";
    }
    xbel += "</xbel>\n";
    // Written to the path the reader itself holds, so the two cannot drift apart.
    writeFile(desktopRecents.file, xbel);
}

void DemoWorld::launchApplications()
{
    // Carried over from one application to the next, so the six windows form a cascade: the first
    // at 80,60, the second at 104,84, the last at 200,180. At 1100 x 700 the last one ends at
    // 1300,880, still inside a 1440 x 900 screen.
    int offset = 0;
    for (const DemoApp& app : runningApps) {
        SimDesktop::LaunchSpec spec;
        spec.bundleIdentifier = QString::fromUtf8(app.id);
        spec.localizedName = QString::fromUtf8(app.name);
        spec.bundleURL = QUrl::fromLocalFile(path(QStringLiteral("data/applications/%1.desktop").arg(QString::fromUtf8(app.id))));
        const auto pid = desktop.launchApp(spec);
        for (const char* title : app.windows) {
            SimDesktop::WindowSpec window;
            window.pid = pid;
            window.title = QString::fromUtf8(title);
            window.frame = RectF(80 + offset, 60 + offset, 1100, 700);
            offset += 24;
            desktop.createWindow(window);
        }
    }
}

ConfigurationLoadResult DemoWorld::fixture()
{
    const auto bookmarked = [](const QString& file, CustomItemData::Kind kind, const QString& name) {
        CustomItemData data;
        // A new random id for each item, unlike the tabs below. If makeBookmark() gives nothing,
        // the item stays in its row with empty bookmark data.
        data.id = QUuid::createUuid();
        data.bookmarkData = makeBookmark(file).value_or(QByteArray());
        data.displayName = name;
        data.kind = kind;
        return data;
    };
    const QString documents = path(QStringLiteral("home/Documents"));
    const QString applicationsFolder = path(QStringLiteral("data/applications"));

    auto folder = rowOf(TabRowType::folder);
    folder->folderPath = std::optional(documents);
    auto custom = rowOf(TabRowType::customItems);
    custom->items = std::vector {bookmarked(documents + QStringLiteral("/Quarterly report.txt"), CustomItemData::Kind::file, QStringLiteral("Quarterly report")),
        bookmarked(path(QStringLiteral("home/Projects")), CustomItemData::Kind::folder, QStringLiteral("Projects")),
        bookmarked(applicationsFolder + QStringLiteral("/org.example.Terminal.desktop"), CustomItemData::Kind::application, QStringLiteral("Terminal"))};
    auto launcher = rowOf(TabRowType::launcher);
    launcher->items = std::vector {bookmarked(applicationsFolder + QStringLiteral("/org.example.Calendar.desktop"), CustomItemData::Kind::application, {}),
        bookmarked(applicationsFolder + QStringLiteral("/org.example.Calculator.desktop"), CustomItemData::Kind::application, {}),
        bookmarked(applicationsFolder + QStringLiteral("/org.example.Editor.desktop"), CustomItemData::Kind::application, {})};

    // Fixed ids: the default tab symbols follow them, so every run draws the same pictures.
    const QUuid desktopTab(QStringLiteral("{00d5e7a1-0000-4000-8000-000000000001}"));
    const QUuid filesTab(QStringLiteral("{01f11e5a-0000-4000-8000-000000000002}"));
    const QUuid toolsTab(QStringLiteral("{0270015a-0000-4000-8000-000000000003}"));
    ConfigurationLoadResult::Loaded loaded;
    loaded.tabs.push_back(std::make_shared<PanelTab>(desktopTab, QStringLiteral("Desktop"), std::nullopt,
        std::vector {rowOf(TabRowType::applications), rowOf(TabRowType::windows), rowOf(TabRowType::clipboard), rowOf(TabRowType::dockItems)}));
    loaded.tabs.push_back(std::make_shared<PanelTab>(filesTab, QStringLiteral("Files"), std::nullopt,
        std::vector {folder, rowOf(TabRowType::shelf), custom, rowOf(TabRowType::recentItems), rowOf(TabRowType::recentApplications)}));
    loaded.tabs.push_back(std::make_shared<PanelTab>(toolsTab, QStringLiteral("Tools"), std::nullopt,
        std::vector {rowOf(TabRowType::plugins), rowOf(TabRowType::widgets), launcher}));
    loaded.preferences = std::make_unique<Preferences>();
    // Taken from the first tab, Desktop, so that is the one fillActiveTab() extends until another
    // is selected.
    loaded.preferences->activeTabID.set(loaded.tabs.front()->id);
    loaded.preferences->typeToSearch.set(true);
    return ConfigurationLoadResult {std::move(loaded)};
}

std::unique_ptr<OverlayPanel> DemoWorld::open()
{
    // The rows are reloaded and marked visible before the panel is built over them. The callbacks
    // below hold this and the inputs hold addresses of members, which is why the world has to stay
    // alive as long as the panel.
    rows->reload();
    rows->setOverlayVisible(true);
    OverlayController::Callbacks callbacks;
    callbacks.screenProvider = [this] { return screens.mainScreen(); };
    callbacks.onClose = [this] { record(QStringLiteral("close")); };
    // The return type is spelled out to hand over the world's own list; a deduced one would drop
    // the reference and return a copy.
    callbacks.searchApps = [this]() -> const std::vector<IndexedApp>& { return searchApps; };
    callbacks.onLaunchApp = [this](const QUrl& url) { record(QStringLiteral("launch %1").arg(url.toString())); };
    callbacks.openSettings = [this] { record(QStringLiteral("settings")); };
    OverlayView::Inputs inputs;
    inputs.previewService = &previews;
    inputs.loaders = TileLoaders::over(*clockwork, limiter, generator, thumbnailer);
    inputs.loaders.pictures = &pictures;
    return std::make_unique<OverlayPanel>(
        OverlayPanel::Services {*configuration, *rows, *clockwork, notifications, quickLook, screens, Localization()}, std::move(callbacks),
        std::move(inputs));
}

void DemoWorld::setScreenSize(double width, double height)
{
    Screen screen;
    screen.identifier = QStringLiteral("DP-1");
    screen.localizedName = QStringLiteral("Demo display");
    screen.frame = RectF(0, 0, width, height);
    screen.visibleFrame = RectF(0, 0, width, height - 30);
    screens.setScreens({screen});
}

void DemoWorld::fillActiveTab(int count)
{
    const TabRowType kinds[] = {TabRowType::folder, TabRowType::launcher, TabRowType::customItems, TabRowType::shelf};
    // index counts the rows added and cycles through the four kinds. The Desktop tab starts with 4
    // rows, so a count of 8 adds one of each kind, and 4 or less adds nothing. The size is read
    // anew each time because addRow() changes it; without an active tab the loop ends at once.
    for (std::size_t index = 0; configuration->activeTab() && static_cast<int>(configuration->activeTab()->rows.get().size()) < count; ++index)
        configuration->addRow(kinds[index % std::size(kinds)]);
}

void DemoWorld::settle()
{
    // Several rounds, as executor work may post events and events may schedule more work. With
    // virtual time each round handles events, moves the clock one second and runs what came due,
    // three seconds per call in all, so a longer timer needs more calls.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (manual) {
            manual->advance(Seconds(1));
            manual->runUntilIdle();
        }
    }
    // Handles the events that the last round's executor work posted.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside an event loop nothing else deletes what the panel let go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace lumenfly::demo
