#pragma once

#include "runtime/Subject.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lumenfly {

// What an application asked the desktop's launcher to show on its icon: the properties one
// message changed, the others absent.
struct LauncherEntryUpdate {
    // The application's desktop file id ("org.telegram.desktop.desktop").
    QString desktopFileId = {};
    std::optional<std::int64_t> count = {};
    std::optional<bool> isCountVisible = {};
    // From 0 to 1.
    std::optional<double> progress = {};
    std::optional<bool> isProgressVisible = {};
    std::optional<bool> isUrgent = {};

    bool operator==(const LauncherEntryUpdate&) const = default;
};

// The applications' messages to the desktop's launcher, as they arrive, on the main thread. On a
// desktop where no application can send them, nothing is ever sent.
class LauncherEntries {
public:
    Subject<LauncherEntryUpdate>& updates() { return subject; }

private:
    Subject<LauncherEntryUpdate> subject;
};

} // namespace lumenfly
