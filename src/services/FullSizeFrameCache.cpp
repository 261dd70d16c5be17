#include "services/FullSizeFrameCache.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace lumenfly {

namespace {

struct KeyHash {
    std::size_t operator()(const FullSizeFrameCache::Key& key) const
    {
        return std::hash<std::uint64_t>()((std::uint64_t(std::uint32_t(key.pid)) << 32) | key.windowID);
    }
};

// A frame reduced to 8 × 8 gray pixels (transparency over black) that varies by at most two
// levels shows nothing worth keeping.
bool isBlankFrame(const QImage& image)
{
    if (image.isNull())
        return false;
    const auto reduced = image.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (reduced.isNull() || reduced.width() != 8 || reduced.height() != 8)
        return false;
    const auto grayAt = [&reduced](int x, int y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(reduced.constScanLine(y))[x];
        return qGray(qRed(pixel), qGreen(pixel), qBlue(pixel));
    };
    const int first = grayAt(0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (std::abs(grayAt(x, y) - first) > 2)
                return false;
    return true;
}

// Only the width decides, and nothing is enlarged; the result is always our own RGB copy, so its
// cost does not depend on the format the capture came in.
std::optional<QImage> downscaledFrame(const QImage& image, double maxWidth)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const double scale = std::min(maxWidth / image.width(), 1.0);
    const int width = std::max(1, int(std::lround(image.width() * scale)));
    const int height = std::max(1, int(std::lround(image.height() * scale)));
    auto scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull())
        return std::nullopt;
    if (scaled.constBits() == image.constBits())
        scaled = scaled.copy();
    return scaled;
}

} // namespace

struct FullSizeFrameCache::State {
    std::mutex lock;
    std::unordered_map<Key, Entry, KeyHash> entries;
    // Least recently used first; holds exactly the keys of entries.
    std::vector<Key> order;
    std::int64_t totalCost = 0;

    // Callers hold the lock.
    void remove(Key key)
    {
        const auto found = entries.find(key);
        if (found == entries.end())
            return;
        totalCost -= found->second.cost;
        entries.erase(found);
        std::erase(order, key);
    }

    void touch(Key key)
    {
        std::erase(order, key);
        order.push_back(key);
    }

    // Only a window that went away matters here; it may be reported from any thread.
    void handle(const glassmith::WindowEvent& event)
    {
        if (const auto* disappeared = std::get_if<glassmith::WindowEvent::WindowDisappeared>(&event.event))
            evictWindow(disappeared->windowID);
    }

    void evictWindow(std::uint32_t windowID)
    {
        std::lock_guard guard(lock);
        std::vector<Key> gone;
        for (const auto& key : order)
            if (key.windowID == windowID)
                gone.push_back(key);
        for (const auto& key : gone)
            remove(key);
    }
};

FullSizeFrameCache::FullSizeFrameCache(Subject<glassmith::WindowEvent>& windowEvents, const Clock& clock)
    : state(std::make_shared<State>()), clock(clock)
{
    cancellable = windowEvents.subscribe([weak = std::weak_ptr<State>(state)](const glassmith::WindowEvent& event) {
        if (const auto alive = weak.lock())
            alive->handle(event);
    });
}

FullSizeFrameCache::~FullSizeFrameCache() = default;

std::optional<FullSizeFrameCache::Entry> FullSizeFrameCache::lookup(Key key, SizeF logicalSize)
{
    std::lock_guard guard(state->lock);
    const auto found = state->entries.find(key);
    if (found == state->entries.end())
        return std::nullopt;
    const Entry& entry = found->second;
    if (Seconds(clock.now() - entry.storedAt) >= ttl) {
        state->remove(key);
        return std::nullopt;
    }
    if (std::abs(entry.logicalSize.width - logicalSize.width) <= 2.0
        && std::abs(entry.logicalSize.height - logicalSize.height) <= 2.0) {
        state->touch(key);
        return entry;
    }
    state->remove(key);
    return std::nullopt;
}

bool FullSizeFrameCache::insert(const QImage& image, Key key, SizeF logicalSize)
{
    // The image work happens before the lock, so window events are never held up by it.
    if (!(logicalSize.width > 0) || !(logicalSize.height > 0))
        return false;
    if (isBlankFrame(image))
        return false;
    auto frame = downscaledFrame(image, maxFrameWidth);
    if (!frame)
        return false;
    const std::int64_t cost = std::int64_t(frame->bytesPerLine()) * frame->height();

    std::lock_guard guard(state->lock);
    if (cost > costLimit)
        return false;
    state->remove(key);
    state->entries.insert_or_assign(key, Entry {std::move(*frame), logicalSize, clock.now(), cost});
    state->order.push_back(key);
    state->totalCost += cost;
    while (state->totalCost > costLimit && !state->order.empty())
        state->remove(state->order.front());
    return true;
}

void FullSizeFrameCache::handle(const glassmith::WindowEvent& event)
{
    state->handle(event);
}

std::int64_t FullSizeFrameCache::totalCost() const
{
    std::lock_guard guard(state->lock);
    return state->totalCost;
}

} // namespace lumenfly
