/*
 * Checks how configuration documents behave at and past the limits on list length and nesting.
 * Small builders glue JSON text together, from repeated elements through rows and tabs up to a
 * whole document. The tests hand that text either straight to ConfigurationDocument::decode or to
 * a ConfigurationStore by way of files in a temporary home. Two tests share hostileCases: one
 * expects decode to report corrupt data, the other expects the store to block writing and leave
 * the files alone. Counts built from the ConfigurationDocument constants follow a changed limit.
 */
#include "ModelTestSupport.h"

#include "model/ConfigurationDocument.h"
#include "model/ConfigurationStore.h"
#include "model/SystemConfigurationStorage.h"

#include <QFileInfo>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

constexpr std::size_t tabLimit = ConfigurationDocument::maximumTabs;
constexpr std::size_t rowLimit = ConfigurationDocument::maximumRowsPerTab;
constexpr std::size_t itemLimit = ConfigurationDocument::maximumItemsPerRow;
constexpr std::size_t preferenceListLimit = ConfigurationDocument::maximumPreferenceListLength;

// Joins the copies with commas but adds no brackets, so callers can splice the result into a
// longer list, as documentAtTheLimits does with its tabs. A count of 0 gives an empty result. The
// reservation counts a comma for the last element too, which is one byte more than gets written.
QByteArray repeated(const QByteArray& element, std::size_t count)
{
    QByteArray list;
    list.reserve(static_cast<qsizetype>((element.size() + 1) * count));
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0)
            list += ',';
        list += element;
    }
    return list;
}

// The version is written ahead of the tabs, so a decoder reading in order knows it before the list
// starts. The hostile case with the version last therefore has to spell out its JSON by hand.
QByteArray withTabs(const QByteArray& tabs, int version = 7)
{
    return "{\"schemaVersion\":" + QByteArray::number(version) + ",\"tabs\":[" + tabs + "]}";
}

// The key can be swapped for one the decoder does not read, which shows that the same overlong
// list is refused in one place and ignored in another.
QByteArray withExcludedApplications(std::size_t count, int version = 7, const char* key = "clipboardExcludeBundleIDs")
{
    return "{\"schemaVersion\":" + QByteArray::number(version) + R"(,"tabs":[],"preferences":{")" + key + "\":["
        + repeated("\"org.example.app\"", count) + "]}}";
}

QByteArray tabWithRows(const QByteArray& rows)
{
    return "{\"rows\":[" + rows + "]}";
}

QByteArray rowWithItems(const QByteArray& items, const char* type = "customItems")
{
    return "{\"type\":\"" + QByteArray(type) + "\",\"items\":[" + items + "]}";
}

const QByteArray usableItem
    = R"({"id":"0A000000-0000-4000-8000-00000000000A","bookmarkData":"QUJD","displayName":"A","kind":"file","addedAt":1})";

struct HostileCase {
    const char* name;
    QByteArray json;
    // Part of what the decoding error says.
    const char* says;
};

// Each one list past its limit by one element, or a shape that builds a container per byte.
std::vector<HostileCase> hostileCases()
{
    const QByteArray shelfRow = R"({"type":"shelf"})";
    // Elements that do not decode, such as `[]` for a row or `{}` for an item, count against the
    // limit just like usable ones. The last column is matched as a substring of the error, so
    // naming the list is enough.
    return {
        {"one tab too many", withTabs(repeated("{}", tabLimit + 1)), "tabs"},
        {"empty objects as tabs", withTabs(repeated("{}", 100'000)), "tabs"},
        {"empty lists as tabs", withTabs(repeated("[]", 100'000)), "tabs"},
        {"one row too many", withTabs(tabWithRows(repeated(shelfRow, rowLimit + 1))), "rows"},
        {"rows that do not decode", withTabs("{}," + tabWithRows(repeated("[]", rowLimit + 1))), "rows"},
        {"one item too many", withTabs(tabWithRows(rowWithItems(repeated(usableItem, itemLimit + 1)))), "items"},
        {"items that do not decode", withTabs(tabWithRows(rowWithItems(repeated("{}", itemLimit + 1)))), "items"},
        // The row is left out for its type, but its items were still there to read.
        {"items of a row that is left out", withTabs(tabWithRows(rowWithItems(repeated("{}", itemLimit + 1), "nothing"))), "items"},
        {"older layout, one row too many", R"({"schemaVersion":5,"rows":[)" + repeated(shelfRow, rowLimit + 1) + "]}", "rows"},
        // Read to its end before the version says whether it counts.
        {"the version after the tabs", R"({"tabs":[)" + repeated("{}", 100'000) + R"(],"schemaVersion":7})", "tabs"},
        {"one excluded application too many", withExcludedApplications(preferenceListLimit + 1), "preferences"},
        {"nested deep inside a tab", withTabs(tabWithRows(QByteArray("[").repeated(100) + QByteArray("]").repeated(100))), "deeper"},
    };
}

// Every list at its limit, each element one that decodes.
QByteArray documentAtTheLimits()
{
    // This row takes the first place and the loop starts at 1, so the tab ends up with rowLimit
    // rows and not one more.
    QByteArray rows = rowWithItems(repeated(usableItem, itemLimit));
    for (std::size_t index = 1; index < rowLimit; ++index)
        rows += R"(,{"type":"shelf"})";
    // The tab holding the rows counts as well, hence tabLimit - 1 empty ones behind it.
    QByteArray json = withTabs(tabWithRows(rows) + ',' + repeated("{}", tabLimit - 1));
    // Takes off the closing brace that withTabs wrote, so that preferences can follow as another
    // key of the same object. The return line closes it again.
    json.chop(1);
    return json + R"(,"preferences":{"clipboardExcludeBundleIDs":[)" + repeated("\"org.example.app\"", preferenceListLimit) + "]}}";
}

} // namespace

TEST(ConfigurationLimitsTest, AListPastItsLimitFailsTheDocument)
{
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        const auto document = ConfigurationDocument::decode(c.json);
        // Has to stop the test here, because a successful result holds no error for the next lines
        // to read.
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().kind, DecodingError::Kind::dataCorrupted);
        EXPECT_TRUE(document.error().description.contains(QString::fromUtf8(c.says))) << document.error().description.toStdString();
    }
}

TEST(ConfigurationLimitsTest, OnlyTheListsAVersionReadsAreLimited)
{
    const QByteArray tooManyTabs = repeated("{}", tabLimit + 1);
    const QByteArray tooManyRows = repeated(R"({"type":"shelf"})", rowLimit + 1);
    struct Case {
        const char* name;
        QByteArray json;
        std::int64_t version;
    };
    // Version 7 reads `tabs`, version 5 reads `rows`, and 8 is newer than the decoder supports.
    // Each list here is one element too long but stands where its version does not look, so
    // decoding succeeds and still reports the version it found.
    const Case cases[] = {
        {"newer schema", withTabs(tooManyTabs, 8), 8},
        {"older layout", withTabs(tooManyTabs, 5), 5},
        {"older layout's rows in a current document", R"({"schemaVersion":7,"tabs":[],"rows":[)" + tooManyRows + "]}", 7},
        {"a key no version reads", R"({"schemaVersion":7,"tabs":[],"unread":[)" + tooManyTabs + "]}", 7},
        {"preferences of a newer schema", withExcludedApplications(preferenceListLimit + 1, 8), 8},
        {"a preference no version reads", withExcludedApplications(preferenceListLimit + 1, 7, "unread"), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = ConfigurationDocument::decode(c.json);
        ASSERT_TRUE(document) << document.error().description.toStdString();
        EXPECT_EQ(document->schemaVersion, c.version);
    }
}

TEST(ConfigurationLimitsTest, AStoredDocumentPastALimitIsKeptAsItIsAndNeverWrittenOver)
{
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        // As a save leaves it: the backup holds the same.
        writeFile(home.configurationFile(), c.json);
        writeFile(home.backupFile(), c.json);

        ConfigurationStore store(std::make_unique<SystemConfigurationStorage>(home.paths), virtualClock());
        EXPECT_EQ(store.writeBlockedReason(), ConfigurationStore::WriteBlockedReason::corrupt);
        ASSERT_EQ(store.tabs().size(), 1u);
        EXPECT_TRUE(store.tabs().front()->rows.get().empty());

        store.addTab(QStringLiteral("edited"));
        // addTab has changed the tabs in memory by now, so there is something to write, and the
        // save must still be refused.
        EXPECT_FALSE(store.save());
        EXPECT_TRUE(readFile(home.configurationFile()) == c.json);
        EXPECT_TRUE(readFile(home.backupFile()) == c.json);
        // Hidden files are listed too, so a leftover whose name starts with a dot would raise the
        // count above the configuration and its backup.
        EXPECT_EQ(QDir(QFileInfo(home.configurationFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << "nothing written beside them";
    }
}

TEST(ConfigurationLimitsTest, ADocumentAtEveryLimitLoads)
{
    TemporaryHome home;
    const QByteArray json = documentAtTheLimits();
    // No backup is written, so what the store holds afterwards can only have come from this file.
    writeFile(home.configurationFile(), json);

    ConfigurationStore store(std::make_unique<SystemConfigurationStorage>(home.paths), virtualClock());
    EXPECT_EQ(store.writeBlockedReason(), std::nullopt);
    EXPECT_TRUE(store.holdsLoadedConfiguration());
    ASSERT_EQ(store.tabs().size(), tabLimit);
    const auto& rows = store.tabs().front()->rows.get();
    ASSERT_EQ(rows.size(), rowLimit);
    EXPECT_EQ(rows.front()->items.get().size(), itemLimit);
    EXPECT_EQ(store.preferences().clipboardExcludeBundleIDs.get().size(), preferenceListLimit);
    EXPECT_TRUE(readFile(home.configurationFile()) == json) << "loading writes nothing";
}
