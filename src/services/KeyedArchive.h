#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace lumenfly {

struct ArchiveValue;
using ArchiveArray = std::vector<ArchiveValue>;
using ArchiveDictionary = std::vector<std::pair<QString, ArchiveValue>>;

// One object of a keyed archive. An object the archive refers to more than once is decoded once
// and shared, so the values stay as small as the archive.
struct ArchiveValue {
    using Array = std::shared_ptr<const ArchiveArray>;
    using Dictionary = std::shared_ptr<const ArchiveDictionary>;
    // nil, NSNumber (Boolean, integer, real), NSString, NSData, NSUUID, NSDate, the two arrays,
    // the two dictionaries.
    std::variant<std::monostate, bool, std::uint64_t, double, QString, QByteArray, QUuid, QDateTime, Array, Dictionary> value;

    const ArchiveArray* array() const;
    const ArchiveDictionary* dictionary() const;
    const QByteArray* data() const;
    const QString* string() const;
    // The value under `key` of a dictionary; null for anything else or a missing key.
    const ArchiveValue* find(QStringView key) const;
};

// Reads the top-level "root" object of an NSKeyedArchiver archive (a binary or XML property
// list), allowing only the classes NSDictionary, NSMutableDictionary, NSArray, NSMutableArray,
// NSString, NSNumber, NSData, NSUUID and NSDate. The archive is untrusted: a cycle, a reference
// outside "$objects", another class, a dictionary key that is not a string, nesting past
// maximumDepth or more than maximumElements references make it unreadable, and the work stays
// proportional to its size.
class KeyedArchive {
public:
    static constexpr qsizetype maximumSize = 64 * 1024 * 1024;
    static constexpr int maximumDepth = 64;
    static constexpr std::uint64_t maximumElements = 1 << 20;

    // Nothing when the bytes are no archive or break one of the limits.
    static std::optional<ArchiveValue> decodeRoot(QByteArrayView bytes);
};

} // namespace lumenfly
