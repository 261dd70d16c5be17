/*
 * Runs LauncherProvider against desktop entry files written to temporary folders and compares the
 * records stored in the row, the tiles made from them and the number of saves. Most tests build a
 * LauncherRow, whose callbacks count saves and answer the chooser at once with a prepared list,
 * then bring entries in through addApplications, the row menu or a drop. Searches and late answers
 * wait in a ManualExecutor until a test calls runUntilIdle(), so the state before and after that
 * call can be checked separately. The last test does without the fixture and opens the chooser
 * dialog itself, with XDG_DATA_HOME pointed at a temporary folder.
 */
#include "RecordingWorkspace.h"
#include "TemporaryUserFolders.h"
#include "platform/Bookmark.h"
#include "providers/RowTexts.h"
#include "providers/files/LauncherProvider.h"

#include "providers/ApplicationChooser.h"
#include "runtime/ManualExecutor.h"
#include "ui/DialogPresenter.h"

#include "support/BookmarkBytes.h"
#include "support/FixtureFiles.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The two names differ on purpose: a title of "Editor (de)" shows that Name[de] was read, while
// "Editor" shows the plain Name was used.
QByteArray applicationEntry(const char* name)
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nName[de]=" + name + " (de)\nExec=run %U\n";
}

// A launcher row with two applications folders, the user's and the system's, and a folder outside
// both; names are read in German.
struct LauncherRow {
    // The callbacks capture this, so the fixture has to stay where it was built for as long as the
    // provider lives.
    LauncherRow()
    {
        provider = std::make_unique<LauncherProvider>(
            row, workspace,
            [this](CancellationToken, auto completion) {
                // The answer comes inside the call, with no turn of the executor in between. The
                // untouched list is empty, which is how a cancelled chooser answers.
                ++choices;
                completion(chosen);
            },
            [this] { ++saves; }, executor,
            Localization([] { return QStringLiteral("de"); }), QStringList {user(), system()});
    }

    QString user() const { return root.filePath(QStringLiteral("user")); }
    QString system() const { return root.filePath(QStringLiteral("system")); }
    QString elsewhere() const { return root.filePath(QStringLiteral("elsewhere")); }

    // The name may hold a subfolder, as web/browser.desktop does. The full path is returned so
    // that tests can compare it with a tile's subtitle.
    QString file(const QString& folder, const QString& name, const QByteArray& contents)
    {
        const QString path = QDir(folder).filePath(name);
        writeFile(path, contents);
        return path;
    }

    // Creates the folder first, because QFile::link makes no missing parents. The target need not
    // exist, which is how the dangling link is made.
    QString link(const QString& target, const QString& folder, const QString& name)
    {
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    }

    // Passes all the paths in one call and returns how many became entries, so duplicates within a
    // call and the single save per call can both be tested.
    int add(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        return provider->addApplications(urls);
    }

    // Searches for moved entries look here, never in the real home.
    TemporaryUserFolders userFolders;
    QTemporaryDir root;
    std::shared_ptr<TabRow> row = std::make_shared<TabRow>(TabRowType::launcher);
    RecordingWorkspace workspace;
    ManualExecutor executor;
    QList<QUrl> chosen;
    int choices = 0;
    int saves = 0;
    // Declared last and therefore destroyed first, while the row, the workspace, the executor and
    // the counters its callbacks touch still exist.
    std::unique_ptr<LauncherProvider> provider;
};

} // namespace

TEST(LauncherProvider, OnlyDesktopEntriesOfApplicationsBecomeEntries)
{
    LauncherRow fixture;
    const QString editor = fixture.file(fixture.system(), QStringLiteral("editor.desktop"), applicationEntry("Editor"));
    const QString unnamed = fixture.file(fixture.elsewhere(), QStringLiteral("tool.desktop"), "[Desktop Entry]\nType=Application\nExec=tool %U\n");
    // The upper-case suffix must be accepted as well. The link leads to tool.desktop, so it names
    // an application that is also reached by its own path.
    const QString shouting = fixture.link(unnamed, fixture.elsewhere(), QStringLiteral("Shout.DESKTOP"));
    // Refused are an entry of Type=Link, keys without a group header, an Exec whose quote is never
    // closed, a file without the .desktop suffix, a link to nothing and a folder. The check and
    // the adding must agree on each of them.
    const QString others[] = {
        fixture.file(fixture.system(), QStringLiteral("site.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n"),
        fixture.file(fixture.system(), QStringLiteral("garbled.desktop"), "Type=Application\nName=No group\n"),
        fixture.file(fixture.system(), QStringLiteral("unclosed.desktop"), "[Desktop Entry]\nType=Application\nName=Broken\nExec=\"tool %U\n"),
        fixture.file(fixture.elsewhere(), QStringLiteral("notes.txt"), "[Desktop Entry]\nType=Application\nName=Notes\n"),
        fixture.link(fixture.elsewhere() + QStringLiteral("/missing.desktop"), fixture.elsewhere(), QStringLiteral("dangling.desktop")),
        fixture.system(),
    };
    for (const QString& other : others) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_FALSE(LauncherProvider::isApplicationBundle(QUrl::fromLocalFile(other)));
        EXPECT_EQ(fixture.add({other}), 0);
    }
    // A dotfile manager's link carries the suffix its target lacks.
    const QString managed = fixture.file(fixture.elsewhere(), QStringLiteral("managed-entry"), applicationEntry("Managed"));
    EXPECT_TRUE(LauncherProvider::isApplicationBundle(QUrl::fromLocalFile(fixture.link(managed, fixture.elsewhere(), QStringLiteral("managed.desktop")))));
    // The path ends in editor.desktop, but the URL is not a local file, so the suffix alone is not
    // enough.
    EXPECT_EQ(fixture.provider->addApplications({QUrl(QStringLiteral("https://example.com/editor.desktop"))}), 0);
    EXPECT_EQ(fixture.saves, 0) << "adding nothing saves nothing";
    EXPECT_TRUE(fixture.row->items.get().empty());

    // Three paths make two entries and one save: the link resolves to tool.desktop, which the same
    // call has just taken.
    EXPECT_EQ(fixture.add({editor, unnamed, shouting}), 2) << "the link leads to an application already taken";
    EXPECT_EQ(fixture.saves, 1);
    // The second entry has no Name key, so its title comes from the file name without the suffix:
    // tool.desktop gives "tool".
    EXPECT_EQ(names(fixture.row->items.get()), QStringList({"Editor (de)", "tool"}));
    for (const auto& record : fixture.row->items.get())
        EXPECT_EQ(record.kind, CustomItemData::Kind::application);
    const auto& items = fixture.provider->items();
    ASSERT_EQ(items.size(), 2u);
    // A tile's id is the prefix followed by the record's UUID in upper case without braces, so a
    // tile can be traced back to its record.
    EXPECT_EQ(items[0].id, QStringLiteral("launcher-") + fixture.row->items.get()[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(items[0].subtitle, editor);
    EXPECT_EQ(items[0].preview, std::nullopt);
    EXPECT_EQ(fixture.provider->applicationDisplayName(QUrl::fromLocalFile(shouting)), QStringLiteral("Shout"))
        << "an entry without a name goes by the link's own";
    // Nothing exists at this path. The name is still made from the file name, with the suffix cut
    // off in whatever case it is written.
    EXPECT_EQ(fixture.provider->applicationDisplayName(QUrl::fromLocalFile(fixture.elsewhere() + QStringLiteral("/Gone.DeskTop"))),
        QStringLiteral("Gone"));
}

TEST(LauncherProvider, AnApplicationHeldByIdOrPathIsNotAddedAgain)
{
    LauncherRow fixture;
    // An id is the path below an applications folder with its slashes turned into dashes, so
    // web/browser.desktop here has the id web-browser.desktop.
    const QString browser = fixture.file(fixture.user(), QStringLiteral("web/browser.desktop"), applicationEntry("Browser"));
    ASSERT_EQ(fixture.add({browser}), 1);
    ASSERT_EQ(fixture.saves, 1);
    struct Case {
        const char* label;
        QString path;
    };
    // The second case shares only the id, as its path and its name differ. The third shares only
    // the file it leads to, as its own name would give another id.
    const Case held[] = {
        {"the same path", browser},
        {"the same id from the system folder", fixture.file(fixture.system(), QStringLiteral("web-browser.desktop"), applicationEntry("Other"))},
        {"a link to it under another name", fixture.link(browser, fixture.elsewhere(), QStringLiteral("surf.desktop"))},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fixture.add({c.path}), 0);
    }
    EXPECT_EQ(fixture.saves, 1);

    const QString mail = fixture.file(fixture.system(), QStringLiteral("mail.desktop"), applicationEntry("Mail"));
    const QString copy = fixture.file(fixture.elsewhere(), QStringLiteral("mail-copy.desktop"), applicationEntry("Mail"));
    // An equal title does not make two entries the same: mail.desktop and mail-copy.desktop are
    // both called "Mail" and both stay. Four paths give two new entries, saved once.
    EXPECT_EQ(fixture.add({mail, mail, copy, copy}), 2) << "the same path twice in one drop counts once";
    EXPECT_EQ(fixture.saves, 2);
    EXPECT_EQ(titles(fixture.provider->items()), QStringList({"Browser (de)", "Mail (de)", "Mail (de)"}));
}

TEST(LauncherProvider, ARunningApplicationIsMarkedByIdOrByPath)
{
    LauncherRow fixture;
    const QString editor = fixture.file(fixture.system(), QStringLiteral("editor.desktop"), applicationEntry("Editor"));
    // The link lies outside both applications folders, but its target is in the system one, and
    // the id editor.desktop comes from the target.
    const QString heldThroughLink = fixture.link(editor, fixture.elsewhere(), QStringLiteral("editor.desktop"));
    const QString player = fixture.file(fixture.elsewhere(), QStringLiteral("player.desktop"), applicationEntry("Player"));
    const QString idle = fixture.file(fixture.system(), QStringLiteral("idle.desktop"), applicationEntry("Idle"));
    ASSERT_EQ(fixture.add({heldThroughLink, player, idle}), 3);
    ASSERT_EQ(fixture.provider->items().size(), 3u);
    EXPECT_FALSE(fixture.provider->items()[0].isRunning);

    // The first has an id and no URL. The second has a URL and no id, spelled with a detour
    // through ".." so that it matches only once the path is normalised. The id of the third lacks
    // the .desktop suffix and must match nothing.
    fixture.workspace.running = {
        {100, QStringLiteral("editor.desktop"), QStringLiteral("Editor"), std::nullopt, false},
        {200, std::nullopt, QStringLiteral("Player"), QUrl::fromLocalFile(fixture.elsewhere() + QStringLiteral("/../elsewhere/player.desktop")), true},
        {300, QStringLiteral("idle"), QStringLiteral("Idle"), std::nullopt, false},
    };
    // The list was changed behind the provider's back, and the tiles show it only after a refresh.
    fixture.provider->refresh();

    const auto& items = fixture.provider->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].isRunning) << "held at a link, known by its id";
    EXPECT_TRUE(items[1].isRunning) << "known by its path";
    EXPECT_FALSE(items[2].isRunning);
    // The tile keeps showing the path the user added, not the file the link leads to.
    EXPECT_EQ(items[0].subtitle, heldThroughLink);

    // Outside the applications folders an entry has no id: a personal copy of a running
    // application's entry is not that application, and two such entries of one file name are two.
    for (const char* folder : {"/personal", "/other"})
        ASSERT_TRUE(QDir().mkpath(fixture.elsewhere() + QString::fromUtf8(folder)));
    const QString personalEntry = fixture.file(fixture.elsewhere() + QStringLiteral("/personal"), QStringLiteral("idle.desktop"), applicationEntry("Mine"));
    const QString otherEntry = fixture.file(fixture.elsewhere() + QStringLiteral("/other"), QStringLiteral("idle.desktop"), applicationEntry("Other"));
    // With its suffix the id now matches the installed entry, which the bare "idle" above did not.
    fixture.workspace.running.push_back({400, QStringLiteral("idle.desktop"), QStringLiteral("Idle"), std::nullopt, false});
    // No refresh() follows. Adding rebuilds the tiles and reads the running applications anew,
    // which is why the installed entry turns from not running to running below.
    EXPECT_EQ(fixture.add({personalEntry, otherEntry}), 2);
    const auto& withCopies = fixture.provider->items();
    ASSERT_EQ(withCopies.size(), 5u);
    EXPECT_TRUE(withCopies[2].isRunning) << "the installed one";
    EXPECT_FALSE(withCopies[3].isRunning);
    EXPECT_FALSE(withCopies[4].isRunning);
}

// No entry leaves the row by itself: a moved one is followed once the search away from the main
// thread finds it, a gone one stays shown missing until the user removes it, one on a volume that
// is not mounted or no longer an application stays without a tile.
TEST(LauncherProvider, RefreshKeepsEveryEntryFollowsMovedOnesAndShowsGoneOnesMissing)
{
    LauncherRow fixture;
    const QString kept = fixture.file(fixture.system(), QStringLiteral("kept.desktop"), applicationEntry("Kept"));
    const QString moved = fixture.file(fixture.system(), QStringLiteral("moved.desktop"), applicationEntry("Moved"));
    const QString gone = fixture.file(fixture.system(), QStringLiteral("gone.desktop"), applicationEntry("Gone"));
    const QString changed = fixture.file(fixture.system(), QStringLiteral("changed.desktop"), applicationEntry("Changed"));
    ASSERT_EQ(fixture.add({kept, moved, gone, changed}), 4);
    const QString stick = fixture.file(fixture.elsewhere(), QStringLiteral("stick.desktop"), applicationEntry("Stick"));
    // This copy is changed and assigned back, and it later serves as the state from before the
    // refresh when single records are compared.
    auto records = fixture.row->items.get();
    // This record is written by hand because adding takes only files that can be read. The
    // bookmark is made while the file exists and then altered to name a volume that is not
    // mounted.
    records.push_back({QUuid::createUuid(), onUnmountedVolume(*makeBookmark(stick)), QStringLiteral("On a stick"),
        CustomItemData::Kind::application, {}});
    fixture.row->items = records;
    ASSERT_TRUE(QFile::remove(stick));
    const QString renamed = fixture.system() + QStringLiteral("/renamed.desktop");
    ASSERT_TRUE(QFile::rename(moved, renamed));
    ASSERT_TRUE(QFile::remove(gone));
    // The file stays in place under the same path and only its type changes, so the entry is
    // neither moved nor gone.
    writeFile(changed, "[Desktop Entry]\nType=Directory\nName=Changed\n");
    // Adding has already saved once; from here on the counter shows only what refreshing and
    // removing cause.
    fixture.saves = 0;

    // The first pass answers from what is at hand: five records give three tiles, because the
    // changed entry and the one on the stick get none. The moved one keeps its stored title and
    // counts as missing for now.
    fixture.provider->refresh();
    EXPECT_EQ(titles(fixture.provider->items()), QStringList({"Kept (de)", "Moved (de)", "Gone (de)"}));
    EXPECT_TRUE(fixture.provider->items()[1].isMissing) << "until the search answers";
    // The search runs here, and its result must reach both the tile and the stored record.
    fixture.executor.runUntilIdle();

    // The one save is for the moved entry, whose new place has to outlast the session. The other
    // four records give no reason to save.
    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(fixture.row->items.get().size(), 5u);
    const auto& items = fixture.provider->items();
    ASSERT_EQ(titles(items), QStringList({"Kept (de)", "Moved (de)", "Gone (de)"}));
    EXPECT_FALSE(items[1].isMissing);
    EXPECT_EQ(items[1].subtitle, renamed);
    // The bookmark itself was renewed, not just the path on the tile; a stale one would have to be
    // searched for again at the next refresh.
    EXPECT_FALSE(resolveBookmark(fixture.row->items.get()[1].bookmarkData)->isStale);
    EXPECT_TRUE(items[2].isMissing);
    EXPECT_EQ(items[2].subtitle, gone);
    EXPECT_FALSE(items[2].iconImage);
    // A gone entry's record stays exactly as it was, so the old bookmark is still there should the
    // file come back.
    EXPECT_EQ(fixture.row->items.get()[2], records[2]);
    EXPECT_EQ(fixture.row->items.get()[4].bookmarkData, records[4].bookmarkData);

    fixture.provider->refresh();
    fixture.executor.runUntilIdle();
    EXPECT_EQ(fixture.saves, 1) << "nothing left to save, nothing looked for twice";

    // A copy, not a reference: removing the entry below rebuilds the list this tile comes from.
    const RowItem missing = fixture.provider->items()[2];
    EXPECT_EQ(fixture.provider->itemActions(missing), std::vector {RowAction::removeFromList});
    // There is no file to start or reveal, so both calls must pass without reaching the workspace.
    fixture.provider->activate(missing);
    fixture.provider->perform(RowAction::openInFinder, missing);
    EXPECT_TRUE(fixture.workspace.launched.empty());
    EXPECT_TRUE(fixture.workspace.revealed.empty());
    fixture.provider->perform(RowAction::removeFromList, missing);
    EXPECT_EQ(fixture.saves, 2);
    // Only the gone entry leaves. The two records without tiles are still stored, so removing by
    // tile must find its record by identity and not by position alone.
    EXPECT_EQ(names(fixture.row->items.get()), QStringList({"Kept (de)", "Moved (de)", "Changed (de)", "On a stick"}));
}

TEST(LauncherProvider, TheRowMenuAddsWhatTheChooserGaveAndTheTilesLaunchRevealAndLeave)
{
    LauncherRow fixture;
    EXPECT_EQ(fixture.provider->rowMenuActions(), std::vector<RowMenuAction>({RowMenuAction::Kind::addApp}));

    fixture.provider->handleRowMenuAction(RowMenuAction::Kind::addApp);
    // The launcher row does not answer this action, so the chooser count below stays at one.
    fixture.provider->handleRowMenuAction(RowMenuAction::Kind::chooseFolder);
    EXPECT_EQ(fixture.choices, 1);
    EXPECT_EQ(fixture.saves, 0) << "a cancelled chooser saves nothing";
    EXPECT_TRUE(fixture.row->items.get().empty());

    const QString editor = fixture.file(fixture.system(), QStringLiteral("editor.desktop"), applicationEntry("Editor"));
    const QString mail = fixture.file(fixture.system(), QStringLiteral("mail.desktop"), applicationEntry("Mail"));
    fixture.chosen = {QUrl::fromLocalFile(editor), QUrl::fromLocalFile(mail)};
    fixture.provider->handleRowMenuAction(RowMenuAction::Kind::addApp);
    EXPECT_EQ(fixture.saves, 1);
    // Copied so that the first tile can still be used after its entry has been removed.
    const auto items = fixture.provider->items();
    ASSERT_EQ(titles(items), QStringList({"Editor (de)", "Mail (de)"}));
    EXPECT_EQ(fixture.provider->itemActions(items[0]), std::vector({RowAction::removeFromList, RowAction::openInFinder}));

    fixture.provider->activate(items[1]);
    fixture.provider->perform(RowAction::openInFinder, items[1]);
    EXPECT_EQ(fixture.workspace.launched, std::vector {QUrl::fromLocalFile(mail)});
    EXPECT_EQ(fixture.workspace.revealed, std::vector {QUrl::fromLocalFile(mail)});
    EXPECT_EQ(fixture.saves, 1);

    fixture.provider->perform(RowAction::removeFromList, items[0]);
    EXPECT_EQ(fixture.saves, 2);
    EXPECT_EQ(titles(fixture.provider->items()), QStringList({"Mail (de)"}));
    EXPECT_TRUE(QFile::exists(editor)) << "the application itself stays";
    // A tile from before the removal no longer has a record behind it, so activating it launches
    // nothing and the count stays at the one launch of the mail application.
    fixture.provider->activate(items[0]);
    EXPECT_EQ(fixture.workspace.launched.size(), 1u);
}

TEST(LauncherProvider, ADropAddsTheDroppedApplicationsInOnePass)
{
    LauncherRow fixture;
    const QString editor = fixture.file(fixture.system(), QStringLiteral("editor.desktop"), applicationEntry("Editor"));
    const QString mail = fixture.file(fixture.system(), QStringLiteral("mail.desktop"), applicationEntry("Mail"));
    const QString notes = fixture.file(fixture.elsewhere(), QStringLiteral("notes.txt"), "text");
    std::vector<std::shared_ptr<const QMimeData>> dropped;
    // Each path travels in its own piece of data. The mail entry comes before the editor, so the
    // order checked below is that of the drop and not of the alphabet.
    for (const QString& path : {mail, notes, editor}) {
        auto data = std::make_shared<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(path)});
        dropped.push_back(std::move(data));
    }
    // Data without any URL must be skipped and must not stop the rest of the drop.
    dropped.push_back(std::make_shared<QMimeData>());

    // acceptDrop is a coroutine; waitFor runs the event loop until it has finished, so the checks
    // below see the final state.
    QCoro::waitFor(fixture.provider->acceptDrop(std::move(dropped)));

    // Four pieces of data, two of them applications, cause one save: the paths are gathered first
    // and added together.
    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(titles(fixture.provider->items()), QStringList({"Mail (de)", "Editor (de)"}));
    QCoro::waitFor(fixture.provider->acceptDrop({}));
    EXPECT_EQ(fixture.saves, 1) << "an empty drop adds nothing and saves nothing";
}

TEST(LauncherProvider, TheChooserOffersTheUsersApplicationsAndAnswersOnlyWhenConfirmed)
{
    QTemporaryDir data;
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    // Asked separately because qgetenv gives an empty array both for an unset variable and for an
    // empty one, and the two have to be restored differently.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // A guard rather than code at the end, since a failed ASSERT leaves the test early and later
    // tests would inherit the temporary folder.
    const auto restore = qScopeGuard([&] {
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    });
    const QString applications = data.filePath(QStringLiteral("applications"));
    const QString editor = applications + QStringLiteral("/editor.desktop");
    const QString mail = applications + QStringLiteral("/mail.desktop");
    writeFile(editor, applicationEntry("Editor"));
    writeFile(mail, applicationEntry("Mail"));
    const Localization localization;

    ManualExecutor executor;
    for (const bool confirms : {true, false}) {
        SCOPED_TRACE(confirms);
        // The optional tells no answer yet from an answer with an empty list, which is what
        // cancelling gives.
        std::optional<QList<QUrl>> chosen;
        // The call returns while the dialog is still open, so the dialog is then looked up by its
        // kind and driven from here.
        LauncherProvider::presentApplicationChooser(localization, executor.main(), {}, [&](QList<QUrl> urls) { chosen = std::move(urls); });
        auto* dialog = qobject_cast<ApplicationChooser*>(DialogPresenter::openDialog(LauncherProvider::applicationChooserKind));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint) << "the panel floats above ordinary windows";
        EXPECT_EQ(dialog->addButton()->text(), localization.localizedString(QStringLiteral("launcher.addApp.prompt")));
        // The user's applications by their names, not the files of their entries.
        QStringList listed;
        for (int row = 0; row < dialog->applicationList()->count(); ++row)
            listed << dialog->applicationList()->item(row)->text();
        // The list may hold other applications too, so only the presence of these two is checked.
        EXPECT_TRUE(listed.contains(QStringLiteral("Editor")) && listed.contains(QStringLiteral("Mail"))) << listed.join(u',').toStdString();
        EXPECT_FALSE(listed.contains(QStringLiteral("editor.desktop")));
        // Both are selected in the cancelled round as well, which shows that cancelling drops a
        // selection already made.
        for (const char* name : {"Editor", "Mail"})
            dialog->applicationList()->findItems(QString::fromLatin1(name), Qt::MatchExactly).value(0)->setSelected(true);
        QDialog* asked = dialog;
        if (confirms)
            asked->accept();
        else
            asked->reject();
        EXPECT_FALSE(chosen) << "answered on a later turn";
        executor.runUntilIdle();
        // Confirming gives the files of the selected entries, not their displayed names.
        // Cancelling still answers, with an empty list, so the caller is never left waiting.
        EXPECT_EQ(chosen, confirms ? QList<QUrl>({QUrl::fromLocalFile(editor), QUrl::fromLocalFile(mail)}) : QList<QUrl>());
        // Deferred deletions wait for an event loop that does not run here. Delivering them now
        // lets the closed dialog go before the next round opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
