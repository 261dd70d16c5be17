#pragma once

#include "Glassmith/WindowEvent.h"
#include "runtime/Clock.h"
#include "runtime/Geometry.h"
#include "runtime/Subject.h"
#include "runtime/Subscription.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>

namespace lumenfly {

// The last good full-size frame of each window, for when a fresh capture comes back far smaller
// than the window (Stage Manager). Least recently used goes first once the pixel data passes
// costLimit. lookup and insert come from the main thread, window events from any thread.
class FullSizeFrameCache {
public:
    struct Key {
        std::int32_t pid = 0;
        std::uint32_t windowID = 0;

        bool operator==(const Key&) const = default;
    };

    struct Entry {
        QImage image;
        SizeF logicalSize;
        WallTime storedAt;
        std::int64_t cost = 0;
    };

    // 32 MiB: frames are at most maxFrameWidth wide, so about 35 windows of 600 x 400 stay, more
    // than a desktop shows at once under Stage Manager.
    static constexpr std::int64_t costLimit = 0x2000000;
    static constexpr Seconds ttl {600.0};
    static constexpr double maxFrameWidth = 600.0;

    FullSizeFrameCache(Subject<glassmith::WindowEvent>& windowEvents, const Clock& clock);
    ~FullSizeFrameCache();
    FullSizeFrameCache(const FullSizeFrameCache&) = delete;
    FullSizeFrameCache& operator=(const FullSizeFrameCache&) = delete;

    // The frame when it is younger than ttl and was stored for a window within 2 points of this
    // size; an expired or mismatched frame is dropped.
    std::optional<Entry> lookup(Key key, SizeF logicalSize);
    // False when the size is empty, the frame is blank or its pixels alone pass costLimit; an
    // older frame for the key then stays.
    bool insert(const QImage& image, Key key, SizeF logicalSize);
    void handle(const glassmith::WindowEvent& event);

    std::int64_t totalCost() const;

private:
    struct State;

    // The state outlives the cache for an event already being delivered on another thread.
    std::shared_ptr<State> state;
    const Clock& clock;
    Subscription cancellable;
};

} // namespace lumenfly
