/*
 * Writes simulated Dock lists into a defaults suite and checks which label and URL pairs come back
 * out. The fixture tests set a list through `dock` and read it through `reader`; both stand on the
 * same suite, so a write is visible at the next `entries` call. The parseEntry tests skip the
 * suite and hand over one record at a time. Two strengths of damage matter throughout: a list
 * holding anything but records reads as empty, while a record that is damaged inside costs no more
 * than its own entry.
 */
#include "services/DockReader.h"

#include "platform/sim/SimUserDefaults.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace lumenfly;
using Dictionary = PValue::Dictionary;
using Array = PValue::Array;

namespace {

// A tile as the Dock writes it: the file URL under "file-data", the label beside it, plus the
// bookkeeping keys the reader must step over.
PValue tile(const char* url, std::optional<PValue> label = std::nullopt, const char* type = "file-tile")
{
    Dictionary fileData {{"_CFURLString", url}, {"_CFURLStringType", 15}};
    Dictionary tileData {{"file-data", fileData}, {"file-type", 41}, {"bundle-identifier", "com.example.app"}};
    // Without a label the key is left out altogether, which is a different case from a label of
    // the wrong type or an empty one.
    if (label)
        tileData["file-label"] = *label;
    return Dictionary {{"GUID", 123456}, {"tile-type", type}, {"tile-data", tileData}};
}

PValue spacer(const char* type = "spacer-tile")
{
    // A spacer is a proper record with tile data and a label, but it has no "file-data", so there
    // is no URL to make an entry from.
    return Dictionary {{"GUID", 42}, {"tile-type", type}, {"tile-data", Dictionary {{"file-label", ""}}}};
}

DockEntry entry(const char* label, const char* url)
{
    return DockEntry {QString::fromUtf8(label), QUrl(QString::fromUtf8(url))};
}

class DockReaderTest : public testing::Test {
protected:
    // The order of these three matters, because members are built from top to bottom: the Dock
    // suite has to be added before `dockSuite` looks for it, or the reader would be given the
    // standard defaults.
    SimUserDefaultsSuites suites;
    SimUserDefaults& dock = suites.addSuite(DockReader::domain);
    DockReader reader {DockReader::dockSuite(suites), DockReader::preferencesChanged};
};

TEST_F(DockReaderTest, readsBothListsOfARealisticDockInOrder)
{
    // Mail has no label and Visual Studio Code has a number for one, so both fall back to the file
    // name, with %20 decoded to a space. The two spacers leave no gap: seven elements give five
    // entries.
    dock.set(DockReader::persistentApps,
        Array {
            tile("file:///System/Applications/Launchpad.app/", "Launchpad"),
            tile("file:///Applications/Safari.app/", "Safari"),
            spacer(),
            tile("file:///System/Applications/Mail.app/"),
            spacer("small-spacer-tile"),
            tile("file:///Applications/Visual%20Studio%20Code.app/", 7),
            tile("file:///System/Applications/System%20Settings.app/", "System Settings"),
        });
    // The second list mixes tile types. A folder URL ends in a slash, so the fallback name for
    // Projects has to come from the part before it.
    dock.set(DockReader::persistentOthers,
        Array {
            tile("file:///Users/me/Downloads/", "Downloads", "directory-tile"),
            spacer("flex-spacer-tile"),
            tile("file:///Users/me/Documents/Q3%20report.pdf", "Q3 report.pdf"),
            tile("file:///Users/me/Projects/"),
        });

    EXPECT_EQ(reader.entries(DockReader::persistentApps),
        (std::vector<DockEntry> {
            entry("Launchpad", "file:///System/Applications/Launchpad.app/"),
            entry("Safari", "file:///Applications/Safari.app/"),
            entry("Mail.app", "file:///System/Applications/Mail.app/"),
            entry("Visual Studio Code.app", "file:///Applications/Visual%20Studio%20Code.app/"),
            entry("System Settings", "file:///System/Applications/System%20Settings.app/"),
        }));
    EXPECT_EQ(reader.entries(DockReader::persistentOthers),
        (std::vector<DockEntry> {
            entry("Downloads", "file:///Users/me/Downloads/"),
            entry("Q3 report.pdf", "file:///Users/me/Documents/Q3%20report.pdf"),
            entry("Projects", "file:///Users/me/Projects/"),
        }));
}

TEST_F(DockReaderTest, aListThatIsNotAllRecordsReadsAsEmpty)
{
    // An absent `value` stands for a key that is not there, which the loop produces by removing
    // it.
    struct ListCase {
        const char* name;
        std::optional<PValue> value;
    };
    // One element of the wrong type empties the list even with a good Safari tile beside it,
    // whether it comes before or after that tile. The last case gets there another way: its
    // elements are records, but none of them yields an entry.
    const ListCase cases[] = {
        {"missing key", std::nullopt},
        {"empty list", Array {}},
        {"text instead of a list", "file:///Applications/Safari.app/"},
        {"a record instead of a list", tile("file:///Applications/Safari.app/", "Safari")},
        {"a number instead of a list", 3},
        {"a number among the records", Array {tile("file:///Applications/Safari.app/", "Safari"), 1}},
        {"text among the records", Array {"file:///Applications/Mail.app/", tile("file:///Applications/Safari.app/")}},
        {"a list among the records", Array {tile("file:///Applications/Safari.app/"), Array {tile("file:///A.app/")}}},
        {"null among the records", Array {tile("file:///Applications/Safari.app/"), PValue {}}},
        {"only spacers", Array {spacer(), spacer("small-spacer-tile")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one suite, so each has to overwrite or remove what the case before it
        // left behind.
        if (c.value)
            dock.set(DockReader::persistentApps, *c.value);
        else
            dock.remove(DockReader::persistentApps);
        EXPECT_EQ(reader.entries(DockReader::persistentApps), std::vector<DockEntry> {});
    }
}

TEST_F(DockReaderTest, damagedRecordsAreSkippedAndTheRestKeepTheirOrder)
{
    // A valid file record, used below in places where it must not be found: inside an array, and
    // at the top level without "tile-data" around it.
    const Dictionary goodFile {{"_CFURLString", "file:///Applications/Notes.app/"}};
    // Each element here is a record, so the list as a whole is accepted. The seven between Safari
    // and Mail each break a different step on the way from the record to "tile-data", "file-data"
    // and the URL text; the last of them has text, but its bare spaces do not pass as a URL.
    dock.set(DockReader::persistentApps,
        Array {
            tile("file:///Applications/Safari.app/", "Safari"),
            Dictionary {},
            Dictionary {{"tile-data", "file:///Applications/Notes.app/"}},
            Dictionary {{"tile-data", Dictionary {{"file-label", "Notes"}}}},
            Dictionary {{"tile-data", Dictionary {{"file-data", Array {goodFile}}}}},
            Dictionary {{"tile-data", Dictionary {{"file-data", Dictionary {{"_CFURLString", 5}}}}}},
            Dictionary {{"file-data", goodFile}},
            tile("not a url", "Broken"),
            tile("file:///Applications/Mail.app/", "Mail"),
        });

    EXPECT_EQ(reader.entries(DockReader::persistentApps),
        (std::vector<DockEntry> {
            entry("Safari", "file:///Applications/Safari.app/"),
            entry("Mail", "file:///Applications/Mail.app/"),
        }));
}

TEST(DockReaderParseEntry, urlAndLabel)
{
    // An absent `expected` means the record is refused; an absent `label` means the key is missing
    // from it.
    struct RecordCase {
        const char* url;
        std::optional<PValue> label;
        std::optional<DockEntry> expected;
    };
    // The fallback name is the last part of the decoded path once trailing slashes are gone:
    // "Stuff//" gives "Stuff", while the bare root keeps "/" and a URL without a path gives an
    // empty name. The refused rows at the end show that parsing is strict: a raw space, a broken
    // escape such as %zz or an unclosed host bracket is not repaired, and a good label does not
    // rescue the record.
    const RecordCase cases[] = {
        {"file:///Applications/Safari.app/", "Safari", entry("Safari", "file:///Applications/Safari.app/")},
        // Without a usable label the tile is named by its file, extension and escapes included.
        {"file:///Applications/Safari.app/", std::nullopt, entry("Safari.app", "file:///Applications/Safari.app/")},
        {"file:///Applications/Safari.app/", 12, entry("Safari.app", "file:///Applications/Safari.app/")},
        {"file:///Applications/Safari.app/", Array {"Safari"}, entry("Safari.app", "file:///Applications/Safari.app/")},
        {"file:///Users/me/My%20Notes.txt", std::nullopt, entry("My Notes.txt", "file:///Users/me/My%20Notes.txt")},
        {"file:///Users/me/Stuff//", std::nullopt, entry("Stuff", "file:///Users/me/Stuff//")},
        {"file:///", std::nullopt, entry("/", "file:///")},
        {"https://example.com", std::nullopt, entry("", "https://example.com")},
        // An empty label is still the user's label.
        {"file:///Applications/Safari.app/", "", entry("", "file:///Applications/Safari.app/")},
        // Text is taken as a URL, never as a path.
        {"/Applications/Safari.app", std::nullopt, entry("Safari.app", "/Applications/Safari.app")},
        {"", "Empty", std::nullopt},
        {"file:///Users/me/My Notes.txt", "Spaced", std::nullopt},
        {"file:///Users/me/100%zz", "Escape", std::nullopt},
        {"http://[::1/", "Host", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const PValue record = tile(c.url, c.label);
        EXPECT_EQ(DockReader::parseEntry(*record.dictionary()), c.expected);
    }
}

TEST(DockReaderParseEntry, deepNestingIsNeitherFollowedNorMistakenForATile)
{
    // Records wrapped in themselves a thousand times over, where the reader looks one level deep.
    PValue nestedTile = tile("file:///Applications/Safari.app/", "Safari");
    PValue nestedFile = Dictionary {{"_CFURLString", "file:///Applications/Safari.app/"}};
    PValue nestedText = "file:///Applications/Safari.app/";
    // Moves the value into a new dictionary and puts that back in its place, so a round adds one
    // level without copying the levels already built.
    const auto wrap = [](PValue& value, const char* key) {
        Dictionary outer;
        outer.emplace(QString::fromUtf8(key), std::move(value));
        value = std::move(outer);
    };
    for (int depth = 0; depth < 1000; ++depth) {
        wrap(nestedTile, "tile-data");
        wrap(nestedFile, "file-data");
        Array outer;
        outer.push_back(std::move(nestedText));
        nestedText = std::move(outer);
    }
    // Each record goes wrong at the first place the reader looks. The outer "tile-data" holds
    // another "tile-data" instead of "file-data", the outer "file-data" holds another "file-data"
    // instead of the URL key, and the URL key holds an array instead of text. A search that
    // descended would find Safari at the bottom of each.
    const Dictionary records[] = {
        *nestedTile.dictionary(),
        Dictionary {{"tile-data", Dictionary {{"file-data", nestedFile}}}},
        Dictionary {{"tile-data", Dictionary {{"file-data", Dictionary {{"_CFURLString", nestedText}}}}}},
    };
    for (const auto& record : records)
        EXPECT_EQ(DockReader::parseEntry(record), std::nullopt);
}

TEST_F(DockReaderTest, eachCallSeesWhatTheDockWroteLast)
{
    dock.set(DockReader::persistentApps, Array {tile("file:///Applications/Safari.app/", "Safari")});
    ASSERT_EQ(reader.entries(DockReader::persistentApps).size(), 1u);

    // Mail is put in front of the Safari tile that was already there, so neither a remembered
    // first result nor one that appends new tiles would match.
    dock.set(DockReader::persistentApps,
        Array {tile("file:///Applications/Mail.app/", "Mail"), tile("file:///Applications/Safari.app/", "Safari")});
    EXPECT_EQ(reader.entries(DockReader::persistentApps),
        (std::vector<DockEntry> {
            entry("Mail", "file:///Applications/Mail.app/"),
            entry("Safari", "file:///Applications/Safari.app/"),
        }));

    dock.remove(DockReader::persistentApps);
    EXPECT_EQ(reader.entries(DockReader::persistentApps), std::vector<DockEntry> {});
}

TEST(DockReaderSuite, withoutADockDomainTheStandardDefaultsStandInAndTheDockIsEmpty)
{
    SimUserDefaultsSuites suites;
    UserDefaults& suite = DockReader::dockSuite(suites);
    // Compares addresses, since the point is which suite is returned and not what it contains.
    EXPECT_EQ(&suite, &suites.standard());

    const DockReader reader(suite, DockReader::preferencesChanged);
    EXPECT_EQ(reader.entries(DockReader::persistentApps), std::vector<DockEntry> {});
    EXPECT_EQ(reader.entries(DockReader::persistentOthers), std::vector<DockEntry> {});
    EXPECT_EQ(reader.notificationName(), QStringLiteral("com.apple.dock.prefchanged"));

    // Once the domain exists it is the one read, not the standard defaults.
    SimUserDefaults& dock = suites.addSuite(QStringLiteral("com.apple.dock"));
    // The same call gave the standard defaults above, so the choice is made anew at each call. A
    // reader has to be built from a suite fetched after the domain exists.
    EXPECT_EQ(&DockReader::dockSuite(suites), &dock);
}

TEST(DockEntryTest, equalityAndHashTakeLabelAndUrl)
{
    // The last two each differ from the first in a single field, so an equality that left out the
    // label or the URL would fail below.
    const DockEntry safari = entry("Safari", "file:///Applications/Safari.app/");
    const DockEntry sameAgain = entry("Safari", "file:///Applications/Safari.app/");
    const DockEntry otherCopy = entry("Safari", "file:///Users/me/Applications/Safari.app/");
    const DockEntry renamed = entry("Browser", "file:///Applications/Safari.app/");

    EXPECT_EQ(safari, sameAgain);
    // Equal entries must hash alike or a set could hold both. Unequal ones are not compared by
    // hash, because collisions are allowed.
    EXPECT_EQ(std::hash<DockEntry> {}(safari), std::hash<DockEntry> {}(sameAgain));
    EXPECT_NE(safari, otherCopy);
    EXPECT_NE(safari, renamed);

    // Four go in and `sameAgain` is a duplicate of `safari`, which leaves three.
    const std::unordered_set<DockEntry> set {safari, sameAgain, otherCopy, renamed};
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
