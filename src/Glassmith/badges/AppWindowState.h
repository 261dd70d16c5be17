#pragma once

#include "Glassmith/CapturedWindow.h"
#include "runtime/Observable.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace glassmith {

class DockBadgeStore;
class WindowRepository;

// One application's windows and Dock badge, for a client to bind to. Read and advanced on the
// main thread. The readers are not cached: a client re-reads the window readers when
// windowVersion changes and the badge readers when badgeVersion does.
class AppWindowState {
public:
    AppWindowState(std::int32_t pid, std::shared_ptr<WindowRepository> repository,
        std::shared_ptr<DockBadgeStore> badgeStore);
    AppWindowState(const AppWindowState&) = delete;
    AppWindowState& operator=(const AppWindowState&) = delete;

    const std::int32_t pid;
    const std::shared_ptr<WindowRepository> repository;
    const std::shared_ptr<DockBadgeStore> badgeStore;
    // Advanced whenever the application's windows or badge may have changed.
    lumenfly::Observable<std::uint64_t> windowVersion {0};
    // Advanced whenever the application's badge changed.
    lumenfly::Observable<std::uint64_t> badgeVersion {0};

    void bumpWindowVersion();
    void bumpBadgeVersion();

    // Newest interaction first.
    std::vector<CapturedWindow> windows() const;
    std::size_t windowCount() const;
    bool hasWindows() const;
    // False without windows.
    bool allMinimized() const;
    // False without windows.
    bool allOwnerHidden() const;
    // Neither minimised nor hidden with their application.
    std::size_t visibleWindowCount() const;

    std::optional<QString> badgeText() const;
    bool hasBadge() const;
    // The badge as a whole decimal number: an optional sign and ASCII digits only, within 64 bits;
    // absent for anything else ("99+", an empty badge).
    std::optional<std::int64_t> badgeCount() const;
};

} // namespace glassmith
