#pragma once

#include "runtime/Clock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace lumenfly {

// A property-list value as the platform answers it: any key may be missing or hold the wrong
// type, so every read is optional and checks the type.
class PValue {
public:
    using Array = std::vector<PValue>;
    using Dictionary = std::map<QString, PValue>;
    enum class Type { null, boolean, integer, real, string, bytes, date, array, dictionary };

    PValue() = default;
    PValue(std::nullptr_t) {}
    PValue(bool value) : storage(value) {}
    PValue(int value) : storage(std::int64_t(value)) {}
    PValue(unsigned value) : storage(std::int64_t(value)) {}
    PValue(long value) : storage(std::int64_t(value)) {}
    PValue(long long value) : storage(std::int64_t(value)) {}
    PValue(double value) : storage(value) {}
    PValue(const char* value) : storage(QString::fromUtf8(value)) {}
    PValue(QString value) : storage(std::move(value)) {}
    PValue(QByteArray value) : storage(std::move(value)) {}
    PValue(WallTime value) : storage(value) {}
    PValue(Array value) : storage(std::move(value)) {}
    PValue(Dictionary value) : storage(std::move(value)) {}

    Type type() const { return static_cast<Type>(storage.index()); }
    bool isNull() const { return type() == Type::null; }

    // A boolean, or the integers 0 and 1 (the platform stores flags as either).
    std::optional<bool> toBool() const;
    // An integer, or a real number with no fractional part that fits.
    std::optional<std::int64_t> toInt() const;
    // A real number or an integer.
    std::optional<double> toDouble() const;
    std::optional<QString> toString() const;
    std::optional<QByteArray> toBytes() const;
    std::optional<WallTime> toDate() const;
    const Array* array() const { return std::get_if<Array>(&storage); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage); }

    // The value under a key of a dictionary; null when this is no dictionary or the key is missing.
    const PValue& operator[](const QString& key) const;
    const PValue& operator[](const char* key) const { return (*this)[QString::fromUtf8(key)]; }

    bool operator==(const PValue&) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, QString, QByteArray, WallTime, Array, Dictionary> storage;
};

} // namespace lumenfly
