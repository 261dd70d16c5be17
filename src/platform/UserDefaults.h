#pragma once

#include "runtime/PValue.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfly {

// One user-defaults domain: typed values by key. Reads of a missing key or of a value of another
// type give nothing.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<PValue> object(const QString& key) const = 0;
    virtual void set(const QString& key, const PValue& value) = 0;
    virtual void remove(const QString& key) = 0;

    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<std::int64_t> integer(const QString& key) const;
};

// The application's own defaults and other domains ("suites") by name.
class UserDefaultsSuites {
public:
    virtual ~UserDefaultsSuites() = default;

    virtual UserDefaults& standard() = 0;
    // Another domain, or null when this machine has no such domain.
    virtual UserDefaults* suite(const QString& name) = 0;
    // False where other applications' domains cannot be read at all: suite() is then always null,
    // and work that only serves such a reading need not run.
    virtual bool readsOtherDomains() const = 0;
};

} // namespace lumenfly
