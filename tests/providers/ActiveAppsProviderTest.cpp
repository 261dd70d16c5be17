/*
 * Checks how running applications become tiles and how actions on a tile get back to the
 * application. Apart from the icon test and the last one, the tests give ActiveAppsProvider a
 * RecordingWorkspace, whose list of regular applications they fill and whose records of calls they
 * read; some add a Recency, whose map says when a process was last active. refresh() takes in
 * changes to either, items() then holds the tiles, and a tile carries its process number as text
 * for later actions. The last test uses the workspace service on a simulated desktop instead.
 */
#include "RecordingWorkspace.h"

#include "Glassmith/ModuleContext.h"
#include "platform/sim/SimDesktop.h"
#include "providers/apps/ActiveAppsProvider.h"
#include "runtime/ManualExecutor.h"
#include "services/SkyLightLoader.h"
#include "services/WorkspaceService.h"

#include "support/Printers.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace lumenfly;
using lumenfly::test::RecordingWorkspace;

namespace {

using namespace std::chrono_literals;

const WallTime startUp = WallTime(std::chrono::seconds(1'800'000'000));

// The bundle identifier is built from the name, so applications named alike in the same case would
// share one and merge into one tile. Mail and mail get different identifiers and stay two.
RunningAppInfo app(std::int32_t pid, const QString& name, std::optional<QUrl> bundleURL = std::nullopt)
{
    RunningAppInfo made;
    made.pid = pid;
    made.localizedName = name;
    made.bundleID = QStringLiteral("com.example.") + name;
    made.bundleURL = std::move(bundleURL);
    return made;
}

std::vector<QString> idsOf(const std::vector<RowItem>& items)
{
    std::vector<QString> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

// The identifier stays app-1 whatever the user data holds, so an action that fell back on the
// identifier would show.
RowItem tileWithUserData(std::optional<QString> userData)
{
    RowItem item;
    item.id = QStringLiteral("app-1");
    item.userData = std::move(userData);
    return item;
}

// The coordinator's record of activations, which the test fills.
struct Recency {
    std::map<std::int32_t, WallTime> lastActive;

    ActiveAppsProvider::RecencyProvider provider()
    {
        // The function reads the map at each call, so a change to lastActive counts at the next
        // refresh. It holds a pointer to this object, which therefore has to outlive the provider.
        return [this](std::int32_t pid) -> std::optional<WallTime> {
            const auto found = lastActive.find(pid);
            return found == lastActive.end() ? std::nullopt : std::optional(found->second);
        };
    }
};

TEST(ActiveAppsProviderTest, OrdersByLastActivationThenByNameIgnoringCase)
{
    // A user's locale: the C locale compares code units, which would hide the collation rules.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // The default locale is shared by the whole process, so it is put back however the test ends.
    // previous is declared before the guard and is thus still alive when the guard runs.
    const auto restore = qScopeGuard([&previous] { QLocale::setDefault(previous); });
    RecordingWorkspace workspace;
    Recency recency;
    workspace.regular = {
        app(1, QStringLiteral("Mail")),
        app(2, QStringLiteral("calendar")),
        app(3, QStringLiteral("Zed")),
        app(4, QStringLiteral("Notes")),
        app(5, QStringLiteral("mail")),
        app(6, QStringLiteral("App 2")),
        app(7, QStringLiteral("App 10")),
        app(8, QStringLiteral("Xcode")),
        app(9, QStringLiteral("Yak")),
    };
    // The five applications without an entry come after the four with one, whatever their names:
    // App 10, though first by name, stands behind Yak.
    recency.lastActive = {{3, startUp + 20s}, {4, startUp + 10s}, {8, startUp + 5s}, {9, startUp + 5s}};
    ActiveAppsProvider provider(workspace, recency.provider());
    provider.refresh();

    // Zed was active last whatever its name; Xcode and Yak, active at the same moment, go by name;
    // names alike but for case keep the workspace's order; names compare as text, not as numbers.
    EXPECT_EQ(idsOf(provider.items()), (std::vector<QString> {QStringLiteral("app-3"), QStringLiteral("app-4"), QStringLiteral("app-8"),
                                           QStringLiteral("app-9"), QStringLiteral("app-7"), QStringLiteral("app-6"),
                                           QStringLiteral("app-2"), QStringLiteral("app-1"), QStringLiteral("app-5")}));

    const RowItem& zed = provider.items().front();
    EXPECT_EQ(zed.title, QStringLiteral("Zed"));
    EXPECT_EQ(zed.subtitle, std::optional(QStringLiteral("com.example.Zed")));
    EXPECT_EQ(zed.userData, std::optional(QStringLiteral("3")));
    EXPECT_EQ(zed.iconName, std::nullopt);
    EXPECT_EQ(zed.preview, std::nullopt);
    EXPECT_FALSE(zed.removable);
    // Zed was made without a bundle URL, and openInFinder is offered all the same; whether there
    // is something to reveal is found out when the action runs.
    EXPECT_EQ(provider.itemActions(zed), (std::vector {RowAction::openInFinder, RowAction::quitApp}));
}

TEST(ActiveAppsProviderTest, ProcessesThatShareABundleIdentifierAreOneTile)
{
    RecordingWorkspace workspace;
    Recency recency;
    const auto copy = [](std::int32_t pid, const char* bundleID) {
        auto made = app(pid, QStringLiteral("XTerm"));
        made.bundleID = bundleID ? std::optional(QString::fromUtf8(bundleID)) : std::nullopt;
        return made;
    };
    // In the order the processes started: three copies of one terminal around another application,
    // and two processes that tell nothing of what they are.
    workspace.regular = {copy(10, "XTerm"), app(11, QStringLiteral("Notes")), copy(12, "XTerm"), copy(13, "XTerm"),
        copy(14, nullptr), copy(15, nullptr)};
    // The last copy was used after Notes: the terminal is as recent as it.
    recency.lastActive = {{10, startUp + 1s}, {11, startUp + 5s}, {13, startUp + 9s}};
    // Of the three copies just the second, 12, has a picture, so the tile shows it only if the
    // copies behind the first are asked too.
    QImage drawn(16, 16, QImage::Format_ARGB32);
    drawn.fill(Qt::darkCyan);
    workspace.icons = {{12, drawn}};
    ActiveAppsProvider provider(workspace, recency.provider());
    provider.refresh();

    // The tile is named after its first process, 10, but ranks by the latest activation among its
    // copies: 9 s from process 13 beats the 5 s of Notes. Processes 14 and 15 have no bundle
    // identifier; a missing one does not match another missing one, so they stay apart.
    EXPECT_EQ(idsOf(provider.items()), (std::vector<QString> {QStringLiteral("app-10"), QStringLiteral("app-11"), QStringLiteral("app-14"),
                                           QStringLiteral("app-15")}));
    // Without an entry, the picture any of its processes shows.
    EXPECT_EQ(provider.items().front().iconImage, std::optional(drawn));
    EXPECT_EQ(provider.items()[1].iconImage, std::nullopt);

    // The workspace acts on the whole application through the first copy.
    provider.activate(provider.items().front());
    provider.perform(RowAction::quitApp, provider.items().front());
    EXPECT_EQ(workspace.activated, std::vector {10});
    EXPECT_EQ(workspace.terminated, std::vector {10});

    // When the first copy has gone, the next one stands for it.
    workspace.regular.erase(workspace.regular.begin());
    // Process 12 has no recorded activation of its own. Its tile is still in front of Notes
    // because 13, in the same group, keeps the 9 s.
    provider.refresh();
    EXPECT_EQ(idsOf(provider.items()).front(), QStringLiteral("app-12"));
}

TEST(ActiveAppsProviderTest, ActsOnlyOnAProcessReadBackWhole)
{
    struct Case {
        std::optional<QString> userData;
        std::optional<std::int32_t> pid;
    };
    // The text has to be a whole decimal number that fits 32 signed bits: one sign and leading
    // zeros pass, while spaces, trailing letters, digits outside ASCII and out-of-range values do
    // not. 2147483647 is the largest accepted, one more is refused. The smallest is written as a
    // subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {QStringLiteral("123"), 123},
        {QStringLiteral("+123"), 123},
        {QStringLiteral("-7"), -7},
        {QStringLiteral("0042"), 42},
        {QStringLiteral("2147483647"), 2147483647},
        {QStringLiteral("-2147483648"), -2147483647 - 1},
        {QStringLiteral("2147483648"), std::nullopt},
        {QStringLiteral("-2147483649"), std::nullopt},
        {QStringLiteral("99999999999999999999"), std::nullopt},
        {QStringLiteral("12a"), std::nullopt},
        {QStringLiteral(" 12"), std::nullopt},
        {QStringLiteral("12 "), std::nullopt},
        {QStringLiteral("+-1"), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("\u0661\u0662"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.userData.value_or(QStringLiteral("(none)")).toStdString());
        RecordingWorkspace workspace;
        // Revealing needs the process among the running ones, as its bundle URL comes from there.
        // Listing it here lets all three actions be checked at once.
        if (testCase.pid)
            workspace.regular = {app(*testCase.pid, QStringLiteral("Editor"), QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/editor.desktop")))};
        // No refresh happens here: the provider acts on the tile it is handed, not on a list of
        // its own. The empty second argument leaves it without a record of activations.
        ActiveAppsProvider provider(workspace, {});
        const RowItem tile = tileWithUserData(testCase.userData);

        provider.activate(tile);
        provider.perform(RowAction::quitApp, tile);
        provider.perform(RowAction::openInFinder, tile);

        const auto expected = testCase.pid ? std::vector {*testCase.pid} : std::vector<std::int32_t> {};
        EXPECT_EQ(workspace.activated, expected);
        EXPECT_EQ(workspace.terminated, expected);
        EXPECT_EQ(workspace.revealed.size(), expected.size());
    }
}

TEST(ActiveAppsProviderTest, RevealsTheDesktopEntryOfAnApplicationStillRunning)
{
    const QUrl editorEntry = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/editor.desktop"));
    RecordingWorkspace workspace;
    workspace.regular = {app(10, QStringLiteral("Editor"), editorEntry), app(11, QStringLiteral("Script")),
        app(12, QStringLiteral("Viewer"), QUrl::fromLocalFile(QStringLiteral("/opt/viewer.desktop")))};
    ActiveAppsProvider provider(workspace, {});
    provider.refresh();
    const auto tiles = provider.items();
    ASSERT_EQ(tiles.size(), 3u);

    // Viewer quits after the tiles were made.
    workspace.regular.pop_back();
    for (const auto& tile : tiles)
        provider.perform(RowAction::openInFinder, tile);
    // Of three requests one gets through: Script has no bundle URL, and Viewer is no longer among
    // the running applications when the URL is looked up.
    EXPECT_EQ(workspace.revealed, std::vector {editorEntry});

    // Actions the row does not offer do nothing.
    for (const auto action : {RowAction::closeWindow, RowAction::removeFromList, RowAction::togglePin, RowAction::rename})
        provider.perform(action, tiles.front());
    EXPECT_EQ(workspace.revealed.size(), 1u);
    EXPECT_TRUE(workspace.terminated.empty());
    EXPECT_TRUE(workspace.activated.empty());
    EXPECT_TRUE(workspace.opened.empty());
}

TEST(ActiveAppsProviderTest, ObserversHearOnlyOfANewSequenceOfApplications)
{
    RecordingWorkspace workspace;
    Recency recency;
    workspace.regular = {app(1, QStringLiteral("Mail")), app(2, QStringLiteral("Notes"))};
    ActiveAppsProvider provider(workspace, recency.provider());
    std::vector<std::vector<QString>> heard;
    const auto subscription = provider.observeItems([&](const std::vector<RowItem>& items) { heard.push_back(idsOf(items)); });

    provider.refresh();
    // Title and subtitle change but the identifiers and their order do not, so observers are not
    // told.
    workspace.regular[0].localizedName = QStringLiteral("Letters");
    workspace.regular[0].bundleID = std::nullopt;
    provider.refresh();
    // Letters still sorts before Notes.
    EXPECT_EQ(heard.size(), 1u);

    // Activation alone reorders the tiles: with its first entry Notes moves ahead of Letters,
    // which has none. Editor, added next without an entry, goes behind Notes and before Letters by
    // name.
    recency.lastActive[2] = startUp;
    provider.refresh();
    workspace.regular.push_back(app(3, QStringLiteral("Editor")));
    provider.refresh();

    using Ids = std::vector<QString>;
    EXPECT_EQ(heard, (std::vector<Ids> {Ids {QStringLiteral("app-1"), QStringLiteral("app-2")},
                         Ids {QStringLiteral("app-2"), QStringLiteral("app-1")},
                         Ids {QStringLiteral("app-2"), QStringLiteral("app-3"), QStringLiteral("app-1")}}));
}

TEST(ActiveAppsProviderTest, TheTileShowsTheIconItsDesktopEntryNames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString iconPath = folder.filePath(QStringLiteral("editor.png"));
    QImage drawn(32, 32, QImage::Format_ARGB32);
    drawn.fill(Qt::darkCyan);
    ASSERT_TRUE(drawn.save(iconPath));
    const auto entry = [&folder](const QString& name, const QString& icon) {
        const QString path = folder.filePath(name + QStringLiteral(".desktop"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Both arguments go in with one call, so a percent sign in the icon's path is not taken
        // for a placeholder. The file is closed when the lambda returns, before makeItem reads it.
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%1\nIcon=%2\n").arg(name, icon).toUtf8());
        return QUrl::fromLocalFile(path);
    };
    struct Case {
        const char* name;
        std::optional<QUrl> bundleURL;
        bool hasIcon;
    };
    const Case cases[] = {
        {"an icon file of its own", entry(QStringLiteral("editor"), iconPath), true},
        {"an icon file that is missing", entry(QStringLiteral("broken"), folder.filePath(QStringLiteral("gone.png"))), false},
        {"a missing desktop entry", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.desktop"))), false},
        {"no bundle at all", std::nullopt, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto made = app(1, QStringLiteral("Editor"));
        made.bundleURL = testCase.bundleURL;
        EXPECT_EQ(ActiveAppsProvider::makeItem(made).iconImage.has_value(), testCase.hasIcon);
    }
}

// The applications of the simulated desktop through the workspace service, as the application
// builds it.
class ActiveAppsOnTheDesktopTest : public testing::Test {
protected:
    std::int32_t launch(const QString& name, ActivationPolicy policy)
    {
        SimDesktop::LaunchSpec spec;
        spec.localizedName = name;
        spec.bundleIdentifier = QStringLiteral("com.example.") + name;
        spec.bundleURL = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/%1.desktop").arg(name));
        spec.activationPolicy = policy;
        return desktop.launchApp(spec);
    }

    // The order of the members matters: later ones are built from earlier ones and, being
    // destroyed in reverse, go before what they refer to.
    ManualExecutor executor;
    SimDesktop desktop;
    glassmith::ModuleContext context {desktop.platform(), executor};
    SkyLightLoader loader {context};
    WorkspaceService workspace {context, loader};
    ActiveAppsProvider provider {workspace, {}};
};

TEST_F(ActiveAppsOnTheDesktopTest, OnlyDockApplicationsShowAndTheirActionsReachThem)
{
    const auto mail = launch(QStringLiteral("Mail"), ActivationPolicy::regular);
    launch(QStringLiteral("Lumenfly"), ActivationPolicy::accessory);
    launch(QStringLiteral("Indexer"), ActivationPolicy::prohibited);
    const auto notes = launch(QStringLiteral("Notes"), ActivationPolicy::regular);
    provider.refresh();
    ASSERT_EQ(idsOf(provider.items()), (std::vector<QString> {QStringLiteral("app-%1").arg(mail), QStringLiteral("app-%1").arg(notes)}));
    const RowItem mailTile = provider.items()[0];
    const RowItem notesTile = provider.items()[1];

    provider.activate(notesTile);
    // Activation goes through the executor, so its queued work has to run before the frontmost
    // application is read. The quit request and the reveals below are expected without another
    // run.
    executor.runUntilIdle();
    EXPECT_EQ(desktop.workspace().frontmostApplication()->pid, notes);

    provider.perform(RowAction::quitApp, mailTile);
    EXPECT_EQ(desktop.workspace().terminationRequests(), (std::vector {SimWorkspace::TerminationRequest {mail, false}}));
    provider.perform(RowAction::openInFinder, mailTile);
    // The application decides when it quits; gone, it has nothing left to reveal.
    desktop.quitApp(notes);
    provider.perform(RowAction::openInFinder, notesTile);
    // Mail is revealed although it was asked to quit just before, since a request does not end it.
    // The one entry shows that Notes added none.
    EXPECT_EQ(desktop.workspace().revealedURLs(),
        (std::vector {QList {QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/Mail.desktop"))}}));
}

} // namespace
