#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>

namespace lumenfly {

// One tile the user keeps in the Dock.
struct DockEntry {
    QString label;
    // As the Dock stores it, not normalised.
    QUrl url;

    bool operator==(const DockEntry&) const = default;

    std::size_t hash() const { return qHashMulti(0, label, url); }
};

} // namespace lumenfly

template <>
struct std::hash<lumenfly::DockEntry> {
    std::size_t operator()(const lumenfly::DockEntry& entry) const { return entry.hash(); }
};
