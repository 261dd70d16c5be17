#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lumenfly {

// One application that type-to-search can find.
struct IndexedApp {
    std::optional<QString> bundleID;
    QString name;
    QUrl url;
    bool isRunning = false;

    bool operator==(const IndexedApp&) const = default;
};

} // namespace lumenfly
