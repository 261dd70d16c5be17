#include "services/KeyedArchive.h"

#include "model/PropertyListParser.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace lumenfly {

const ArchiveArray* ArchiveValue::array() const
{
    const auto* held = std::get_if<Array>(&value);
    return held ? held->get() : nullptr;
}

const ArchiveDictionary* ArchiveValue::dictionary() const
{
    const auto* held = std::get_if<Dictionary>(&value);
    return held ? held->get() : nullptr;
}

const QByteArray* ArchiveValue::data() const
{
    return std::get_if<QByteArray>(&value);
}

const QString* ArchiveValue::string() const
{
    return std::get_if<QString>(&value);
}

const ArchiveValue* ArchiveValue::find(QStringView key) const
{
    const auto* entries = dictionary();
    if (!entries)
        return nullptr;
    for (const auto& [entryKey, entryValue] : *entries) {
        if (entryKey == key)
            return &entryValue;
    }
    return nullptr;
}

namespace {

// Dates count from the first moment of 2001 in UTC.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
// Far enough for any real date, near enough that milliseconds fit in 64 bits.
constexpr double latestDateOffset = 1e12;

bool isString(plist_t node, std::string_view text)
{
    if (plist_get_node_type(node) != PLIST_STRING)
        return false;
    uint64_t length = 0;
    const char* characters = plist_get_string_ptr(node, &length);
    return characters && std::string_view(characters, length) == text;
}

QString stringOf(plist_t node)
{
    uint64_t length = 0;
    const char* characters = plist_get_string_ptr(node, &length);
    return characters ? QString::fromUtf8(characters, static_cast<qsizetype>(length)) : QString();
}

QByteArray dataOf(plist_t node)
{
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return bytes ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray();
}

std::optional<QDateTime> dateAt(double secondsSinceReference)
{
    if (!std::isfinite(secondsSinceReference) || std::abs(secondsSinceReference) > latestDateOffset)
        return std::nullopt;
    return referenceDate.addMSecs(std::llround(secondsSinceReference * 1000));
}

// A binary archive refers by UID; as XML the UID becomes a dictionary holding only "CF$UID".
std::optional<uint64_t> referenceIn(plist_t node)
{
    uint64_t index = 0;
    if (plist_get_node_type(node) == PLIST_UID) {
        plist_get_uid_val(node, &index);
        return index;
    }
    if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
        plist_t number = plist_dict_get_item(node, "CF$UID");
        if (number && plist_get_node_type(number) == PLIST_UINT) {
            plist_get_uint_val(number, &index);
            return index;
        }
    }
    return std::nullopt;
}

class Decoder {
public:
    explicit Decoder(plist_t objects) : objects(objects), count(plist_array_get_size(objects)), states(count, State::unseen), heights(count, 0), decoded(count) {}

    // `height` becomes the number of containers on the value's longest path down.
    std::optional<ArchiveValue> decode(plist_t reference, int depth, int& height)
    {
        height = 0;
        const auto index = referenceIn(reference);
        if (!index || *index >= count)
            return std::nullopt;
        // The archiver's nil.
        if (*index == 0)
            return ArchiveValue {};
        switch (states[*index]) {
        case State::finished:
            height = heights[*index];
            return decoded[*index];
        case State::open:
            return std::nullopt;
        case State::unseen:
            break;
        }
        if (depth > KeyedArchive::maximumDepth)
            return std::nullopt;
        states[*index] = State::open;
        auto value = decodeObject(plist_array_get_item(objects, static_cast<uint32_t>(*index)), depth, height);
        // Shared objects could otherwise stack into values far deeper than any one path of
        // references, and such values are freed recursively.
        if (!value || height > KeyedArchive::maximumDepth)
            return std::nullopt;
        states[*index] = State::finished;
        heights[*index] = height;
        decoded[*index] = *value;
        return value;
    }

private:
    enum class State : unsigned char { unseen, open, finished };
    enum class Kind { dictionary, array, string, number, data, uuid, date };

    std::optional<ArchiveValue> decodeObject(plist_t node, int depth, int& height)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return ArchiveValue {flag != 0};
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return ArchiveValue {number};
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return ArchiveValue {number};
        }
        case PLIST_STRING:
            return ArchiveValue {stringOf(node)};
        case PLIST_DATA:
            return ArchiveValue {dataOf(node)};
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return ArchiveValue {referenceDate.addMSecs(qint64(seconds) * 1000 + microseconds / 1000)};
        }
        case PLIST_DICT:
            return decodeInstance(node, depth, height);
        default:
            return std::nullopt;
        }
    }

    std::optional<Kind> classOf(plist_t instance) const
    {
        plist_t classReference = plist_dict_get_item(instance, "$class");
        const auto index = classReference ? referenceIn(classReference) : std::nullopt;
        if (!index || *index == 0 || *index >= count)
            return std::nullopt;
        plist_t description = plist_array_get_item(objects, static_cast<uint32_t>(*index));
        if (plist_get_node_type(description) != PLIST_DICT)
            return std::nullopt;
        plist_t name = plist_dict_get_item(description, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING)
            return std::nullopt;
        static constexpr std::pair<std::string_view, Kind> allowed[] = {
            {"NSDictionary", Kind::dictionary},
            {"NSMutableDictionary", Kind::dictionary},
            {"NSArray", Kind::array},
            {"NSMutableArray", Kind::array},
            {"NSString", Kind::string},
            {"NSNumber", Kind::number},
            {"NSData", Kind::data},
            {"NSUUID", Kind::uuid},
            {"NSDate", Kind::date},
        };
        for (const auto& [className, kind] : allowed) {
            if (isString(name, className))
                return kind;
        }
        return std::nullopt;
    }

    // An absent list reads as an empty one; anything but an array of references is refused.
    std::optional<std::vector<plist_t>> referencesUnder(plist_t instance, const char* key)
    {
        plist_t list = plist_dict_get_item(instance, key);
        if (!list)
            return std::vector<plist_t> {};
        if (plist_get_node_type(list) != PLIST_ARRAY)
            return std::nullopt;
        const uint32_t size = plist_array_get_size(list);
        elements += size;
        if (elements > KeyedArchive::maximumElements)
            return std::nullopt;
        std::vector<plist_t> references;
        references.reserve(size);
        for (uint32_t position = 0; position < size; ++position)
            references.push_back(plist_array_get_item(list, position));
        return references;
    }

    std::optional<ArchiveValue> decodeInstance(plist_t instance, int depth, int& height)
    {
        int childHeight = 0;
        const auto kind = classOf(instance);
        if (!kind)
            return std::nullopt;
        switch (*kind) {
        case Kind::array: {
            const auto references = referencesUnder(instance, "NS.objects");
            if (!references)
                return std::nullopt;
            auto array = std::make_shared<ArchiveArray>();
            array->reserve(references->size());
            for (plist_t reference : *references) {
                auto element = decode(reference, depth + 1, childHeight);
                // An array cannot hold nil.
                if (!element || std::holds_alternative<std::monostate>(element->value))
                    return std::nullopt;
                height = std::max(height, childHeight);
                array->push_back(std::move(*element));
            }
            ++height;
            return ArchiveValue {ArchiveValue::Array(std::move(array))};
        }
        case Kind::dictionary: {
            const auto keys = referencesUnder(instance, "NS.keys");
            const auto values = keys ? referencesUnder(instance, "NS.objects") : std::nullopt;
            if (!values || keys->size() != values->size())
                return std::nullopt;
            auto dictionary = std::make_shared<ArchiveDictionary>();
            dictionary->reserve(keys->size());
            for (std::size_t position = 0; position < keys->size(); ++position) {
                auto key = decode((*keys)[position], depth + 1, childHeight);
                auto value = key && key->string() ? decode((*values)[position], depth + 1, childHeight) : std::nullopt;
                if (!value || std::holds_alternative<std::monostate>(value->value))
                    return std::nullopt;
                height = std::max(height, childHeight);
                dictionary->emplace_back(*key->string(), std::move(*value));
            }
            ++height;
            return ArchiveValue {ArchiveValue::Dictionary(std::move(dictionary))};
        }
        case Kind::string: {
            plist_t text = plist_dict_get_item(instance, "NS.string");
            if (!text || plist_get_node_type(text) != PLIST_STRING)
                return std::nullopt;
            return ArchiveValue {stringOf(text)};
        }
        case Kind::data: {
            plist_t bytes = plist_dict_get_item(instance, "NS.data");
            if (!bytes || plist_get_node_type(bytes) != PLIST_DATA)
                return std::nullopt;
            return ArchiveValue {dataOf(bytes)};
        }
        case Kind::uuid: {
            plist_t bytes = plist_dict_get_item(instance, "NS.uuidbytes");
            if (!bytes || plist_get_node_type(bytes) != PLIST_DATA)
                return std::nullopt;
            const QByteArray raw = dataOf(bytes);
            if (raw.size() != 16)
                return std::nullopt;
            return ArchiveValue {QUuid::fromRfc4122(raw)};
        }
        case Kind::date: {
            plist_t time = plist_dict_get_item(instance, "NS.time");
            double seconds = 0;
            if (time && plist_get_node_type(time) == PLIST_REAL) {
                plist_get_real_val(time, &seconds);
            } else if (time && plist_get_node_type(time) == PLIST_UINT) {
                uint64_t whole = 0;
                plist_get_uint_val(time, &whole);
                seconds = static_cast<double>(whole);
            } else {
                return std::nullopt;
            }
            auto date = dateAt(seconds);
            if (!date)
                return std::nullopt;
            return ArchiveValue {*date};
        }
        case Kind::number:
            // The archiver writes numbers inline, never as an instance.
            return std::nullopt;
        }
        return std::nullopt;
    }

    plist_t objects;
    uint64_t count;
    std::vector<State> states;
    std::vector<int> heights;
    std::vector<ArchiveValue> decoded;
    uint64_t elements = 0;
};

} // namespace

std::optional<ArchiveValue> KeyedArchive::decodeRoot(QByteArrayView bytes)
{
    if (bytes.size() > maximumSize)
        return std::nullopt;
    const auto archive = PropertyListParser::parse(bytes);
    plist_t root = archive.get();
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    plist_t archiver = plist_dict_get_item(root, "$archiver");
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_t top = plist_dict_get_item(root, "$top");
    if (!archiver || !isString(archiver, "NSKeyedArchiver") || !objects || plist_get_node_type(objects) != PLIST_ARRAY || !top
        || plist_get_node_type(top) != PLIST_DICT)
        return std::nullopt;
    if (plist_array_get_size(objects) > maximumElements)
        return std::nullopt;
    plist_t rootReference = plist_dict_get_item(top, "root");
    if (!rootReference)
        return std::nullopt;
    int height = 0;
    return Decoder(objects).decode(rootReference, 0, height);
}

} // namespace lumenfly
