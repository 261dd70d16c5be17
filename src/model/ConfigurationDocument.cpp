#include "model/ConfigurationDocument.h"

#include "runtime/Base64.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace lumenfly {
namespace {

using Json = nlohmann::json;

const char* const schemaVersionKey = "schemaVersion";
const char* const tabsKey = "tabs";
// Read only from documents in the older layout, never written.
const char* const rowsKey = "rows";
const char* const preferencesKey = "preferences";

DecodingError failure(DecodingError::Kind kind, QString description)
{
    return DecodingError {kind, std::move(description)};
}

// --- JSON values -----------------------------------------------------------------------------

const Json* member(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> stringValue(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// An integer, or a number with no fraction that fits: 7.0 counts, 7.5 does not.
std::optional<std::int64_t> integerValue(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first double above the range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<double> doubleValue(const Json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// The canonical 8-4-4-4-12 form only, in either case.
std::optional<QUuid> uuidValue(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 36)
        return std::nullopt;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const bool isHex = (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')
            || (character >= 'A' && character <= 'F');
        const bool isHyphenPlace = index == 8 || index == 13 || index == 18 || index == 23;
        if (isHyphenPlace ? character != '-' : !isHex)
            return std::nullopt;
    }
    return QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<QByteArray> bytesValue(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    return decodePaddedBase64(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

Json toJson(const QString& text)
{
    return text.toStdString();
}

Json toJson(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

Json toJson(const std::vector<QString>& texts)
{
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(toJson(text));
    return array;
}

Json toJson(std::int64_t number)
{
    return number;
}

Json toJson(double number)
{
    return number;
}

Json toJson(bool flag)
{
    return flag;
}

// --- Preferences record ------------------------------------------------------------------------

// Every field with its key, in declaration order, for reading and writing alike.
template <typename Record, typename Visitor>
void visitFields(Record& record, Visitor&& visit)
{
    visit("monitorMode", record.monitorMode);
    visit("specificScreenID", record.specificScreenID);
    visit("clipboardLimit", record.clipboardLimit);
    visit("clipboardEnabledKinds", record.clipboardEnabledKinds);
    visit("clipboardExcludeBundleIDs", record.clipboardExcludeBundleIDs);
    visit("launchAtLogin", record.launchAtLogin);
    visit("hasCompletedOnboarding", record.hasCompletedOnboarding);
    visit("showPreviews", record.showPreviews);
    visit("pasteOnSelect", record.pasteOnSelect);
    visit("activateOnModifierRelease", record.activateOnModifierRelease);
    visit("doubleCommandOpensPanel", record.doubleCommandOpensPanel);
    visit("typeToSearch", record.typeToSearch);
    visit("hotCorner", record.hotCorner);
    visit("backgroundDim", record.backgroundDim);
    visit("overlayFractionX", record.overlayFractionX);
    visit("overlayFractionY", record.overlayFractionY);
    visit("activeTabID", record.activeTabID);
    visit("tabsPlacement", record.tabsPlacement);
    visit("showTabIcons", record.showTabIcons);
    visit("appearance", record.appearance);
    visit("panelSize", record.panelSize);
    visit("panelStyle", record.panelStyle);
    visit("allowedPluginHashes", record.allowedPluginHashes);
    visit("userCreatedPluginPaths", record.userCreatedPluginPaths);
}

std::optional<QString> readValue(const Json& value, std::type_identity<QString>)
{
    return stringValue(value);
}

std::optional<std::int64_t> readValue(const Json& value, std::type_identity<std::int64_t>)
{
    return integerValue(value);
}

std::optional<bool> readValue(const Json& value, std::type_identity<bool>)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

std::optional<double> readValue(const Json& value, std::type_identity<double>)
{
    return doubleValue(value);
}

std::optional<QUuid> readValue(const Json& value, std::type_identity<QUuid>)
{
    return uuidValue(value);
}

std::optional<std::vector<QString>> readValue(const Json& value, std::type_identity<std::vector<QString>>)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<QString> texts;
    for (const Json& element : value) {
        auto text = stringValue(element);
        if (!text)
            return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

// A missing key or null leaves the setting out; any other value of the wrong type fails the record.
std::optional<PreferencesRecord> decodePreferences(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    PreferencesRecord record;
    bool decoded = true;
    visitFields(record, [&](const char* key, auto& field) {
        const Json* value = member(object, key);
        if (!decoded || !value || value->is_null())
            return;
        using Value = typename std::remove_reference_t<decltype(field)>::value_type;
        field = readValue(*value, std::type_identity<Value> {});
        decoded = field.has_value();
    });
    return decoded ? std::optional(record) : std::nullopt;
}

Json encodePreferences(const PreferencesRecord& record)
{
    Json object = Json::object();
    visitFields(record, [&](const char* key, const auto& field) {
        if (field)
            object[key] = toJson(*field);
    });
    return object;
}

// --- Tabs, rows and items ----------------------------------------------------------------------

// The keys read from a tab, a row and an item; the lists they hold are read apart.
constexpr std::array<std::string_view, 3> tabFields {"id", "name", "symbol"};
constexpr std::array<std::string_view, 7> rowFields {"id", "type", "name", "tileSize", "tint", "folderPath", "folderSort"};
constexpr std::array<std::string_view, 5> itemFields {"id", "bookmarkData", "displayName", "kind", "addedAt"};

// A tab's, row's or item's values in the order of its keys above; null where a key was absent.
// Looked up by place rather than by name, so that millions of small objects cost no map each.
using FieldValues = std::array<Json, rowFields.size()>;
static_assert(tabFields.size() <= rowFields.size() && itemFields.size() <= rowFields.size());
const FieldValues noValues;

// Where `key` stands among `names`; -1 when it is not one of them.
template <std::size_t count>
constexpr int fieldIndex(const std::array<std::string_view, count>& names, std::string_view key)
{
    for (std::size_t index = 0; index < count; ++index) {
        if (names[index] == key)
            return static_cast<int>(index);
    }
    return -1;
}

template <std::size_t count>
consteval std::size_t at(const std::array<std::string_view, count>& names, std::string_view key)
{
    const int index = fieldIndex(names, key);
    if (index < 0)
        throw "not a field";
    return static_cast<std::size_t>(index);
}

std::optional<ItemRecord> decodeItem(const FieldValues& values)
{
    auto id = uuidValue(values[at(itemFields, "id")]);
    auto bookmarkData = bytesValue(values[at(itemFields, "bookmarkData")]);
    auto displayName = stringValue(values[at(itemFields, "displayName")]);
    auto kind = stringValue(values[at(itemFields, "kind")]);
    auto addedAt = doubleValue(values[at(itemFields, "addedAt")]);
    if (!id || !bookmarkData || !displayName || !kind || !addedAt)
        return std::nullopt;
    return ItemRecord {*id, std::move(*bookmarkData), std::move(*displayName), std::move(*kind), Date {*addedAt}};
}

QUuid idOrNew(const Json& value)
{
    const auto id = uuidValue(value);
    return id ? *id : QUuid::createUuid();
}

// Nothing for a row without a textual type. `items` only when the row's "items" held a list.
std::optional<RowRecord> decodeRow(const FieldValues& values, std::optional<std::vector<ItemRecord>> items)
{
    const auto text = [&](std::size_t index) { return stringValue(values[index]); };
    auto type = text(at(rowFields, "type"));
    if (!type)
        return std::nullopt;
    return RowRecord {idOrNew(values[at(rowFields, "id")]), std::move(*type), text(at(rowFields, "name")),
        text(at(rowFields, "tileSize")), text(at(rowFields, "tint")), text(at(rowFields, "folderPath")),
        text(at(rowFields, "folderSort")), std::move(items)};
}

TabRecord decodeTab(const FieldValues& values, std::vector<RowRecord> rows)
{
    return TabRecord {idOrNew(values[at(tabFields, "id")]), stringValue(values[at(tabFields, "name")]),
        stringValue(values[at(tabFields, "symbol")]), std::move(rows)};
}

Json encodeItem(const ItemRecord& item)
{
    return Json {
        {"id", toJson(item.id)},
        {"bookmarkData", item.bookmarkData.toBase64().toStdString()},
        {"displayName", toJson(item.displayName)},
        {"kind", toJson(item.kind)},
        {"addedAt", item.addedAt.timeIntervalSinceReferenceDate},
    };
}

Json encodeRow(const RowRecord& row)
{
    Json object {{"id", toJson(row.id)}, {"type", toJson(row.type)}};
    const auto writeText = [&](const char* key, const std::optional<QString>& text) {
        if (text)
            object[key] = toJson(*text);
    };
    writeText("name", row.name);
    writeText("tileSize", row.tileSize);
    writeText("tint", row.tint);
    if (row.folderPath && !row.folderPath->isEmpty())
        object["folderPath"] = toJson(*row.folderPath);
    writeText("folderSort", row.folderSort);
    if (row.items) {
        Json items = Json::array();
        for (const ItemRecord& item : *row.items)
            items.push_back(encodeItem(item));
        object["items"] = std::move(items);
    }
    return object;
}

Json encodeTab(const TabRecord& tab)
{
    Json object {{"id", toJson(tab.id)}};
    if (tab.name)
        object["name"] = toJson(*tab.name);
    if (tab.symbol)
        object["symbol"] = toJson(*tab.symbol);
    Json rows = Json::array();
    for (const RowRecord& row : tab.rows)
        rows.push_back(encodeRow(row));
    object["rows"] = std::move(rows);
    return object;
}

// One list of a document as decoding found it.
template <typename Record>
struct DecodedList {
    bool isPresent = false;
    bool isList = false;
    // Every element counts, whether it decodes or not.
    std::size_t elements = 0;
    std::vector<Record> records;
    // An element that did not decode, or a value that was no list.
    bool hasDropped = false;
    // Why the list, or a list inside one of its elements, went past its limit.
    std::optional<QString> excess;

    static DecodedList notAList()
    {
        DecodedList list;
        list.isPresent = true;
        list.hasDropped = true;
        return list;
    }

    template <typename Inner>
    void takeExcessOf(const DecodedList<Inner>& inner)
    {
        if (!excess)
            excess = inner.excess;
    }
};

bool isPreferenceKey(const std::string& key)
{
    static const std::set<std::string> keys = [] {
        std::set<std::string> names;
        PreferencesRecord record;
        visitFields(record, [&](const char* name, auto&) { names.insert(name); });
        return names;
    }();
    return keys.contains(key);
}

// Reads the text in one pass, keeping only what the records need. The parser's own document
// holds every element of every list until the end, whatever it is: a file of millions of empty
// objects took minutes and gigabytes. Here a container that no version reads is passed over
// without being built, an element that does not decode is gone when it ends, and a list past its
// limit is not kept: the parse stops there when the version read so far reads that list, and
// counts it to its end otherwise. Where a key repeats, its last value counts.
class DocumentReader {
public:
    DocumentReader() { frames.reserve(ConfigurationDocument::maximumNesting + 1); }

    // The parser's events; answering false stops it.
    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(Json(value)); }
    bool string(Json::string_t& value) { return scalar(Json(std::move(value))); }
    // JSON text has none.
    bool binary(Json::binary_t&) { return scalar(Json()); }
    bool key(Json::string_t& value)
    {
        if (skipping == 0 && !frames.empty())
            frames.back().setKey(std::move(value));
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&)
    {
        return false;
    }

    bool isTooDeep() const { return isPastNesting; }
    // Why the parse stopped at a list past its limit.
    const std::optional<QString>& stoppedAt() const { return stopReason; }
    // Once the whole text parsed.
    std::expected<ConfigurationDocument, DecodingError> document();

private:
    enum class Kind { root, tabList, tab, rowList, row, itemList, item, preferences, textList };
    // Where the value about to start belongs.
    enum class Place { nowhere, field, tabList, rowList, itemList, preferences, tab, row, item, text };
    enum class Admission { admitted, passedOver, stop };

    struct Frame {
        // The root's fields start as null, which reads as an object without keys; the
        // preferences are read as an object.
        explicit Frame(Kind kind)
            : kind(kind), fields(kind == Kind::textList ? Json::array() : kind == Kind::preferences ? Json::object() : Json())
        {
            tabs.isPresent = tabs.isList = kind == Kind::tabList;
            rows.isPresent = rows.isList = kind == Kind::rowList;
            items.isPresent = items.isList = kind == Kind::itemList;
        }

        void setKey(std::string name)
        {
            switch (kind) {
            case Kind::tab: field = fieldIndex(tabFields, name); break;
            case Kind::row: field = fieldIndex(rowFields, name); break;
            case Kind::item: field = fieldIndex(itemFields, name); break;
            default: break;
            }
            key = std::move(name);
        }

        // Where the value of the current key goes when its kind reads it.
        Json& fieldValue()
        {
            if (field < 0)
                return fields[key];
            if (!values)
                values.emplace();
            return (*values)[static_cast<std::size_t>(field)];
        }
        const FieldValues& valuesRead() const { return values ? *values : noValues; }

        Kind kind;
        // The root's and the preferences' values under the keys they read, containers among them
        // left empty; a list of texts, the texts so far.
        Json fields;
        // A tab's, row's or item's values, containers among them left empty; made at the first,
        // so that an element without any costs nothing.
        std::optional<FieldValues> values;
        std::string key;
        // The current key's place among the fields of a tab, row or item; -1 for any other key.
        int field = -1;
        DecodedList<TabRecord> tabs;
        DecodedList<RowRecord> rows;
        DecodedList<ItemRecord> items;
        // The document's "preferences", once met.
        std::optional<std::optional<PreferencesRecord>> preferences;
        // A list of texts: held something else; its elements so far.
        bool hasFailed = false;
        std::size_t texts = 0;
        // The preferences and their lists of texts, and the root for the preferences.
        std::optional<QString> excess;
    };

    Place placeOfNextValue() const;
    bool scalar(Json value);
    bool open(bool isObject);
    bool close();
    void push(Kind kind) { frames.emplace_back(kind); }
    // Counts an element of the list on top against the list's limit.
    Admission admitElement();
    void dropElement();
    // Whether the schema version read so far reads the list the top frame is in.
    bool isReadByTheVersionSoFar() const;

    std::vector<Frame> frames;
    Frame root {Kind::root};
    bool hasRoot = false;
    bool isRootAnObject = true;
    int depth = 0;
    bool isPastNesting = false;
    std::optional<QString> stopReason;
    // The levels still open inside a value that is passed over.
    int skipping = 0;
};

DocumentReader::Place DocumentReader::placeOfNextValue() const
{
    const Frame& frame = frames.back();
    const std::string& key = frame.key;
    switch (frame.kind) {
    case Kind::root:
        if (key == schemaVersionKey)
            return Place::field;
        if (key == tabsKey)
            return Place::tabList;
        if (key == rowsKey)
            return Place::rowList;
        if (key == preferencesKey)
            return Place::preferences;
        return Place::nowhere;
    case Kind::tab:
        if (key == "rows")
            return Place::rowList;
        return frame.field >= 0 ? Place::field : Place::nowhere;
    case Kind::row:
        if (key == "items")
            return Place::itemList;
        return frame.field >= 0 ? Place::field : Place::nowhere;
    case Kind::item: return frame.field >= 0 ? Place::field : Place::nowhere;
    case Kind::preferences: return isPreferenceKey(key) ? Place::field : Place::nowhere;
    case Kind::tabList: return Place::tab;
    case Kind::rowList: return Place::row;
    case Kind::itemList: return Place::item;
    case Kind::textList: return Place::text;
    }
    return Place::nowhere;
}

bool DocumentReader::isReadByTheVersionSoFar() const
{
    const Json* version = member(frames.front().fields, schemaVersionKey);
    const auto number = version ? integerValue(*version) : std::nullopt;
    if (!number || *number > ConfigurationDocument::currentSchemaVersion || frames.size() < 2)
        return false;
    switch (frames[1].kind) {
    case Kind::tabList: return *number >= 6;
    case Kind::rowList: return *number < 6;
    case Kind::preferences: return true;
    default: return false;
    }
}

DocumentReader::Admission DocumentReader::admitElement()
{
    Frame& list = frames.back();
    const auto count = [](std::size_t& elements, std::size_t limit, std::optional<QString>& excess, const char* what) {
        if (++elements <= limit)
            return true;
        if (!excess)
            excess = QStringLiteral("More than %1 %2.").arg(limit).arg(QString::fromUtf8(what));
        return false;
    };
    bool isWithin = true;
    std::optional<QString>* excess = nullptr;
    switch (list.kind) {
    case Kind::tabList:
        isWithin = count(list.tabs.elements, ConfigurationDocument::maximumTabs, list.tabs.excess, "tabs");
        excess = &list.tabs.excess;
        break;
    case Kind::rowList:
        isWithin = count(list.rows.elements, ConfigurationDocument::maximumRowsPerTab, list.rows.excess, "rows in a tab");
        excess = &list.rows.excess;
        break;
    case Kind::itemList:
        isWithin = count(list.items.elements, ConfigurationDocument::maximumItemsPerRow, list.items.excess, "items in a row");
        excess = &list.items.excess;
        break;
    case Kind::textList:
        isWithin = count(list.texts, ConfigurationDocument::maximumPreferenceListLength, list.excess, "entries in a list of preferences");
        excess = &list.excess;
        break;
    default: break;
    }
    if (isWithin)
        return Admission::admitted;
    if (isReadByTheVersionSoFar()) {
        stopReason = *excess;
        return Admission::stop;
    }
    return Admission::passedOver;
}

void DocumentReader::dropElement()
{
    Frame& list = frames.back();
    if (list.kind == Kind::tabList)
        list.tabs.hasDropped = true;
    else if (list.kind == Kind::rowList)
        list.rows.hasDropped = true;
}

bool DocumentReader::scalar(Json value)
{
    if (skipping > 0)
        return true;
    if (frames.empty()) {
        isRootAnObject = false;
        return true;
    }
    Frame& frame = frames.back();
    switch (placeOfNextValue()) {
    case Place::nowhere: break;
    case Place::field: frame.fieldValue() = std::move(value); break;
    case Place::tabList: frame.tabs = DecodedList<TabRecord>::notAList(); break;
    case Place::rowList: frame.rows = DecodedList<RowRecord>::notAList(); break;
    case Place::itemList: frame.items = DecodedList<ItemRecord>::notAList(); break;
    case Place::preferences: frame.preferences.emplace(std::nullopt); break;
    case Place::tab:
    case Place::row:
    case Place::item:
        switch (admitElement()) {
        case Admission::admitted: dropElement(); break;
        case Admission::passedOver: break;
        case Admission::stop: return false;
        }
        break;
    case Place::text:
        switch (admitElement()) {
        case Admission::admitted: break;
        case Admission::passedOver: return true;
        case Admission::stop: return false;
        }
        if (!value.is_string() || frame.hasFailed) {
            frame.hasFailed = true;
            frame.fields = Json::array();
        } else {
            frame.fields.push_back(std::move(value));
        }
        break;
    }
    return true;
}

bool DocumentReader::open(bool isObject)
{
    if (++depth > ConfigurationDocument::maximumNesting) {
        isPastNesting = true;
        return false;
    }
    if (skipping > 0) {
        ++skipping;
        return true;
    }
    if (frames.empty()) {
        if (isObject) {
            push(Kind::root);
        } else {
            isRootAnObject = false;
            skipping = 1;
        }
        return true;
    }
    Frame& frame = frames.back();
    const auto passOver = [&] {
        skipping = 1;
        return true;
    };
    const Place place = placeOfNextValue();
    switch (place) {
    case Place::nowhere: return passOver();
    case Place::field:
        // A list of texts is the one container a field can hold.
        if (frame.kind == Kind::preferences && !isObject) {
            push(Kind::textList);
            return true;
        }
        frame.fieldValue() = isObject ? Json::object() : Json::array();
        return passOver();
    case Place::tabList:
    case Place::rowList:
    case Place::itemList:
        if (!isObject) {
            push(place == Place::tabList ? Kind::tabList : place == Place::rowList ? Kind::rowList : Kind::itemList);
            return true;
        }
        if (place == Place::tabList)
            frame.tabs = DecodedList<TabRecord>::notAList();
        else if (place == Place::rowList)
            frame.rows = DecodedList<RowRecord>::notAList();
        else
            frame.items = DecodedList<ItemRecord>::notAList();
        return passOver();
    case Place::preferences:
        if (isObject) {
            push(Kind::preferences);
            return true;
        }
        frame.preferences.emplace(std::nullopt);
        return passOver();
    case Place::tab:
    case Place::row:
    case Place::item:
    case Place::text:
        break;
    }
    switch (admitElement()) {
    case Admission::admitted: break;
    case Admission::passedOver: return passOver();
    case Admission::stop: return false;
    }
    if (place == Place::text) {
        frame.hasFailed = true;
        frame.fields = Json::array();
        return passOver();
    }
    if (!isObject) {
        dropElement();
        return passOver();
    }
    push(place == Place::tab ? Kind::tab : place == Place::row ? Kind::row : Kind::item);
    return true;
}

bool DocumentReader::close()
{
    --depth;
    if (skipping > 0) {
        --skipping;
        return true;
    }
    if (frames.size() == 1) {
        root = std::move(frames.back());
        frames.pop_back();
        hasRoot = true;
        return true;
    }
    Frame& done = frames.back();
    Frame& owner = frames[frames.size() - 2];
    switch (done.kind) {
    case Kind::root: break;
    case Kind::tabList: owner.tabs = std::move(done.tabs); break;
    case Kind::rowList: owner.rows = std::move(done.rows); break;
    case Kind::itemList: owner.items = std::move(done.items); break;
    case Kind::textList:
        owner.fields[owner.key] = done.hasFailed ? Json::object() : std::move(done.fields);
        if (!owner.excess)
            owner.excess = std::move(done.excess);
        break;
    case Kind::preferences:
        owner.preferences.emplace(decodePreferences(done.fields));
        owner.excess = std::move(done.excess);
        break;
    case Kind::tab:
        owner.tabs.hasDropped = owner.tabs.hasDropped || done.rows.hasDropped;
        owner.tabs.takeExcessOf(done.rows);
        owner.tabs.records.push_back(decodeTab(done.valuesRead(), std::move(done.rows.records)));
        break;
    case Kind::row: {
        owner.rows.takeExcessOf(done.items);
        auto items = done.items.isList ? std::optional(std::move(done.items.records)) : std::nullopt;
        if (auto row = decodeRow(done.valuesRead(), std::move(items)))
            owner.rows.records.push_back(std::move(*row));
        else
            owner.rows.hasDropped = true;
        break;
    }
    case Kind::item:
        // Without any of its fields, an item cannot decode.
        if (auto item = done.values ? decodeItem(*done.values) : std::nullopt)
            owner.items.records.push_back(std::move(*item));
        break;
    }
    frames.pop_back();
    return true;
}

std::expected<ConfigurationDocument, DecodingError> DocumentReader::document()
{
    if (!hasRoot || !isRootAnObject)
        return std::unexpected(failure(DecodingError::Kind::typeMismatch, QStringLiteral("The document is not a JSON object.")));

    ConfigurationDocument document;
    document.schemaVersion = 1;
    if (const Json* version = member(root.fields, schemaVersionKey)) {
        const auto number = integerValue(*version);
        if (!number)
            return std::unexpected(failure(DecodingError::Kind::typeMismatch, QStringLiteral("\"schemaVersion\" is not an integer.")));
        document.schemaVersion = *number;
    }

    const auto tooMany = [](const QString& excess) { return std::unexpected(failure(DecodingError::Kind::dataCorrupted, excess)); };
    if (document.schemaVersion < 6) {
        if (root.rows.excess)
            return tooMany(*root.rows.excess);
        document.tabs.push_back(TabRecord {QUuid::createUuid(), std::nullopt, std::nullopt, std::move(root.rows.records)});
        document.hasDroppedTabsOrRows = root.rows.hasDropped;
    } else if (document.schemaVersion <= ConfigurationDocument::currentSchemaVersion) {
        if (!root.tabs.isPresent)
            return std::unexpected(failure(DecodingError::Kind::keyNotFound,
                QStringLiteral("A document of schema version %1 has no key \"tabs\".").arg(document.schemaVersion)));
        if (root.tabs.excess)
            return tooMany(*root.tabs.excess);
        document.tabs = std::move(root.tabs.records);
        document.hasDroppedTabsOrRows = root.tabs.hasDropped;
    }
    if (root.excess && document.schemaVersion <= ConfigurationDocument::currentSchemaVersion)
        return tooMany(*root.excess);

    if (auto valid = ConfigurationDocument::validateIdentifiers(document.tabs); !valid)
        return std::unexpected(valid.error());

    if (root.preferences)
        document.preferences = *root.preferences;
    return document;
}

} // namespace

std::expected<ConfigurationDocument, DecodingError> ConfigurationDocument::decode(const QByteArray& json)
{
    try {
        DocumentReader reader;
        if (!Json::sax_parse(json.begin(), json.end(), &reader)) {
            if (reader.isTooDeep())
                return std::unexpected(failure(DecodingError::Kind::dataCorrupted,
                    QStringLiteral("The data nests deeper than %1 levels.").arg(maximumNesting)));
            if (reader.stoppedAt())
                return std::unexpected(failure(DecodingError::Kind::dataCorrupted, *reader.stoppedAt()));
            return std::unexpected(failure(DecodingError::Kind::dataCorrupted, QStringLiteral("The data is not valid JSON.")));
        }
        return reader.document();
    } catch (const std::exception& error) {
        return std::unexpected(failure(DecodingError::Kind::dataCorrupted, QString::fromUtf8(error.what())));
    }
}

QByteArray ConfigurationDocument::encode() const
{
    Json tabList = Json::array();
    for (const TabRecord& tab : tabs)
        tabList.push_back(encodeTab(tab));
    Json root {{schemaVersionKey, schemaVersion}, {tabsKey, std::move(tabList)}};
    if (preferences)
        root[preferencesKey] = encodePreferences(*preferences);
    // Objects keep their keys sorted; text we could not encode is replaced rather than thrown on.
    return QByteArray::fromStdString(root.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::expected<void, DecodingError> ConfigurationDocument::validateIdentifiers(const std::vector<TabRecord>& tabs)
{
    std::set<QUuid> tabIds;
    for (const TabRecord& tab : tabs) {
        if (!tabIds.insert(tab.id).second)
            return std::unexpected(failure(DecodingError::Kind::dataCorrupted,
                QStringLiteral("Duplicate tab identifier %1.").arg(tab.id.toString(QUuid::WithoutBraces).toUpper())));
        std::set<QUuid> rowIds;
        for (const RowRecord& row : tab.rows) {
            if (!rowIds.insert(row.id).second)
                return std::unexpected(failure(DecodingError::Kind::dataCorrupted,
                    QStringLiteral("Duplicate row identifier %1.").arg(row.id.toString(QUuid::WithoutBraces).toUpper())));
        }
    }
    return {};
}

ConfigurationDocument ConfigurationDocument::fromModel(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences& preferences)
{
    ConfigurationDocument document;
    for (const auto& tab : tabs) {
        TabRecord record {tab->id, std::nullopt, tab->symbol.get(), {}};
        if (!tab->name.get().isEmpty())
            record.name = tab->name.get();
        for (const auto& row : tab->rows.get())
            record.rows.push_back(RowRecord::fromRow(*row));
        document.tabs.push_back(std::move(record));
    }
    document.preferences = PreferencesRecord::fromPreferences(preferences);
    return document;
}

ConfigurationDocument::Model ConfigurationDocument::toModel() const
{
    Model model;
    model.hasDroppedTabsOrRows = hasDroppedTabsOrRows;
    for (const TabRecord& record : tabs) {
        std::vector<std::shared_ptr<TabRow>> rows;
        for (const RowRecord& row : record.rows) {
            if (auto live = row.toRow())
                rows.push_back(std::move(live));
            else
                model.hasDroppedTabsOrRows = true;
        }
        model.tabs.push_back(std::make_shared<PanelTab>(record.id, record.name.value_or(QString()), record.symbol, std::move(rows)));
    }
    model.preferences = preferences ? PreferencesRecord::toPreferences(schemaVersion, *preferences) : std::make_unique<Preferences>();
    return model;
}

RowRecord RowRecord::fromRow(const TabRow& row)
{
    RowRecord record {row.id, rawValue(row.type.get()), std::nullopt, rawValue(row.tileSize.get()), std::nullopt, row.folderPath.get(),
        std::nullopt, std::nullopt};
    if (!row.name.get().isEmpty())
        record.name = row.name.get();
    if (row.tint.get() != RowTint::none)
        record.tint = rawValue(row.tint.get());
    if (row.folderSort.get() != FolderSort::dateAdded)
        record.folderSort = rawValue(row.folderSort.get());
    if (!row.items.get().empty()) {
        record.items.emplace();
        for (const CustomItemData& item : row.items.get())
            record.items->push_back(ItemRecord {item.id, item.bookmarkData, item.displayName, rawValue(item.kind), item.addedAt});
    }
    return record;
}

std::shared_ptr<TabRow> RowRecord::toRow() const
{
    const auto rowType = fromRawValue<TabRowType>(type);
    if (!rowType)
        return nullptr;
    auto row = std::make_shared<TabRow>(*rowType, id);
    row->name = name.value_or(QString());
    row->tileSize = fromRawValue<TileSize>(tileSize.value_or(QString())).value_or(TileSize::medium);
    row->tint = fromRawValue<RowTint>(tint.value_or(QString())).value_or(RowTint::none);
    row->folderPath = folderPath;
    row->folderSort = fromRawValue<FolderSort>(folderSort.value_or(QString())).value_or(FolderSort::dateAdded);
    std::vector<CustomItemData> liveItems;
    for (const ItemRecord& item : items.value_or(std::vector<ItemRecord> {})) {
        const auto kind = fromRawValue<CustomItemData::Kind>(item.kind);
        if (item.bookmarkData.isEmpty() || !kind)
            continue;
        liveItems.push_back(CustomItemData {item.id, item.bookmarkData, item.displayName, *kind, item.addedAt});
    }
    row->items = std::move(liveItems);
    return row;
}

} // namespace lumenfly
