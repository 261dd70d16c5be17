/*
 * Checks WorkspaceService on a simulated desktop: how it lists running applications, picks a
 * process's window, brings a process forward and opens files, bundles and desktop entries.
 * WorkspaceWorld sets up the desktop, then the private framework, the loader and last the service.
 * The tests launch applications and make windows, call the service and compare what the simulation
 * recorded: workspace activations, openings, front-process calls, posted event records and log
 * lines. These lists grow over the life of a world, so a test that acts twice has to expect the
 * earlier entries too.
 */
#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/SkyLight.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"
#include "services/SkyLightLoader.h"
#include "services/WorkspaceService.h"

#include "support/FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

using glassmith::SkyLight;
using Activation = SimWorkspace::ActivationRequest;
using Opening = SimWorkspace::ApplicationOpening;

struct FrontCall {
    ProcessSerialNumber process;
    std::uint32_t window = 0;
    std::uint32_t options = 0;
    bool operator==(const FrontCall&) const = default;
};

// Holds its own copy of the bytes, since the callback gets a bare pointer whose buffer is not
// known to last beyond the call.
struct PostedRecord {
    ProcessSerialNumber process;
    std::vector<std::uint8_t> bytes;
};

// A simulated desktop whose SkyLight framework, when there is one, records the private calls, and
// whose log lands in `logs`.
class WorkspaceWorld {
public:
    // The framework is registered before the loader and the service are built, so that it is there
    // whenever they look for it. With hasSkyLight false the library is not registered at all,
    // which stands for a system without it.
    explicit WorkspaceWorld(bool hasSkyLight = true, QStringList applicationsFolders = {})
    {
        if (hasSkyLight)
            installSkyLight();
        loader.emplace(context);
        service.emplace(context, *loader, std::move(applicationsFolders));
    }

    // One name gives the whole identity: Mail gets the identifier com.example.mail and the URL
    // /Applications/Mail.app, while the name keeps its case. Tests that need a part to be missing
    // call launchApp themselves.
    std::int32_t launch(const QString& name, ActivationPolicy policy = ActivationPolicy::regular)
    {
        return desktop.launchApp({QStringLiteral("com.example.") + name.toLower(), name, applications(name), policy});
    }

    std::uint32_t window(std::int32_t pid, std::int32_t layer = 0)
    {
        SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.layer = layer;
        return desktop.createWindow(spec);
    }

    static QUrl applications(const QString& name) { return QUrl::fromLocalFile(QStringLiteral("/Applications/") + name + QStringLiteral(".app")); }

    std::vector<Activation> activations() { return desktop.workspace().activationRequests(); }
    std::vector<Opening> openings() { return desktop.workspace().openedApplications(); }
    std::vector<LogRecord> logged(const char* format) const { return logs.withFormat(QString::fromUtf8(format)); }

    // Members are destroyed in reverse order, so the order here matters: the sink outlives its
    // scope, the desktop and executor outlive the context, and the service goes before the loader
    // and context it was built on.
    LogCaptureSink logs;
    ScopedLogSink scopedLogs {logs};
    ManualExecutor executor;
    SimDesktop desktop;
    glassmith::ModuleContext context {desktop.platform(), executor};
    std::vector<FrontCall> fronts;
    std::vector<PostedRecord> records;
    std::optional<SkyLightLoader> loader;
    std::optional<WorkspaceService> service;

private:
    void installSkyLight()
    {
        auto& libraries = desktop.privateLibraries();
        libraries.addLibrary(SkyLight::path);
        libraries.addSymbol(SkyLight::path, QStringLiteral("_SLPSSetFrontProcessWithOptions"),
            SkyLight::SetFrontProcessWithOptions([this](const ProcessSerialNumber* process, std::uint32_t window, std::uint32_t options) {
                fronts.push_back({*process, window, options});
                return 0;
            }));
        libraries.addSymbol(SkyLight::path, QStringLiteral("SLPSPostEventRecordTo"),
            SkyLight::PostEventRecordTo([this](const ProcessSerialNumber* process, const std::uint8_t* record) {
                // Reads 248 bytes from the pointer whatever length the service meant to send, so a
                // change of the record's size has to be made here and in the expected bytes.
                records.push_back({*process, std::vector<std::uint8_t>(record, record + 248)});
                return 0;
            }));
    }
};

// A bundle on disk whose Info.plist names the identifier.
QUrl writeBundle(const QTemporaryDir& folder, const QString& name, const QString& identifier)
{
    const QString path = QDir(folder.path()).filePath(name);
    writeFile(path + QStringLiteral("/Contents/Info.plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
            + identifier.toUtf8() + "</string></dict></plist>\n");
    return QUrl::fromLocalFile(path);
}

} // namespace

namespace lumenfly {

// Found by argument-dependent lookup, so they live with the types.
void PrintTo(const SimWorkspace::ActivationRequest& activation, std::ostream* out)
{
    *out << "activate " << activation.pid << (activation.options.activateAllWindows ? " all windows" : "");
}

void PrintTo(const SimWorkspace::ApplicationOpening& opening, std::ostream* out)
{
    *out << "open " << opening.applicationURL.toString().toStdString() << (opening.activates ? " activating" : "");
}

} // namespace lumenfly

// Both lists keep the launch order. runningApps holds the accessory and prohibited processes too,
// regularApps leaves them out. A process without a name is listed as Unknown, while a missing
// identifier or URL stays absent.
TEST(WorkspaceServiceTest, ListsEveryApplicationAndTheRegularOnesApart)
{
    WorkspaceWorld world;
    const auto mail = world.launch(QStringLiteral("Mail"));
    const auto helper = world.desktop.launchApp({QStringLiteral("com.example.helper"), std::nullopt, std::nullopt, ActivationPolicy::accessory});
    const auto daemon = world.desktop.launchApp({std::nullopt, QStringLiteral("daemon"), std::nullopt, ActivationPolicy::prohibited});
    const auto nameless = world.desktop.launchApp({QStringLiteral("com.example.nameless"), std::nullopt, WorkspaceWorld::applications("Nameless")});
    world.desktop.activateApp(mail);

    const RunningAppInfo mailInfo {mail, QStringLiteral("com.example.mail"), QStringLiteral("Mail"), WorkspaceWorld::applications("Mail"), true};
    const RunningAppInfo namelessInfo {nameless, QStringLiteral("com.example.nameless"), QStringLiteral("Unknown"), WorkspaceWorld::applications("Nameless"), false};
    EXPECT_EQ(world.service->runningApps(),
        (std::vector<RunningAppInfo> {mailInfo, {helper, QStringLiteral("com.example.helper"), QStringLiteral("Unknown"), std::nullopt, false},
            {daemon, std::nullopt, QStringLiteral("daemon"), std::nullopt, false}, namelessInfo}));
    EXPECT_EQ(world.service->regularApps(), (std::vector<RunningAppInfo> {mailInfo, namelessInfo}));
}

// Changes one field at a time and asks for a different value and a different hash. C++ allows
// unequal values to share a hash; the test is stricter, so a field left out of the hash shows up
// as a failure here.
TEST(WorkspaceServiceTest, EqualityAndHashingTellEveryFieldApart)
{
    const RunningAppInfo base {7, QStringLiteral("com.example.mail"), QStringLiteral("Mail"), QUrl::fromLocalFile("/Applications/Mail.app"), false};
    const std::hash<RunningAppInfo> hash;
    EXPECT_EQ(hash(base), hash(RunningAppInfo(base)));

    const std::pair<const char*, std::function<void(RunningAppInfo&)>> changes[] = {
        {"pid", [](RunningAppInfo& info) { info.pid = 8; }},
        {"identifier", [](RunningAppInfo& info) { info.bundleID = QStringLiteral("com.example.post"); }},
        {"identifier absent", [](RunningAppInfo& info) { info.bundleID.reset(); }},
        {"name", [](RunningAppInfo& info) { info.localizedName = QStringLiteral("Post"); }},
        {"URL", [](RunningAppInfo& info) { info.bundleURL = QUrl::fromLocalFile("/Applications/Post.app"); }},
        {"URL absent", [](RunningAppInfo& info) { info.bundleURL.reset(); }},
        {"active", [](RunningAppInfo& info) { info.isActive = true; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        RunningAppInfo changed = base;
        change(changed);
        EXPECT_NE(changed, base);
        EXPECT_NE(hash(changed), hash(base));
    }

    // An absent value is not an empty one, neither for equality nor for the hash.
    RunningAppInfo empty = base;
    // These assignments leave the optionals holding a value, an empty one, whereas reset below
    // leaves them without any.
    empty.bundleID = QString();
    empty.bundleURL = QUrl();
    RunningAppInfo absent = base;
    absent.bundleID.reset();
    absent.bundleURL.reset();
    EXPECT_NE(empty, absent);
    EXPECT_NE(hash(empty), hash(absent));
}

// The service goes through the window list from front to back and takes the first window of the
// process on the normal layer that is on screen. If there is none, the first such window off
// screen is answered, and with no candidate or no list the answer is absent.
TEST(WorkspaceServiceTest, FirstWindowIsTheFirstNormalOneOnScreenElseOffScreen)
{
    struct WindowCase {
        const char* name;
        // Makes the windows of the process and answers the one expected.
        std::function<std::optional<std::uint32_t>(WorkspaceWorld&, std::int32_t pid)> arrange;
    };
    const WindowCase cases[] = {
        {"no window", [](WorkspaceWorld&, std::int32_t) { return std::nullopt; }},
        {"only a menu-bar item", [](WorkspaceWorld& world, std::int32_t pid) {
             world.window(pid, 25);
             return std::nullopt;
         }},
        {"the front one, past other layers and processes", [](WorkspaceWorld& world, std::int32_t pid) {
             world.window(pid);
             // Behind two later windows, one on layer 3 and one of another process, yet the
             // answer, as neither of those qualifies. The window made before it lies further back.
             const auto front = world.window(pid);
             world.window(pid, 3);
             world.window(world.launch(QStringLiteral("Other")));
             return std::optional(front);
         }},
        {"on screen before an off-screen one in front of it", [](WorkspaceWorld& world, std::int32_t pid) {
             const auto shown = world.window(pid);
             // This one is newer and would come first in the list, but it is minimised, so the
             // older window still on screen wins.
             world.desktop.minimize(world.window(pid));
             return std::optional(shown);
         }},
        {"only off-screen windows: the first of those", [](WorkspaceWorld& world, std::int32_t pid) {
             const auto back = world.window(pid);
             const auto front = world.window(pid);
             world.desktop.minimize(back);
             world.desktop.minimize(front);
             return std::optional(front);
         }},
        {"a layer of another type counts as normal", [](WorkspaceWorld& world, std::int32_t pid) {
             const auto untyped = world.window(pid, 8);
             // The layer was 8, which would rule the window out. As text it does not read as a
             // number and counts as normal, so the window qualifies.
             world.desktop.windows().editWindowInfo(untyped, [](PValue::Dictionary& entry) { entry[WindowInfoKey::layer] = "8"; });
             return std::optional(untyped);
         }},
        {"a missing layer counts as normal", [](WorkspaceWorld& world, std::int32_t pid) {
             const auto missing = world.window(pid, 8);
             world.desktop.windows().editWindowInfo(missing, [](PValue::Dictionary& entry) { entry.erase(WindowInfoKey::layer); });
             return std::optional(missing);
         }},
        {"an entry whose owner or number does not read is passed over", [](WorkspaceWorld& world, std::int32_t pid) {
             const auto wanted = world.window(pid);
             const auto badOwner = world.window(pid);
             // The right pid, but as text: it does not read as a number, so the entry is not taken
             // for this process. This window and the next are in front of the wanted one and would
             // win if they were not passed over.
             world.desktop.windows().editWindowInfo(badOwner, [pid](PValue::Dictionary& entry) { entry[WindowInfoKey::ownerPID] = QString::number(pid); });
             const auto badNumber = world.window(pid);
             world.desktop.windows().editWindowInfo(badNumber, [](PValue::Dictionary& entry) { entry[WindowInfoKey::number] = -1; });
             return std::optional(wanted);
         }},
        {"no window list", [](WorkspaceWorld& world, std::int32_t pid) {
             world.window(pid);
             world.desktop.windows().setWindowListAvailable(false);
             return std::nullopt;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        const auto expected = c.arrange(world, pid);
        EXPECT_EQ(world.service->firstWindowID(pid), expected);
    }
}

// Bringing a process forward takes a front-process call for its first window, two event records
// sent to the process, a workspace activation with all windows and an opening of its bundle. Each
// kind lands in its own list, so the test fixes the order within a kind but not between kinds.
TEST(WorkspaceServiceTest, ActivateMakesTheFirstWindowKeyThenActivatesAndReopens)
{
    WorkspaceWorld world;
    const auto pid = world.launch(QStringLiteral("Mail"));
    const auto window = world.window(pid);
    // A number whose four bytes all differ shows their order in the record.
    world.desktop.windows().editWindowInfo(window, [](PValue::Dictionary& entry) { entry[WindowInfoKey::number] = 0x0A0B0C0D; });

    world.service->activate(pid);

    const ProcessSerialNumber process = world.desktop.windows().getProcessForPID(pid).second;
    EXPECT_EQ(world.fronts, (std::vector<FrontCall> {{process, 0x0A0B0C0D, 0x200}}));
    std::vector<std::uint8_t> expected(248, 0);
    expected[0x04] = 0xF8;
    for (int offset = 0x20; offset <= 0x2F; ++offset)
        expected[offset] = 0xFF;
    expected[0x3A] = 0x10;
    // The window number with its lowest byte first: 0x0A0B0C0D becomes 0D 0C 0B 0A at 0x3C to
    // 0x3F.
    expected[0x3C] = 0x0D;
    expected[0x3D] = 0x0C;
    expected[0x3E] = 0x0B;
    expected[0x3F] = 0x0A;
    ASSERT_EQ(world.records.size(), 2u);
    for (std::size_t post = 0; post < 2; ++post) {
        SCOPED_TRACE(post);
        // The two records differ in this byte alone: 1 in the first, 2 in the second.
        expected[0x08] = std::uint8_t(post + 1);
        EXPECT_EQ(world.records[post].process, process);
        EXPECT_EQ(world.records[post].bytes, expected);
    }
    EXPECT_EQ(world.activations(), (std::vector<Activation> {{pid, {.activateAllWindows = true}}}));
    EXPECT_EQ(world.openings(), (std::vector<Opening> {{WorkspaceWorld::applications("Mail"), true}}));
    EXPECT_TRUE(world.logs.records().empty());
}

// A missing window or a missing framework costs just the front-process call and the event records;
// the workspace activation and the opening of the bundle still happen. The second half takes away
// the application itself, and then the bundle.
TEST(WorkspaceServiceTest, ActivateSkipsOnlyThePrivateStepsItCannotTake)
{
    struct SkipCase {
        const char* name;
        bool hasSkyLight;
        // Gives the process its windows, if any.
        std::function<void(WorkspaceWorld&, std::int32_t pid)> arrange;
    };
    const SkipCase cases[] = {
        {"no normal window", true, [](WorkspaceWorld& world, std::int32_t pid) { world.window(pid, 25); }},
        {"no private framework", false, [](WorkspaceWorld& world, std::int32_t pid) { world.window(pid); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceWorld world(c.hasSkyLight);
        const auto pid = world.launch(QStringLiteral("Mail"));
        c.arrange(world, pid);

        world.service->activate(pid);

        EXPECT_TRUE(world.fronts.empty());
        EXPECT_TRUE(world.records.empty());
        EXPECT_EQ(world.activations(), (std::vector<Activation> {{pid, {.activateAllWindows = true}}}));
        EXPECT_EQ(world.openings(), (std::vector<Opening> {{WorkspaceWorld::applications("Mail"), true}}));
    }

    // A process the window server still lists but that has quit: no serial number, no application.
    WorkspaceWorld world;
    const auto window = world.window(world.launch(QStringLiteral("Mail")));
    // The window list now gives the process 4242 a window, so the search for one succeeds; it is
    // the serial number and the application that cannot be found for that pid.
    world.desktop.windows().editWindowInfo(window, [](PValue::Dictionary& entry) { entry[WindowInfoKey::ownerPID] = 4242; });
    world.service->activate(4242);
    EXPECT_TRUE(world.fronts.empty());
    EXPECT_TRUE(world.records.empty());
    EXPECT_TRUE(world.activations().empty());
    EXPECT_TRUE(world.openings().empty());

    // Without a bundle there is nothing to reopen.
    const auto bundleless = world.desktop.launchApp({QStringLiteral("com.example.tool"), QStringLiteral("Tool"), std::nullopt});
    world.service->activate(bundleless);
    EXPECT_EQ(world.activations(), (std::vector<Activation> {{bundleless, {.activateAllWindows = true}}}));
    EXPECT_TRUE(world.openings().empty());
}

// openAttempts counts tries to open a private library, the failed ones as well. The first activate
// adds one for the event record call, and that result, though a failure, is kept, so the next two
// add none.
TEST(WorkspaceServiceTest, TheEventRecordCallIsLookedUpOnceOnFirstUse)
{
    WorkspaceWorld world(false);
    const auto pid = world.launch(QStringLiteral("Mail"));
    world.window(pid);
    const int opensAtStart = world.desktop.privateLibraries().openAttempts();

    world.service->activate(pid);
    const int opensAfterFirst = world.desktop.privateLibraries().openAttempts();
    world.service->activate(pid);
    world.service->activate(pid);

    EXPECT_EQ(opensAfterFirst, opensAtStart + 1) << "the missing framework is tried once more, when first needed";
    EXPECT_EQ(world.desktop.privateLibraries().openAttempts(), opensAfterFirst);
    EXPECT_EQ(world.activations().size(), 3u);
}

// The last extension decides, whatever its letter case: app and desktop go to the workspace as
// applications, the rest as plain URLs. The path is tidied before it is passed on, with dot
// segments and a trailing slash removed and the letter case kept.
TEST(WorkspaceServiceTest, OpenTellsApplicationsByTheirLowerCasedExtension)
{
    struct OpenCase {
        const char* path;
        bool isApplication;
        // Where the URL goes, standardised.
        const char* standardized;
    };
    // For /Volumes/Disk/./Tools/../Notes.app the single dot goes, Tools and the two dots cancel
    // out, and /Volumes/Disk/Notes.app is left. Notes.app.zip ends in zip and so is a file, and
    // apps has no extension.
    const OpenCase cases[] = {
        {"/Volumes/Disk/Notes.app", true, "/Volumes/Disk/Notes.app"},
        {"/Volumes/Disk/Notes.APP", true, "/Volumes/Disk/Notes.APP"},
        {"/Volumes/Disk/Notes.App/", true, "/Volumes/Disk/Notes.App"},
        {"/Volumes/Disk/./Tools/../Notes.app", true, "/Volumes/Disk/Notes.app"},
        {"/home/user/report.pdf", false, "/home/user/report.pdf"},
        {"/home/user/./docs/../report.pdf", false, "/home/user/report.pdf"},
        {"/home/user/apps", false, "/home/user/apps"},
        {"/home/user/Notes.app.zip", false, "/home/user/Notes.app.zip"},
        {"/usr/share/applications/org.example.Notes.desktop", true, "/usr/share/applications/org.example.Notes.desktop"},
        {"/usr/share/applications/./kde4/../Notes.DESKTOP", true, "/usr/share/applications/Notes.DESKTOP"},
        {"/home/user/notes.desktop.txt", false, "/home/user/notes.desktop.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WorkspaceWorld world;
        world.service->open(QUrl::fromLocalFile(QString::fromUtf8(c.path)));
        const QUrl standardized = QUrl::fromLocalFile(QString::fromUtf8(c.standardized));
        if (c.isApplication) {
            EXPECT_EQ(world.openings(), (std::vector<Opening> {{standardized, true}}));
            EXPECT_TRUE(world.desktop.workspace().openedURLs().empty());
        } else {
            EXPECT_EQ(world.desktop.workspace().openedURLs(), std::vector<QUrl> {standardized});
            EXPECT_TRUE(world.openings().empty());
        }
    }
}

// To open a bundle, the service looks for a running process with the identifier from its
// Info.plist. If there is one, the first of them is activated, wherever its own bundle lies;
// otherwise the bundle itself is opened.
TEST(WorkspaceServiceTest, OpenActivatesTheFirstRunningCopyInsteadOfLaunchingAnother)
{
    QTemporaryDir folder;
    const QUrl opened = writeBundle(folder, QStringLiteral("Notes.APP"), QStringLiteral("com.example.notes"));
    WorkspaceWorld world;
    // Launched first, so that the match has to rest on the identifier and not on being the first
    // process.
    world.launch(QStringLiteral("Mail"));
    // Two copies of the same application, both elsewhere than the bundle opened.
    const auto first = world.desktop.launchApp({QStringLiteral("com.example.notes"), QStringLiteral("Notes"), WorkspaceWorld::applications("Notes")});
    const auto firstWindow = world.window(first);
    const auto second = world.desktop.launchApp({QStringLiteral("com.example.notes"), QStringLiteral("Notes"), WorkspaceWorld::applications("Notes 2")});
    world.window(second);

    world.service->open(opened);

    EXPECT_EQ(world.activations(), (std::vector<Activation> {{first, {.activateAllWindows = true}}}));
    ASSERT_EQ(world.fronts.size(), 1u);
    EXPECT_EQ(world.fronts[0].window, firstWindow);
    EXPECT_EQ(world.records.size(), 2u);
    EXPECT_EQ(world.openings(), (std::vector<Opening> {{WorkspaceWorld::applications("Notes"), true}})) << "only the running copy's bundle";

    // Once it quits, and for a bundle without identifier, the bundle itself is opened.
    world.desktop.quitApp(first);
    world.desktop.quitApp(second);
    // A folder without Info.plist: there is no identifier to look for, so no process can match.
    const QUrl anonymous = QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("Anonymous.app")));
    QDir().mkpath(anonymous.toLocalFile());
    world.service->open(opened);
    world.service->open(anonymous);
    EXPECT_EQ(world.openings(), (std::vector<Opening> {{WorkspaceWorld::applications("Notes"), true}, {opened, true}, {anonymous, true}}));
    EXPECT_EQ(world.activations().size(), 1u);
}

// The id of a desktop entry is its path below an applications folder with each slash turned into a
// dash: kde4/konsole.desktop gives kde4-konsole.desktop. An entry outside the folders goes by its
// file name. The service compares the id with the identifiers of the running applications.
TEST(WorkspaceServiceTest, ADesktopEntryActivatesTheApplicationOfItsDesktopFileId)
{
    const QStringList folders {QStringLiteral("/home/user/.local/share/applications"), QStringLiteral("/usr/share/applications")};
    struct EntryCase {
        const char* path;
        const char* identifier;
    };
    // The third path is tidied first, to vendor/tools/editor.desktop, and gives
    // vendor-tools-editor.desktop. The last folder merely begins with the same letters as an
    // applications folder; nothing in it lies below that folder, so the bare file name is the id.
    const EntryCase cases[] = {
        {"/usr/share/applications/org.gnome.Nautilus.desktop", "org.gnome.Nautilus.desktop"},
        {"/usr/share/applications/kde4/konsole.desktop", "kde4-konsole.desktop"},
        {"/home/user/.local/share/applications/./vendor/tools/../tools/editor.desktop", "vendor-tools-editor.desktop"},
        {"/home/user/Desktop/org.example.Notes.DESKTOP", "org.example.Notes.DESKTOP"},
        {"/usr/share/applications-extra/kde4/konsole.desktop", "konsole.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WorkspaceWorld world(true, folders);
        const QUrl opened = QUrl::fromLocalFile(QString::fromUtf8(c.path));
        // Known by the file name alone, which inside a folder is not the id.
        if (const QString fileName = QFileInfo(opened.path()).fileName(); fileName != QString::fromUtf8(c.identifier))
            world.desktop.launchApp({fileName, QStringLiteral("Decoy"), std::nullopt});
        // Launched after the decoy, so a search by file name would come upon the decoy first and
        // activate it.
        const auto running = world.desktop.launchApp({QString::fromUtf8(c.identifier), QStringLiteral("Running"), std::nullopt});

        world.service->open(opened);
        world.desktop.quitApp(running);
        world.service->open(opened);

        EXPECT_EQ(world.activations(), (std::vector<Activation> {{running, {.activateAllWindows = true}}}));
        // The first open adds nothing here, as the running copy has no bundle URL to reopen; the
        // one opening is the launch, with the path tidied.
        EXPECT_EQ(world.openings(), (std::vector<Opening> {{QUrl::fromLocalFile(QDir::cleanPath(opened.toLocalFile())), true}}))
            << "launched only once no copy runs";
    }
}

// The three calls fail in the simulated workspace and none reports it to its caller: the failure
// ends in the log. Launches and the reopening by activate use different messages, which is why
// they are fetched by two format strings.
TEST(WorkspaceServiceTest, LaunchFailuresAreOnlyLoggedWithTheirTexts)
{
    WorkspaceWorld world;
    world.desktop.workspace().setOpenApplicationError(QStringLiteral("The application can’t be opened."));
    const auto mail = world.launch(QStringLiteral("Mail"));
    const QUrl given = QUrl::fromLocalFile(QStringLiteral("/Volumes/Disk/./Chess.app"));

    world.service->launchApplication(given);
    world.service->open(given);
    world.service->activate(mail);

    EXPECT_EQ(world.openings(), (std::vector<Opening> {{given, true}, {QUrl::fromLocalFile(QStringLiteral("/Volumes/Disk/Chess.app")), true},
                                    {WorkspaceWorld::applications("Mail"), true}}))
        << "launching takes the URL as given, opening standardises it";
    const auto launches = world.logged("openApplication failed for %{public}s: %{public}s");
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].text, QStringLiteral("openApplication failed for /Volumes/Disk/./Chess.app: The application can’t be opened."));
    EXPECT_EQ(launches[1].text, QStringLiteral("openApplication failed for /Volumes/Disk/Chess.app: The application can’t be opened."));
    const auto fallbacks = world.logged("NSWorkspace.openApplication fallback failed for pid %d: %{public}s");
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(fallbacks[0].text, QStringLiteral("NSWorkspace.openApplication fallback failed for pid %1: The application can’t be opened.").arg(mail));
    for (const auto& record : world.logs.records()) {
        EXPECT_EQ(record.category, QStringLiteral("providers"));
        EXPECT_EQ(record.type, LogType::error);
        EXPECT_EQ(record.redactedText, record.text) << "every argument is public";
    }
    EXPECT_EQ(world.logs.records().size(), 3u);
}

// The rows show an application's icon and reveal its entry, while activation never reopens it.
TEST(WorkspaceServiceTest, AnApplicationKnownByItsDesktopFileIdIsListedWithItsEntry)
{
    // The entry is a real file in a temporary folder, because the service looks on the disk for
    // it: the id kde4-konsole.desktop has to lead back to kde4/konsole.desktop.
    QTemporaryDir folder;
    const QString applications = folder.filePath(QStringLiteral("applications"));
    ASSERT_TRUE(QDir().mkpath(applications + QStringLiteral("/kde4")));
    const QString entry = applications + QStringLiteral("/kde4/konsole.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n");
    file.close();
    WorkspaceWorld world(true, {applications});
    const auto konsole = world.desktop.launchApp({QStringLiteral("kde4-konsole.desktop"), QStringLiteral("Konsole"), std::nullopt});
    // The id has the form of an entry but no file goes with it, so the URL stays absent; the next
    // one has no desktop suffix at all.
    const auto unknown = world.desktop.launchApp({QStringLiteral("gone.desktop"), QStringLiteral("Gone"), std::nullopt});
    const auto plain = world.desktop.launchApp({QStringLiteral("org.example.plain"), QStringLiteral("Plain"), std::nullopt});

    std::map<std::int32_t, std::optional<QUrl>> urls;
    for (const auto& info : world.service->regularApps())
        urls[info.pid] = info.bundleURL;
    EXPECT_EQ(urls[konsole], QUrl::fromLocalFile(entry));
    EXPECT_EQ(urls[unknown], std::nullopt);
    EXPECT_EQ(urls[plain], std::nullopt);

    // The listing gives this application a URL, but it is that of its entry and not of a bundle,
    // so activate does not open it as it does for Mail elsewhere in these tests.
    world.service->activate(konsole);
    EXPECT_TRUE(world.openings().empty()) << "a running application is not started again";
}

// Every listing of the running applications asks where their entries are: the answers come from
// memory until the watch of the applications folders tells of a change below them, and are looked
// up each time where the folders cannot be watched.
TEST(WorkspaceServiceTest, WhereAnEntryIsIsLookedUpAgainOnlyOnceSomethingChangesBelowTheFolders)
{
    // Both passes make the same change on disk; they differ in when the listing shows it, after
    // the event where the folders are watched and at once where they are not.
    for (const bool isWatched : {true, false}) {
        SCOPED_TRACE(isWatched ? "watched" : "not watched");
        QTemporaryDir folder;
        const QString applications = folder.filePath(QStringLiteral("applications"));
        ASSERT_TRUE(QDir().mkpath(applications));
        const QString konsole = applications + QStringLiteral("/konsole.desktop");
        const QString later = applications + QStringLiteral("/later.desktop");
        writeFile(konsole, "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n");
        WorkspaceWorld world(true, {applications});
        // The setting has to be made before the service is built for it to count, so the one made
        // with the world is replaced.
        world.desktop.fileWatcher().setTreesWatchable(isWatched);
        world.service.emplace(world.context, *world.loader, QStringList {applications});
        const auto konsolePid = world.desktop.launchApp({QStringLiteral("konsole.desktop"), QStringLiteral("Konsole"), std::nullopt});
        const auto laterPid = world.desktop.launchApp({QStringLiteral("later.desktop"), QStringLiteral("Later"), std::nullopt});
        const auto entries = [&] {
            std::map<std::int32_t, std::optional<QUrl>> urls;
            for (const auto& info : world.service->regularApps())
                urls[info.pid] = info.bundleURL;
            return std::pair(urls[konsolePid], urls[laterPid]);
        };
        using Entries = std::pair<std::optional<QUrl>, std::optional<QUrl>>;
        // One entry goes and one comes, so a remembered place and a remembered absence both have
        // to be given up.
        const Entries before {QUrl::fromLocalFile(konsole), std::nullopt};
        const Entries after {std::nullopt, QUrl::fromLocalFile(later)};

        EXPECT_EQ(entries(), before);
        ASSERT_TRUE(QFile::remove(konsole));
        writeFile(later, "[Desktop Entry]\nType=Application\nName=Later\nExec=later\n");
        EXPECT_EQ(entries(), isWatched ? before : after) << "not looked up again before the watch tells of the change";
        // The simulated watcher is told of the change by hand, so a watched folder's change on
        // disk stays unknown until the event is delivered here. In the pass without a watch the
        // answer was already right and stays so.
        world.desktop.fileWatcher().deliverTreeEvents({{applications, false}});
        EXPECT_EQ(entries(), after);
    }
}
