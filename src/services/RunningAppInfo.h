#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace lumenfly {

// One running application as the providers see it.
struct RunningAppInfo {
    std::int32_t pid = 0;
    std::optional<QString> bundleID;
    QString localizedName;
    std::optional<QUrl> bundleURL;
    bool isActive = false;

    bool operator==(const RunningAppInfo&) const = default;
};

} // namespace lumenfly
