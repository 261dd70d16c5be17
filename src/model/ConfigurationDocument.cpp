#include "model/ConfigurationDocument.h"

#include "runtime/Base64.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>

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
    const auto text = stringValue(value);
    if (!text || text->size() != 36)
        return std::nullopt;
    for (qsizetype index = 0; index < text->size(); ++index) {
        const char16_t character = text->at(index).unicode();
        const bool isHex = (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f')
            || (character >= u'A' && character <= u'F');
        const bool isHyphenPlace = index == 8 || index == 13 || index == 18 || index == 23;
        if (isHyphenPlace ? character != u'-' : !isHex)
            return std::nullopt;
    }
    return QUuid::fromString(*text);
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

std::optional<ItemRecord> decodeItem(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto readRequired = [&](const char* key, auto reader) -> decltype(reader(value)) {
        const Json* field = member(value, key);
        return field ? reader(*field) : std::nullopt;
    };
    auto id = readRequired("id", uuidValue);
    auto bookmarkData = readRequired("bookmarkData", bytesValue);
    auto displayName = readRequired("displayName", stringValue);
    auto kind = readRequired("kind", stringValue);
    auto addedAt = readRequired("addedAt", doubleValue);
    if (!id || !bookmarkData || !displayName || !kind || !addedAt)
        return std::nullopt;
    return ItemRecord {*id, std::move(*bookmarkData), std::move(*displayName), std::move(*kind), Date {*addedAt}};
}

// Absent, or of another type: nothing, silently.
std::optional<QString> optionalString(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value ? stringValue(*value) : std::nullopt;
}

QUuid idOrNew(const Json& object)
{
    const Json* value = member(object, "id");
    const auto id = value ? uuidValue(*value) : std::nullopt;
    return id ? *id : QUuid::createUuid();
}

// The elements of object[key] that decode, in order; anything else gives none and fails nothing.
// `dropped` learns whether something that was there got left out.
template <typename Decoder>
auto decodeLossy(const Json& object, const char* key, Decoder decode, bool* dropped = nullptr)
{
    using Record = typename std::invoke_result_t<Decoder, const Json&>::value_type;
    std::vector<Record> records;
    const Json* array = member(object, key);
    const auto drop = [&] {
        if (dropped)
            *dropped = true;
    };
    if (!array)
        return records;
    if (!array->is_array()) {
        drop();
        return records;
    }
    for (const Json& element : *array) {
        if (auto record = decode(element))
            records.push_back(std::move(*record));
        else
            drop();
    }
    return records;
}

std::optional<RowRecord> decodeRow(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto type = optionalString(value, "type");
    if (!type)
        return std::nullopt;
    RowRecord row {idOrNew(value), std::move(*type), optionalString(value, "name"), optionalString(value, "tileSize"),
        optionalString(value, "tint"), optionalString(value, "folderPath"), optionalString(value, "folderSort"), std::nullopt};
    if (const Json* items = member(value, "items"); items && items->is_array())
        row.items = decodeLossy(value, "items", decodeItem);
    return row;
}

std::optional<TabRecord> decodeTab(const Json& value, bool& droppedRows)
{
    if (!value.is_object())
        return std::nullopt;
    return TabRecord {idOrNew(value), optionalString(value, "name"), optionalString(value, "symbol"),
        decodeLossy(value, "rows", decodeRow, &droppedRows)};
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

// The library's own document builder, stopped the moment a level past maximumNesting opens:
// a file of unclosed brackets would otherwise build a level per byte before it fails. Its
// parser callback could stop only by throwing, and it looks through a container's elements at
// the end of every object inside, which grows with the square of a long list.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(Json& root) : builder(root, false) {}

    bool isTooDeep() const { return depth > ConfigurationDocument::maximumNesting; }

    bool null() { return builder.null(); }
    bool boolean(bool value) { return builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return builder.number_float(value, text); }
    bool string(Json::string_t& value) { return builder.string(value); }
    bool binary(Json::binary_t& value) { return builder.binary(value); }
    bool key(Json::string_t& value) { return builder.key(value); }
    bool start_object(std::size_t elements) { return ++depth <= ConfigurationDocument::maximumNesting && builder.start_object(elements); }
    bool end_object()
    {
        --depth;
        return builder.end_object();
    }
    bool start_array(std::size_t elements) { return ++depth <= ConfigurationDocument::maximumNesting && builder.start_array(elements); }
    bool end_array()
    {
        --depth;
        return builder.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return builder.parse_error(position, token, error);
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> builder;
    int depth = 0;
};

std::expected<ConfigurationDocument, DecodingError> decodeDocument(const Json& root)
{
    if (!root.is_object())
        return std::unexpected(failure(DecodingError::Kind::typeMismatch, QStringLiteral("The document is not a JSON object.")));

    ConfigurationDocument document;
    document.schemaVersion = 1;
    if (const Json* version = member(root, schemaVersionKey)) {
        const auto number = integerValue(*version);
        if (!number)
            return std::unexpected(failure(DecodingError::Kind::typeMismatch, QStringLiteral("\"schemaVersion\" is not an integer.")));
        document.schemaVersion = *number;
    }

    if (document.schemaVersion < 6) {
        document.tabs.push_back(TabRecord {QUuid::createUuid(), std::nullopt, std::nullopt,
            decodeLossy(root, rowsKey, decodeRow, &document.hasDroppedTabsOrRows)});
    } else if (document.schemaVersion <= ConfigurationDocument::currentSchemaVersion) {
        if (!member(root, tabsKey))
            return std::unexpected(failure(DecodingError::Kind::keyNotFound,
                QStringLiteral("A document of schema version %1 has no key \"tabs\".").arg(document.schemaVersion)));
        bool& dropped = document.hasDroppedTabsOrRows;
        document.tabs = decodeLossy(root, tabsKey, [&](const Json& tab) { return decodeTab(tab, dropped); }, &dropped);
    }

    if (auto valid = ConfigurationDocument::validateIdentifiers(document.tabs); !valid)
        return std::unexpected(valid.error());

    if (const Json* preferences = member(root, preferencesKey))
        document.preferences = decodePreferences(*preferences);
    return document;
}

} // namespace

std::expected<ConfigurationDocument, DecodingError> ConfigurationDocument::decode(const QByteArray& json)
{
    try {
        Json root;
        DepthLimitedBuilder builder(root);
        if (!Json::sax_parse(json.begin(), json.end(), &builder)) {
            if (builder.isTooDeep())
                return std::unexpected(failure(DecodingError::Kind::dataCorrupted,
                    QStringLiteral("The data nests deeper than %1 levels.").arg(maximumNesting)));
            return std::unexpected(failure(DecodingError::Kind::dataCorrupted, QStringLiteral("The data is not valid JSON.")));
        }
        return decodeDocument(root);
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
