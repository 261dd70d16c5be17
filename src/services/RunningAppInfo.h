#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumenfly {

// One running application as the providers see it.
struct RunningAppInfo {
    std::int32_t pid = 0;
    std::optional<QString> bundleID;
    // "Unknown" when the system gives none.
    QString localizedName;
    // On Linux the application's desktop entry.
    std::optional<QUrl> bundleURL;
    // Whether it was the active application when the list was taken.
    bool isActive = false;

    bool operator==(const RunningAppInfo&) const = default;

    // A presence flag ahead of each optional field, so an absent value and an empty one differ.
    std::size_t hash() const
    {
        return qHashMulti(0, pid, bundleID.has_value(), bundleID.value_or(QString()), localizedName, bundleURL.has_value(),
            bundleURL.value_or(QUrl()), isActive);
    }
};

} // namespace lumenfly

template <>
struct std::hash<lumenfly::RunningAppInfo> {
    std::size_t operator()(const lumenfly::RunningAppInfo& info) const { return info.hash(); }
};
