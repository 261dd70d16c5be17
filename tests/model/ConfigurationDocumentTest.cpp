/*
 * Checks the way of a saved configuration from JSON text to records, from records to the live
 * model, and back to text. `decode` refuses a document only for faults that concern it as a whole;
 * smaller faults cost just the element or field they sit in. `toModel` then applies the defaults
 * and leaves out what the live model cannot represent, so several tests look at both stages of one
 * input. The last test goes the other way, through `fromModel` and `encode`, and parses the text
 * again to see which keys were written.
 */
#include "model/ConfigurationDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

// Upper case, as ids are written by `encode`. The letters in them let a lower-case spelling be
// tested against the same id.
const char* const idA = "0A000000-0000-4000-8000-00000000000A";
const char* const idB = "0B000000-0000-4000-8000-00000000000B";

std::expected<ConfigurationDocument, DecodingError> decode(const char* json)
{
    // The length is taken up to the first null character, so a literal with a null inside would be
    // cut there.
    return ConfigurationDocument::decode(QByteArray(json));
}

// Record types are still text, so a type unknown to the model is listed as well.
std::vector<QString> rowTypes(const TabRecord& tab)
{
    std::vector<QString> types;
    for (const auto& row : tab.rows)
        types.push_back(row.type);
    return types;
}

QStringList keysOf(const QJsonObject& object)
{
    // Qt returns the keys sorted, so expected lists are alphabetical and say nothing about the
    // order in the text.
    return object.keys();
}

} // namespace

TEST(ConfigurationDocumentTest, DocumentsThatFailAsAWhole)
{
    struct Case {
        const char* name;
        const char* json;
        DecodingError::Kind kind;
    };
    // Kept in named strings because the table below holds only pointers into them.
    const std::string duplicateTabs = std::string(R"({"schemaVersion":7,"tabs":[{"id":")") + idA + R"("},{"id":")" + idA + R"("}]})";
    const std::string duplicateRows = std::string(R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"shelf","id":")") + idA
        + R"("},{"type":"nothing","id":")" + idA + R"("}]}]})";
    // From version 6 on a missing "tabs" key is an error, even with "rows" present. A "tabs" that
    // is there but null is accepted, as `VersionsAndLayouts` shows. The number beyond the range is
    // 2^64 - 1, while a signed 64-bit integer ends at 2^63 - 1.
    const Case cases[] = {
        {"not JSON", "{\"schemaVersion\":", DecodingError::Kind::dataCorrupted},
        {"empty text", "", DecodingError::Kind::dataCorrupted},
        {"top level not an object", "[1, 2]", DecodingError::Kind::typeMismatch},
        {"version 7 without tabs", R"({"schemaVersion":7})", DecodingError::Kind::keyNotFound},
        {"version 6 without tabs", R"({"schemaVersion":6,"rows":[]})", DecodingError::Kind::keyNotFound},
        {"version as a string", R"({"schemaVersion":"7","tabs":[]})", DecodingError::Kind::typeMismatch},
        {"version with a fraction", R"({"schemaVersion":7.5,"tabs":[]})", DecodingError::Kind::typeMismatch},
        {"version null", R"({"schemaVersion":null,"tabs":[]})", DecodingError::Kind::typeMismatch},
        {"version beyond 64 bits", R"({"schemaVersion":18446744073709551615})", DecodingError::Kind::typeMismatch},
        {"two tabs of one id", duplicateTabs.c_str(), DecodingError::Kind::dataCorrupted},
        // The row of an unknown type still counts.
        {"two rows of one id in a tab", duplicateRows.c_str(), DecodingError::Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = decode(c.json);
        // Has to be fatal: `error()` may only be read when there is no value.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
    }
    EXPECT_TRUE(decode(R"({"schemaVersion":7})").error().description.contains(QStringLiteral("tabs")));
}

TEST(ConfigurationDocumentTest, NestingPastTheLimitIsRefusedWhileParsing)
{
    // The document is the first level; a key no version reads holds the rest.
    const auto nestedTo = [](int levels) {
        // The object takes one level, so 64 levels are the object and 63 arrays inside one
        // another.
        return R"({"schemaVersion":7,"tabs":[],"unread":)" + QByteArray("[").repeated(levels - 1) + QByteArray("]").repeated(levels - 1) + "}";
    };
    // The limit itself is still allowed; one level more is refused, even though the key holding it
    // is never read.
    EXPECT_TRUE(ConfigurationDocument::decode(nestedTo(ConfigurationDocument::maximumNesting)));
    const auto deeper = ConfigurationDocument::decode(nestedTo(ConfigurationDocument::maximumNesting + 1));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().kind, DecodingError::Kind::dataCorrupted);

    // Unclosed brackets are refused at the limit, not at the end of the text.
    const auto unclosed = ConfigurationDocument::decode(QByteArray("[").repeated(1'000'000));
    ASSERT_FALSE(unclosed);
    // This text is malformed as well, so the kind of error could not tell the two reasons apart.
    // Only the description shows that the depth stopped it.
    EXPECT_TRUE(unclosed.error().description.contains(QStringLiteral("deeper than 64"))) << unclosed.error().description.toStdString();
}

TEST(ConfigurationDocumentTest, VersionsAndLayouts)
{
    // A missing version counts as 1. That is the older layout, whose top-level rows make up a
    // single tab, so even an empty object yields one tab without rows.
    const auto empty = decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->schemaVersion, 1);
    ASSERT_EQ(empty->tabs.size(), 1u);
    EXPECT_EQ(empty->tabs[0].name, std::nullopt);
    EXPECT_EQ(empty->tabs[0].symbol, std::nullopt);
    EXPECT_TRUE(empty->tabs[0].rows.empty());
    // The record keeps absent preferences absent; it is `toModel` that fills in the defaults, such
    // as `pasteOnSelect` being on.
    EXPECT_EQ(empty->preferences, std::nullopt);
    const auto model = empty->toModel();
    ASSERT_EQ(model.tabs.size(), 1u);
    EXPECT_TRUE(model.tabs[0]->name.get().isEmpty());
    EXPECT_TRUE(model.preferences->pasteOnSelect.get());

    // A version of 7.0 is a whole number and passes, unlike the 7.5 refused above. A "tabs" of the
    // wrong shape reads as an empty list.
    for (const char* json : {R"({"schemaVersion":7,"tabs":[]})", R"({"schemaVersion":7,"tabs":null})", R"({"schemaVersion":7.0,"tabs":{}})"}) {
        SCOPED_TRACE(json);
        const auto document = decode(json);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->schemaVersion, 7);
        EXPECT_TRUE(document->tabs.empty());
    }

    // In a newer version the tabs are not read at all: two equal ids and a bare number would
    // otherwise cost something. Decoding still succeeds, so a caller can see the version number.
    const auto future = decode(R"({"schemaVersion":8,"tabs":[{"id":"x"},{"id":"x"}, 3]})");
    ASSERT_TRUE(future);
    EXPECT_EQ(future->schemaVersion, 8);
    EXPECT_TRUE(future->tabs.empty());

    // Up to version 5 the top-level rows count and "tabs" is ignored. The version 7 document below
    // has both keys too and is read the other way round.
    const auto older = decode(R"({"schemaVersion":5,"rows":[{"type":"windows"},{"type":"shelf"}],"tabs":[{"rows":[{"type":"clipboard"}]}]})");
    ASSERT_TRUE(older);
    ASSERT_EQ(older->tabs.size(), 1u);
    EXPECT_EQ(rowTypes(older->tabs[0]), (std::vector<QString> {QStringLiteral("windows"), QStringLiteral("shelf")}));

    const auto current = decode(R"({"schemaVersion":7,"rows":[{"type":"windows"}],"tabs":[{"rows":[{"type":"clipboard"}]}]})");
    ASSERT_TRUE(current);
    ASSERT_EQ(current->tabs.size(), 1u);
    EXPECT_EQ(rowTypes(current->tabs[0]), std::vector<QString> {QStringLiteral("clipboard")});
}

TEST(ConfigurationDocumentTest, ElementsThatFailAreDroppedAndTheRestSurvive)
{
    // Of the five rows, the one without a type and the one whose type is 3 are dropped, which
    // leaves shelf, nothing and folder. The 42 among the tabs goes too, while a tab with
    // unreadable rows stays and is merely empty.
    const auto document = decode(R"({"schemaVersion":7,"tabs":[
        {"name":"one","rows":[{"type":"shelf"},{"name":"no type"},{"type":3},{"type":"nothing"},{"type":"folder"}]},
        42,
        {"name":"two","rows":"none"}]})");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->tabs.size(), 2u);
    EXPECT_EQ(document->tabs[0].name, QStringLiteral("one"));
    EXPECT_EQ(document->tabs[1].name, QStringLiteral("two"));
    EXPECT_EQ(rowTypes(document->tabs[0]),
        (std::vector<QString> {QStringLiteral("shelf"), QStringLiteral("nothing"), QStringLiteral("folder")}));
    EXPECT_TRUE(document->tabs[1].rows.empty());

    const auto model = document->toModel();
    ASSERT_EQ(model.tabs[0]->rows.get().size(), 2u) << "an unknown type is left out of the live tab";
    // Positions shift between the stages: folder is the third record but the second live row,
    // because "nothing" has no live type.
    EXPECT_EQ(model.tabs[0]->rows.get()[1]->type.get(), TabRowType::folder);
}

TEST(ConfigurationDocumentTest, SaysWhetherATabOrRowWasLeftOut)
{
    // The two flags differ because rows are lost at two stages. The document's flag covers what
    // `decode` could not read; the model's takes that over and adds rows whose type is unknown.
    struct Case {
        const char* name;
        const char* json;
        bool inDocument;
        bool inModel;
    };
    // An empty list loses nothing, but null or an object in its place raises the flag although
    // both also decode to no tabs. A dropped item inside a row does not count.
    const Case cases[] = {
        {"everything read", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"shelf"}]},{"name":"no rows"}]})", false, false},
        {"no tabs", R"({"schemaVersion":7,"tabs":[]})", false, false},
        {"an item left out", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"customItems","items":[3]}]}]})", false, false},
        {"tabs null", R"({"schemaVersion":7,"tabs":null})", true, true},
        {"tabs an object", R"({"schemaVersion":7,"tabs":{}})", true, true},
        {"a tab that is no object", R"({"schemaVersion":7,"tabs":[{"rows":[]},42]})", true, true},
        {"rows that are no list", R"({"schemaVersion":7,"tabs":[{"rows":"none"}]})", true, true},
        {"a row that is no object", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"shelf"},[]]}]})", true, true},
        {"a row whose type is no text", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":3}]}]})", true, true},
        {"a row of an unknown type", R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"nothing"}]}]})", false, true},
        {"older layout, everything read", R"({"schemaVersion":5,"rows":[{"type":"shelf"}]})", false, false},
        {"older layout without rows", "{}", false, false},
        {"older layout, a row left out", R"({"schemaVersion":5,"rows":[{"type":"shelf"},{"name":"no type"}]})", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = decode(c.json);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->hasDroppedTabsOrRows, c.inDocument);
        EXPECT_EQ(document->toModel().hasDroppedTabsOrRows, c.inModel);
    }
}

TEST(ConfigurationDocumentTest, FieldsThatCannotBeReadFallBack)
{
    // Every field here has a wrong type or an unknown value, yet the tab and its row must survive
    // with defaults in place of each.
    const auto document = decode(R"({"schemaVersion":7,"tabs":[{"id":"not-a-uuid","name":5,"symbol":false,"rows":[
        {"type":"folder","name":12,"tileSize":"huge","tint":"Red","folderSort":"size","folderPath":["x"]}]}]})");
    ASSERT_TRUE(document);
    const auto model = document->toModel();
    const auto& tab = *model.tabs.at(0);
    // An unreadable id is replaced by a fresh one, so a live tab is never without.
    EXPECT_FALSE(tab.id.isNull());
    EXPECT_TRUE(tab.name.get().isEmpty());
    // An unreadable symbol becomes absent, not empty: the two are different values, as the writing
    // test shows.
    EXPECT_EQ(tab.symbol.get(), std::nullopt);
    const auto& row = *tab.rows.get().at(0);
    EXPECT_TRUE(row.name.get().isEmpty());
    EXPECT_EQ(row.tileSize.get(), TileSize::medium);
    EXPECT_EQ(row.tint.get(), RowTint::none);
    EXPECT_EQ(row.folderSort.get(), FolderSort::dateAdded);
    EXPECT_EQ(row.folderPath.get(), std::nullopt);
}

TEST(ConfigurationDocumentTest, RecordsWithoutAnIdGetANewOneAtEveryLoad)
{
    const char* json = R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"shelf"}]}]})";
    // Loading the same text twice gives different ids, so an id from one load finds nothing in the
    // next unless the document was written in between.
    const auto first = decode(json)->toModel();
    const auto second = decode(json)->toModel();
    EXPECT_NE(first.tabs[0]->id, second.tabs[0]->id);
    EXPECT_NE(first.tabs[0]->rows.get()[0]->id, second.tabs[0]->rows.get()[0]->id);
}

TEST(ConfigurationDocumentTest, ItemsNeedEveryKeyAndAUsableValue)
{
    // `decodes` says whether the item becomes a record, `inLiveRow` whether that record reaches
    // the model. An empty bookmark or an unknown kind passes the first stage and fails the second.
    struct Case {
        const char* name;
        const char* item;
        bool decodes;
        bool inLiveRow;
    };
    // "QUJD" is Base64 for ABC. "QUJDRA" would be ABCD but lacks its closing "==", and Base64 is
    // read strictly here, so it is refused like the one with a blank.
    const Case cases[] = {
        {"complete", R"({"id":"%1","bookmarkData":"QUJD","displayName":"A","kind":"file","addedAt":1.5})", true, true},
        {"integer date, lower-case id", R"({"id":"0a000000-0000-4000-8000-00000000000a","bookmarkData":"QUJD","displayName":"A","kind":"folder","addedAt":3})", true, true},
        {"without addedAt", R"({"id":"%1","bookmarkData":"QUJD","displayName":"A","kind":"file"})", false, false},
        {"date as text", R"({"id":"%1","bookmarkData":"QUJD","displayName":"A","kind":"file","addedAt":"now"})", false, false},
        {"id in braces", R"({"id":"{%1}","bookmarkData":"QUJD","displayName":"A","kind":"file","addedAt":1})", false, false},
        {"unpadded Base64", R"({"id":"%1","bookmarkData":"QUJDRA","displayName":"A","kind":"file","addedAt":1})", false, false},
        {"Base64 with a blank", R"({"id":"%1","bookmarkData":"QU JD","displayName":"A","kind":"file","addedAt":1})", false, false},
        {"empty bookmark", R"({"id":"%1","bookmarkData":"","displayName":"A","kind":"file","addedAt":1})", true, false},
        {"unknown kind", R"({"id":"%1","bookmarkData":"QUJD","displayName":"A","kind":"alias","addedAt":1})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id goes into the item first and the finished item into the document next, as both
        // templates use %1.
        const QString item = QString::fromUtf8(c.item).arg(QString::fromUtf8(idA));
        const auto document = ConfigurationDocument::decode(
            QStringLiteral(R"({"schemaVersion":7,"tabs":[{"rows":[{"type":"customItems","items":[%1]}]}]})").arg(item).toUtf8());
        ASSERT_TRUE(document);
        // A bad item costs only itself: the row stays, with an empty list.
        EXPECT_EQ(document->tabs[0].rows[0].items->size(), c.decodes ? 1u : 0u);
        const auto model = document->toModel();
        const auto& items = model.tabs[0]->rows.get()[0]->items.get();
        ASSERT_EQ(items.size(), c.inLiveRow ? 1u : 0u);
        if (c.inLiveRow) {
            EXPECT_EQ(items[0].bookmarkData, QByteArray("ABC"));
            // Ids are compared as values, so the lower-case spelling in the second case matches as
            // well.
            EXPECT_EQ(items[0].id, QUuid::fromString(QString::fromUtf8(idA)));
        }
    }
}

TEST(ConfigurationDocumentTest, RowIdsAreUniquePerTabOnly)
{
    // One id serves as the first tab's, as that of its row, and as that of the row in the second
    // tab. Only two rows of the same tab, or two tabs, may not share one.
    const auto document = ConfigurationDocument::decode(QStringLiteral(R"({"schemaVersion":7,"tabs":[
        {"id":"%1","rows":[{"type":"shelf","id":"%1"}]},{"id":"%2","rows":[{"type":"shelf","id":"%1"}]}]})")
                                                            .arg(QString::fromUtf8(idA), QString::fromUtf8(idB))
                                                            .toUtf8());
    EXPECT_TRUE(document);
}

TEST(ConfigurationDocumentTest, WritesOnlyWhatDiffersFromTheDefaults)
{
    auto tab = std::make_shared<PanelTab>();
    auto plain = std::make_shared<TabRow>(TabRowType::folder);
    // An empty path is treated like none: the keys expected for this row below do not include
    // "folderPath".
    plain->folderPath = QString();
    auto styled = std::make_shared<TabRow>(TabRowType::folder);
    styled->name = QStringLiteral("Downloads");
    styled->tint = RowTint::blue;
    styled->folderSort = FolderSort::kind;
    styled->folderPath = QStringLiteral("/home/me/Downloads");
    styled->items = std::vector {CustomItemData {QUuid::createUuid(), "x", QStringLiteral("x"), CustomItemData::Kind::folder, Date {0.5}}};
    tab->rows = {plain, styled};
    // An empty name is left out, but an empty symbol is written, because a symbol that is set to
    // nothing differs from one that was never set.
    auto symbolOnly = std::make_shared<PanelTab>(QUuid::createUuid(), QString(), QString());
    const Preferences preferences;

    const QByteArray text = ConfigurationDocument::fromModel({tab, symbolOnly}, preferences).encode();
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(keysOf(root), (QStringList {"preferences", "schemaVersion", "tabs"}));
    EXPECT_EQ(root["schemaVersion"].toInt(), 7);
    const auto tabs = root["tabs"].toArray();
    EXPECT_EQ(keysOf(tabs[0].toObject()), (QStringList {"id", "rows"}));
    EXPECT_EQ(keysOf(tabs[1].toObject()), (QStringList {"id", "rows", "symbol"}));
    EXPECT_EQ(tabs[1].toObject()["symbol"].toString(), QString());
    const auto rows = tabs[0].toObject()["rows"].toArray();
    // The tile size is written even at its default, unlike the name, tint and sort order.
    EXPECT_EQ(keysOf(rows[0].toObject()), (QStringList {"id", "tileSize", "type"}));
    EXPECT_EQ(keysOf(rows[1].toObject()), (QStringList {"folderPath", "folderSort", "id", "items", "name", "tileSize", "tint", "type"}));
    // QUuid prints lower case, whereas the document holds ids in upper case without braces.
    EXPECT_EQ(rows[1].toObject()["id"].toString(), styled->id.toString(QUuid::WithoutBraces).toUpper());
    // The one byte "x" is 0x78, which Base64 turns into "eA" and two padding signs.
    EXPECT_EQ(rows[1].toObject()["items"].toArray()[0].toObject()["bookmarkData"].toString(), QStringLiteral("eA=="));

    // Pretty-printed with the keys of every object in order.
    EXPECT_TRUE(text.startsWith("{\n  \"preferences\": {\n    \"activateOnModifierRelease\""));
    // Without tabs the key must still be written, since a version 7 document lacking it is refused
    // on loading.
    const auto emptyTabs = ConfigurationDocument::fromModel({}, preferences).encode();
    EXPECT_TRUE(emptyTabs.contains("\"tabs\": []"));
    EXPECT_FALSE(emptyTabs.contains("\"rows\""));
}
