/*
 * Checks the row built from the Dock's stored tiles, using simulated preferences, real files in a
 * temporary folder and a workspace that records what it is asked to open. The fixture tests write
 * files, set the persistentApps and persistentOthers arrays, call refresh() and then look at
 * items(), lookup() or the effect of activate(). Tiles carry percent-encoded file URLs while row
 * ids and subtitles carry plain paths, so the expectations switch between the two forms. The last
 * test feeds the same provider from a list of pinned desktop-entry names instead of Dock
 * preferences.
 */
#include "providers/dock/DockItemsProvider.h"

#include "RecordingWorkspace.h"
#include "platform/sim/SimPinnedApplications.h"
#include "platform/sim/SimUserDefaults.h"
#include "providers/RowTexts.h"

#include "support/FixtureFiles.h"
#include "support/Printers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;
using Array = PValue::Array;
using Dictionary = PValue::Dictionary;

namespace {

// A tile as the Dock writes it, with the bookkeeping keys the row must step over.
PValue tile(const QString& url, std::optional<QString> label = std::nullopt, const char* type = "file-tile")
{
    Dictionary fileData {{"_CFURLString", url}, {"_CFURLStringType", 15}};
    Dictionary tileData {{"file-data", fileData}, {"file-type", 41}};
    // Without a label the file-label key is left out altogether, not stored empty; the row then
    // has to take its title from the file name.
    if (label)
        tileData["file-label"] = *label;
    return Dictionary {{"GUID", 123456}, {"tile-type", type}, {"tile-data", tileData}};
}

// Has no file-data, so there is nothing to open. Tests put it between or after applications and
// expect no row item for it.
PValue spacer()
{
    return Dictionary {{"GUID", 42}, {"tile-type", "spacer-tile"}, {"tile-data", Dictionary {{"file-label", ""}}}};
}

// The keys go in after a fixed Name, so one argument can carry several lines, as "Exec=editor
// %U\nName[de]=Bearbeiter" does, and an empty one gives an entry without Exec.
QByteArray application(const QByteArray& keys)
{
    return "[Desktop Entry]\nType=Application\nName=App\n" + keys + "\n";
}

QStringList ids(const std::vector<RowItem>& items)
{
    QStringList result;
    for (const auto& item : items)
        result << item.id;
    return result;
}

// A Dock whose preferences the test writes, over a folder that holds the files its tiles name.
class DockItemsProviderTest : public testing::Test {
protected:
    QString file(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // Fully encoded, so "Q3 report.pdf" ends in "Q3%20report.pdf". No slash is added for folders;
    // callers append "/" themselves.
    QString fileURL(const QString& name) const { return QUrl::fromLocalFile(file(name)).toString(QUrl::FullyEncoded); }

    // The declaration order counts: dock and reader come from suites, and provider is built from
    // reader and workspace. Members are constructed from top to bottom and destroyed in reverse,
    // so each one outlives those built on it.
    QTemporaryDir folder;
    SimUserDefaultsSuites suites;
    SimUserDefaults& dock = suites.addSuite(DockReader::domain);
    DockReader reader {DockReader::dockSuite(suites), DockReader::preferencesChanged};
    RecordingWorkspace workspace;
    DockItemsProvider provider {reader, workspace};
};

// The row keeps the stored order within each side and drops the spacer between Editor and
// Terminal, which leaves three applications, then the folder and the file.
TEST_F(DockItemsProviderTest, ApplicationsFirstThenTheOtherSideEachTileNamedByItsDockLabel)
{
    writeFile(file("editor.desktop"), application("Exec=editor %F"));
    writeFile(file("terminal.desktop"), application("Exec=terminal"));
    writeFile(file("mail.desktop"), application("Exec=mail %u"));
    QDir(folder.path()).mkpath(QStringLiteral("Downloads"));
    writeFile(file("Q3 report.pdf"), "%PDF");
    dock.set(DockReader::persistentApps,
        Array {tile(fileURL("editor.desktop"), "Editor"), spacer(), tile(fileURL("terminal.desktop"), "Terminal"),
            tile(fileURL("mail.desktop"), "Mail")});
    // The folder's URL ends in a slash, and that slash has to survive into its id, subtitle,
    // userData and lookup entry. The PDF has no label and is expected under its file name.
    dock.set(DockReader::persistentOthers,
        Array {tile(fileURL("Downloads") + "/", "Downloads", "directory-tile"), tile(fileURL("Q3 report.pdf"))});

    provider.refresh();

    const auto& items = provider.items();
    EXPECT_EQ(titles(items), (QStringList {"Editor", "Terminal", "Mail", "Downloads", "Q3 report.pdf"}));
    const QString downloads = file("Downloads") + "/";
    EXPECT_EQ(ids(items),
        (QStringList {"dock-" + file("editor.desktop"), "dock-" + file("terminal.desktop"), "dock-" + file("mail.desktop"),
            "dock-" + downloads, "dock-" + file("Q3 report.pdf")}));
    // Stops the test on a wrong size, because items[3] and items[4] below would read past the end.
    ASSERT_EQ(items.size(), 5u);
    const RowItem& stack = items[3];
    EXPECT_EQ(stack.subtitle, downloads);
    EXPECT_EQ(stack.userData, QUrl::fromLocalFile(downloads).toString(QUrl::FullyEncoded));
    EXPECT_FALSE(stack.removable);
    EXPECT_EQ(stack.preview, std::nullopt);
    EXPECT_EQ(stack.iconName, std::nullopt);
    EXPECT_EQ(items[4].subtitle, file("Q3 report.pdf")) << "the subtitle is a path, not an escaped URL";
    EXPECT_TRUE(provider.itemActions(stack).empty());
    // The lookup is keyed by the full row id, "dock-" prefix included, and leads back to the file
    // URL.
    EXPECT_EQ(provider.lookup().value("dock-" + downloads), QUrl::fromLocalFile(downloads));
}

TEST_F(DockItemsProviderTest, OneSideThatIsNotAllRecordsLosesOnlyItsOwnTiles)
{
    writeFile(file("editor.desktop"), application("Exec=editor"));
    dock.set(DockReader::persistentApps, Array {tile(fileURL("editor.desktop"), "Editor"), spacer()});
    // The bare string makes this array more than a list of records, and the expected row has
    // nothing from this side, not even the well-formed tile before the string.
    dock.set(DockReader::persistentOthers, Array {tile(fileURL("Downloads") + "/", "Downloads"), "file:///tmp/"});

    provider.refresh();
    EXPECT_EQ(titles(provider.items()), QStringList {"Editor"});

    // And a Dock that cannot be read at all is an empty row, not a stale one.
    dock.remove(DockReader::persistentApps);
    // persistentOthers still holds its mixed array, so now neither side yields tiles, and the
    // Editor item of the first refresh has to go.
    provider.refresh();
    EXPECT_TRUE(provider.items().empty());
    EXPECT_TRUE(provider.lookup().isEmpty());
}

// The broken entries stand between two good tiles, so the expected pair shows that a bad file is
// skipped alone and does not end the scan.
TEST_F(DockItemsProviderTest, DesktopEntriesThatCannotStartAnApplicationGiveNoTile)
{
    struct EntryCase {
        const char* file;
        // A byte array and not a C string, because the binary case contains zero bytes that would
        // cut the text short.
        QByteArray contents;
    };
    // The reasons differ: a Type other than Application, a quote that never closes, a field code
    // inside quotes, an unknown field code, a field code in place of the program, no Exec, no
    // Desktop Entry group, and binary data. The binary literal is split after \x7f because the hex
    // escape would otherwise take in the E, and its length of 8 is given because of the zeros.
    const EntryCase broken[] = {
        {"link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n"},
        {"unclosed.desktop", application("Exec=\"editor --open")},
        {"code-in-quotes.desktop", application("Exec=\"editor %F\"")},
        {"unknown-code.desktop", application("Exec=editor %z")},
        {"program-from-a-file.desktop", application("Exec=%f")},
        {"no-command.desktop", application("")},
        {"not-an-entry.desktop", "[Something Else]\nType=Application\nExec=editor\n"},
        {"binary.desktop", QByteArray("\x7f" "ELF\0\0\x01\xff", 8)},
    };
    Array apps {tile(fileURL("before.desktop"), "Before")};
    writeFile(file("before.desktop"), application("Exec=before"));
    for (const auto& c : broken) {
        writeFile(file(c.file), c.contents);
        // Labelled with its own file name, so an entry accepted by mistake shows up by name in the
        // failed comparison.
        apps.push_back(tile(fileURL(c.file), c.file));
    }
    // This file is not written at all, which adds an absent entry to the malformed ones.
    apps.push_back(tile(fileURL("missing.desktop"), "Missing"));
    apps.push_back(tile(fileURL("after.desktop"), "After"));
    writeFile(file("after.desktop"), application("Exec=after"));
    dock.set(DockReader::persistentApps, apps);

    provider.refresh();
    EXPECT_EQ(titles(provider.items()), (QStringList {"Before", "After"}));
}

TEST_F(DockItemsProviderTest, ActivationOpensTheItemBehindTheTile)
{
    writeFile(file("editor.desktop"), application("Exec=editor"));
    QDir(folder.path()).mkpath(QStringLiteral("Projects"));
    dock.set(DockReader::persistentApps, Array {tile(fileURL("editor.desktop"), "Editor")});
    dock.set(DockReader::persistentOthers, Array {tile(fileURL("Projects") + "/", "Projects")});
    provider.refresh();
    ASSERT_EQ(provider.items().size(), 2u);
    // Copies, because the refresh below rebuilds the row and these two items are used again after
    // it.
    const RowItem editor = provider.items()[0];
    const RowItem projects = provider.items()[1];

    provider.activate(editor);
    provider.activate(projects);
    // Both kinds of tile go through the workspace's open call; for the application that is the
    // desktop entry file itself, and launched stays empty.
    EXPECT_EQ(workspace.opened, (std::vector<QUrl> {QUrl::fromLocalFile(file("editor.desktop")), QUrl(fileURL("Projects") + "/")}));

    // A tile the Dock no longer keeps does nothing, even though the panel still shows it.
    dock.remove(DockReader::persistentOthers);
    provider.refresh();
    provider.activate(projects);
    // Editor is still in the Dock here, so the empty revealed list shows that the action is
    // ignored, not that its item has gone.
    provider.perform(RowAction::openInFinder, editor);
    EXPECT_EQ(workspace.opened.size(), 2u);
    EXPECT_TRUE(workspace.revealed.empty());
    EXPECT_TRUE(workspace.launched.empty());
}

// Pinned names are looked up in an applications folder. Broken is left out because its field code
// stands inside quotes, like code-in-quotes.desktop above.
TEST(DockItemsProviderDesktop, ThePinnedApplicationsAreTheRow)
{
    QTemporaryDir folder;
    const QString applications = QDir(folder.path()).filePath(QStringLiteral("applications"));
    writeFile(applications + "/org.example.Editor.desktop", application("Exec=editor %U\nName[de]=Bearbeiter"));
    writeFile(applications + "/org.example.Broken.desktop", application("Exec=editor \"%U\""));
    writeFile(applications + "/org.example.Files.desktop", "[Desktop Entry]\nType=Application\nName=Files\nExec=files\n");
    SimPinnedApplications pinned;
    pinned.stored = Array {"org.example.Editor.desktop", "org.example.Broken.desktop", "org.example.Files.desktop",
        "org.example.Editor.desktop"};
    // The language comes from a callback fixed to "de": Editor shows Name[de] in place of
    // Name=App, while Files has no German name and keeps its plain one.
    const DockReader reader(pinned, DesktopApplications({applications}), Localization([] { return QStringLiteral("de"); }));
    RecordingWorkspace workspace;
    DockItemsProvider provider(reader, workspace);

    provider.refresh();

    EXPECT_EQ(titles(provider.items()), (QStringList {"Bearbeiter", "Files"})) << "pinned twice, shown once";
    // EXPECT_EQ above lets the test run on after a mismatch, so this guards the access to the
    // first item.
    ASSERT_FALSE(provider.items().empty());
    provider.activate(provider.items()[0]);
    EXPECT_EQ(workspace.opened, std::vector<QUrl> {QUrl::fromLocalFile(applications + "/org.example.Editor.desktop")});
}

} // namespace
