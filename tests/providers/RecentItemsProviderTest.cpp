/*
 * Runs the recent documents and recent applications rows over real files in a temporary folder. A
 * test sets the fixture's system list, calls refresh so the provider reads it through the source
 * closure, and then checks the tiles. Opening and revealing end up in a recording workspace, and
 * removals in simulated defaults that providers of one fixture share, so a second provider can
 * stand for a row built later. The list can be changed between refreshes to show what makes a
 * hidden item return and when tiles are rebuilt.
 */
#include "providers/RowTexts.h"
#include "providers/recents/RecentAppsProvider.h"
#include "providers/recents/RecentDocsProvider.h"

#include "platform/sim/SimUserDefaults.h"
#include "RecordingWorkspace.h"

#include "support/FixtureFiles.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Wraps the given keys, separated by newlines, in the group header and type of an application
// entry. A test that needs another type writes the whole file itself, as the link entry below
// does.
QByteArray application(const QByteArray& keys)
{
    return "[Desktop Entry]\nType=Application\n" + keys + "\n";
}

// Real files in a temporary folder, listed by a system list the test rewrites between refreshes.
class RecentRows : public testing::Test {
protected:
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // Writes the file and returns its URL, so that a system list can create its files while it is
    // being filled.
    QUrl make(const QString& name, const QByteArray& contents = "text")
    {
        writeFile(path(name), contents);
        return url(name);
    }
    // Creates nothing: names without a file give URLs to missing files, which the rows are
    // expected to skip.
    QList<QUrl> urls(const QStringList& names) const
    {
        QList<QUrl> result;
        for (const auto& name : names)
            result << url(name);
        return result;
    }
    // The closure reads systemList when it is called, so a test can assign a new list after
    // building the provider. It holds the fixture's address, so a provider must not outlive the
    // fixture.
    RecentItemsProvider::URLSource source()
    {
        return [this] {
            ++reads;
            return systemList;
        };
    }
    // Builds a new provider on every call, over the same defaults and workspace; what one provider
    // has stored is there for the next.
    std::unique_ptr<RecentDocsProvider> documents()
    {
        return std::make_unique<RecentDocsProvider>(source(), workspace, defaults);
    }
    std::unique_ptr<RecentAppsProvider> applications(QString language = QStringLiteral("en"))
    {
        return std::make_unique<RecentAppsProvider>(source(), workspace, Localization([language] { return language; }), defaults);
    }
    // Gives a reference into the provider's own items, so look the tile up again after a refresh
    // or a removal instead of keeping it.
    const RowItem& tileTitled(const RowProvider& provider, const QString& title)
    {
        for (const auto& item : provider.items()) {
            if (item.title == title)
                return item;
        }
        // ADD_FAILURE marks the test as failed but does not end it, so an item still has to be
        // returned; the static one outlives the call.
        ADD_FAILURE() << "no tile " << title.toStdString();
        static const RowItem none;
        return none;
    }

    QTemporaryDir folder;
    QList<QUrl> systemList;
    // Counts calls of the source closure, by every provider of the fixture together.
    int reads = 0;
    SimUserDefaults defaults;
    RecordingWorkspace workspace;
};

TEST_F(RecentRows, DocumentTilesKeepTheirExtensionAndPreviewTheFile)
{
    // The folder is needed for the report inside it and is also listed as the third item, since a
    // folder gets a document tile too.
    QDir(folder.path()).mkpath(QStringLiteral("Reports"));
    systemList = {make(QStringLiteral("Reports/Q3 report.pdf")), make(QStringLiteral("notes")), url(QStringLiteral("Reports"))};
    auto provider = documents();
    provider->refresh();

    ASSERT_EQ(titles(provider->items()), (QStringList {"Q3 report.pdf", "notes", "Reports"}));
    const RowItem& report = provider->items()[0];
    EXPECT_EQ(report.id, "doc-" + path(QStringLiteral("Reports/Q3 report.pdf")));
    EXPECT_EQ(report.subtitle, path(QStringLiteral("Reports")));
    EXPECT_EQ(report.preview, PreviewSource::file(systemList[0]));
    EXPECT_TRUE(report.removable);
    // Fully encoded, so the space in "Q3 report.pdf" is kept as "%20".
    EXPECT_EQ(report.userData, systemList[0].toString(QUrl::FullyEncoded));
    EXPECT_EQ(report.iconName, std::nullopt);
    EXPECT_FALSE(report.isRunning);
    EXPECT_EQ(provider->items()[2].subtitle, folder.path());
    // The lookup leads from a tile's id back to its URL.
    EXPECT_EQ(provider->lookup().value(report.id), systemList[0]);
}

TEST_F(RecentRows, ApplicationTilesAreNamedAsTheirEntriesNameThem)
{
    // One solid colour, so the centre pixel shows whether the icon came from this file, whatever
    // size it was scaled to.
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path(QStringLiteral("editor.png"))));
    // With German as the language the first entry must use Name[de] rather than Name. The second
    // has no name at all and falls back to its file name without ".desktop".
    systemList = {
        make(QStringLiteral("org.example.Editor.desktop"),
            application("Name=Editor\nName[de]=Bearbeiter\nExec=editor %F\nIcon=" + QFile::encodeName(path(QStringLiteral("editor.png"))))),
        make(QStringLiteral("org.example.Unnamed.desktop"), application("Exec=unnamed")),
    };
    auto provider = applications(QStringLiteral("de"));
    provider->refresh();

    ASSERT_EQ(titles(provider->items()), (QStringList {"Bearbeiter", "org.example.Unnamed"}));
    const RowItem& editor = provider->items()[0];
    EXPECT_EQ(editor.id, "rapp-" + path(QStringLiteral("org.example.Editor.desktop")));
    EXPECT_EQ(editor.subtitle, folder.path());
    EXPECT_EQ(editor.preview, std::nullopt);
    EXPECT_TRUE(editor.removable);
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(editor.iconImage.has_value()) << "the Icon key names an image file";
    EXPECT_EQ(editor.iconImage->pixelColor(editor.iconImage->width() / 2, editor.iconImage->height() / 2), QColor(Qt::red));
}

TEST_F(RecentRows, ItemsThatAreGoneOrNoApplicationGiveNoTileAndTheRestKeepTheirOrder)
{
    const QUrl first = make(QStringLiteral("first.desktop"), application("Name=First\nExec=first"));
    const QUrl last = make(QStringLiteral("last.desktop"), application("Name=Last\nExec=last"));
    // Between the two good entries, each item fails for its own reason: a file that was not
    // written, a link type, an Exec with an unclosed quote, Hidden=true, a script that is no
    // desktop entry, a web address and an empty URL. The repeated first entry must not give a
    // second tile.
    systemList = {
        first,
        url(QStringLiteral("deleted.desktop")),
        make(QStringLiteral("link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n"),
        make(QStringLiteral("broken.desktop"), application("Name=Broken\nExec=\"editor")),
        make(QStringLiteral("removed.desktop"), application("Name=Removed\nExec=removed\nHidden=true")),
        make(QStringLiteral("tool"), "#!/bin/sh\n"),
        QUrl(QStringLiteral("https://example.com/app.desktop")),
        QUrl(),
        first,
        last,
    };
    auto apps = applications();
    apps->refresh();
    EXPECT_EQ(titles(apps->items()), (QStringList {"First", "Last"}));

    // The documents row does not read desktop entries, so last.desktop counts as a plain file and
    // keeps its extension. Listed twice, it still gives one tile.
    systemList = {url(QStringLiteral("gone.txt")), QUrl(QStringLiteral("https://example.com/a.txt")), QUrl(), last, last};
    auto docs = documents();
    docs->refresh();
    EXPECT_EQ(titles(docs->items()), QStringList {"last.desktop"});
}

TEST_F(RecentRows, EachRowOffersItsTwoActionsInItsOwnOrder)
{
    // A default item is enough here: the offered actions are expected even for a tile the row does
    // not hold. The vectors are compared in order, so swapping two actions fails.
    const RowItem any;
    EXPECT_EQ(applications()->itemActions(any), (std::vector<RowAction> {RowAction::openInFinder, RowAction::removeFromList}));
    EXPECT_EQ(documents()->itemActions(any), (std::vector<RowAction> {RowAction::removeFromList, RowAction::openInFinder}));
    EXPECT_EQ(applications()->id(), TabRowType::recentApplications);
    EXPECT_EQ(documents()->id(), TabRowType::recentItems);
}

TEST_F(RecentRows, ActivationOpensAndRevealShowsTheItem)
{
    const QUrl editor = make(QStringLiteral("editor.desktop"), application("Name=Editor\nExec=editor"));
    const QUrl notes = make(QStringLiteral("notes.txt"));
    systemList = {editor, notes};
    auto apps = applications();
    auto docs = documents();
    apps->refresh();
    docs->refresh();

    apps->activate(tileTitled(*apps, QStringLiteral("Editor")));
    docs->activate(tileTitled(*docs, QStringLiteral("notes.txt")));
    apps->perform(RowAction::openInFinder, tileTitled(*apps, QStringLiteral("Editor")));
    docs->perform(RowAction::openInFinder, tileTitled(*docs, QStringLiteral("notes.txt")));
    // An application is opened through the URL of its desktop entry, just as a document is;
    // workspace.launched stays empty, as checked below.
    EXPECT_EQ(workspace.opened, (std::vector<QUrl> {editor, notes}));
    EXPECT_EQ(workspace.revealed, (std::vector<QUrl> {editor, notes}));

    // Actions a recents row does not offer, and tiles it does not hold, do nothing.
    RowItem stranger;
    // The prefix is that of a document tile, but the path is not in the row, so the id finds no
    // URL.
    stranger.id = "doc-" + path(QStringLiteral("elsewhere.txt"));
    docs->activate(stranger);
    docs->perform(RowAction::removeFromList, stranger);
    docs->perform(RowAction::openInFinder, stranger);
    docs->perform(RowAction::quitApp, tileTitled(*docs, QStringLiteral("notes.txt")));
    docs->perform(RowAction::rename, tileTitled(*docs, QStringLiteral("notes.txt")));
    EXPECT_EQ(workspace.opened.size(), 2u);
    EXPECT_EQ(workspace.revealed.size(), 2u);
    EXPECT_TRUE(workspace.launched.empty());
    EXPECT_TRUE(workspace.terminated.empty());
    EXPECT_EQ(titles(docs->items()), (QStringList {"editor.desktop", "notes.txt"}));
    // Asking to remove the unknown tile must not even create the stored dictionary.
    EXPECT_FALSE(defaults.contains(RecentHiddenItems::documentsKey));
}

TEST_F(RecentRows, ARemovedDocumentStaysHiddenUntilItIsUsedAgain)
{
    // All five files must exist from the start, because an item whose file is missing gives no
    // tile and would look as if it were hidden.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "x.txt", "y.txt"})
        make(QString::fromUtf8(name));
    systemList = urls({"a.txt", "b.txt", "c.txt"});
    auto provider = documents();
    provider->refresh();

    provider->perform(RowAction::removeFromList, tileTitled(*provider, QStringLiteral("c.txt")));
    // The same system list again, still with c.txt in it: the removal has to hold through a new
    // read, not just take the tile away once.
    provider->refresh();
    EXPECT_EQ(titles(provider->items()), (QStringList {"a.txt", "b.txt"}));
    EXPECT_EQ(systemList, urls({"a.txt", "b.txt", "c.txt"})) << "the system's own list is not touched";
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_EQ(defaults.object(RecentHiddenItems::documentsKey), PValue(PValue::Dictionary {{path(QStringLiteral("c.txt")), 2}}));

    // Two other documents used: it slides down and stays hidden.
    systemList = urls({"x.txt", "y.txt", "a.txt", "b.txt", "c.txt"});
    provider->refresh();
    EXPECT_EQ(titles(provider->items()), (QStringList {"x.txt", "y.txt", "a.txt", "b.txt"}));
    // Moved from 2 to 4 by the two newer documents. Were it still 2, a later rise from 4 to 3
    // would go unnoticed.
    EXPECT_EQ(provider->hidden().entries().at(path(QStringLiteral("c.txt"))), 4);

    // A row built later (the next panel opening) reads the same removal.
    auto rebuilt = documents();
    rebuilt->refresh();
    EXPECT_EQ(titles(rebuilt->items()), titles(provider->items()));

    // Opened again, it comes first and its tile returns.
    systemList = urls({"c.txt", "x.txt", "y.txt", "a.txt", "b.txt"});
    // c.txt is now at 0, above its stored 4, so the entry is dropped and the file is treated like
    // any other from here on.
    provider->refresh();
    EXPECT_EQ(titles(provider->items()), (QStringList {"c.txt", "x.txt", "y.txt", "a.txt", "b.txt"}));
    EXPECT_TRUE(provider->hidden().entries().empty());
}

TEST_F(RecentRows, RemovingAnApplicationHidesItFromApplicationRowsOnly)
{
    const QUrl editor = make(QStringLiteral("editor.desktop"), application("Name=Editor\nExec=editor"));
    const QUrl files = make(QStringLiteral("files.desktop"), application("Name=Files\nExec=files"));
    systemList = {editor, files};
    auto apps = applications();
    auto docs = documents();
    apps->refresh();
    docs->refresh();

    apps->perform(RowAction::removeFromList, tileTitled(*apps, QStringLiteral("Editor")));
    // Only the documents row is refreshed. The applications row must drop its tile during perform
    // itself, while the documents row reads its own key and goes on showing both files.
    docs->refresh();
    EXPECT_EQ(titles(apps->items()), QStringList {"Files"});
    EXPECT_EQ(titles(docs->items()), (QStringList {"editor.desktop", "files.desktop"}));
    EXPECT_EQ(defaults.object(RecentHiddenItems::applicationsKey), PValue(PValue::Dictionary {{editor.path(), 0}}));

    // Its position is the one in the system list, where the hidden Editor still counts.
    apps->perform(RowAction::removeFromList, tileTitled(*apps, QStringLiteral("Files")));
    EXPECT_TRUE(apps->items().empty());
    EXPECT_EQ(defaults.object(RecentHiddenItems::applicationsKey), PValue(PValue::Dictionary {{editor.path(), 0}, {files.path(), 1}}));
}

TEST_F(RecentRows, AnUnchangedListLeavesTheTilesAsTheyWere)
{
    systemList = {make(QStringLiteral("a.txt")), make(QStringLiteral("b.txt"))};
    auto provider = documents();
    provider->refresh();
    int itemChanges = 0;
    int lookupChanges = 0;
    // Observed only after the first refresh, so the counts leave out the first build. The zeros
    // expected below also mean that observing does not itself call back.
    const auto itemsObserved = provider->observeItems([&](const auto&) { ++itemChanges; });
    const auto lookupObserved = provider->observeLookup([&](const auto&) { ++lookupChanges; });

    // Built once from this list, the tiles are not looked at again while it stays the same.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("a.txt"))));
    // The list equals the one the tiles were built from, so a.txt keeps its tile although its file
    // is gone.
    provider->refresh();
    EXPECT_EQ(titles(provider->items()), (QStringList {"a.txt", "b.txt"}));
    EXPECT_EQ(provider->shownURLs(), systemList);
    EXPECT_EQ(itemChanges, 0);
    EXPECT_EQ(lookupChanges, 0);

    // Each refresh reads the system list anew.
    const int readsBefore = reads;
    // The added c.txt makes the list differ, so the files are looked at again: a.txt now loses its
    // tile and c.txt gains one.
    systemList = {url(QStringLiteral("a.txt")), url(QStringLiteral("b.txt")), make(QStringLiteral("c.txt"))};
    provider->refresh();
    EXPECT_EQ(reads, readsBefore + 1);
    EXPECT_EQ(titles(provider->items()), (QStringList {"b.txt", "c.txt"}));
    // Two tiles changed, yet observers hear of the rebuild once, with the complete new list.
    EXPECT_EQ(itemChanges, 1);
    EXPECT_EQ(lookupChanges, 1);
}

TEST_F(RecentRows, WithoutAURLSourceTheDocumentsRowIsEmpty)
{
    // An empty source has nothing to call, so refresh must cope with that and leave the row
    // without tiles.
    RecentDocsProvider provider({}, workspace, defaults);
    provider.refresh();
    EXPECT_TRUE(provider.items().empty());
    EXPECT_EQ(provider.shownURLs(), QList<QUrl> {});
}

} // namespace
