#pragma once

#include "platform/FileWatcher.h"
#include "runtime/Subscription.h"

#include <memory>

namespace lumenfly {

// Hands every batch of changes below the application folders to the index, on the main thread.
class AppRootsWatcher {
public:
    using Event = FileTreeEvent;
    using Handler = std::function<void(const std::vector<Event>& events)>;

    // Nothing when the folders cannot be watched.
    static std::unique_ptr<AppRootsWatcher> create(FileWatcher& files, const QStringList& paths, Seconds latency, Handler handler);

private:
    explicit AppRootsWatcher(Subscription stream) : stream(std::move(stream)) {}

    Subscription stream;
};

} // namespace lumenfly
