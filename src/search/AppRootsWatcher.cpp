/*
 * Wraps a started folder watch in an object, or yields null when none started.
 */
#include "search/AppRootsWatcher.h"

namespace lumenfly {

std::unique_ptr<AppRootsWatcher> AppRootsWatcher::create(FileWatcher& files, const QStringList& paths, Seconds latency, Handler handler)
{
    auto stream = files.watchTrees(paths, latency, std::move(handler));
    if (!stream)
        return nullptr;
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<AppRootsWatcher>(new AppRootsWatcher(std::move(*stream)));
}

} // namespace lumenfly
