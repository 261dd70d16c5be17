#pragma once

#include "platform/x11/XEventPump.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace lumenfly {

// Answers read from the X server, kept while the pump has handed out no event since they were
// read, and never longer than the lifetime: the window module asks about one window many times in
// a row from its worker threads, and every question would otherwise be a round trip on the one
// connection all threads share. Whatever changes the server tells through an event, so an answer
// is dropped as soon as the main thread has read news of any change; the lifetime bounds how stale
// an answer can get while the main thread is busy. The main thread itself always reads afresh: it
// may ask before it has read the news of a change it just waited for. Without a pump nothing is
// kept. Safe from any thread.
template <typename Key, typename Value>
class XReadCache {
public:
    static constexpr std::chrono::milliseconds lifetime {100};

    explicit XReadCache(const XEventPump* pump) : pump(pump) {}

    template <typename Read>
    Value get(const Key& key, Read read)
    {
        if (!pump || pump->isOwnThread())
            return read();
        // Taken before the read: an event that comes in meanwhile makes the answer older than it.
        const std::uint64_t seen = pump->changeCount();
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex);
            if (seen != keptGeneration) {
                answers.clear();
                keptGeneration = seen;
            }
            if (const auto kept = answers.find(key); kept != answers.end() && now - kept->second.readAt < lifetime)
                return kept->second.value;
        }
        Value value = read();
        std::lock_guard lock(mutex);
        if (pump->changeCount() == seen && keptGeneration == seen)
            answers.insert_or_assign(key, Answer {value, now});
        return value;
    }

    // What to hand keep() for answers read from now on.
    std::uint64_t generation() const { return pump ? pump->changeCount() : 0; }

    // Keeps an answer read along with another one, as get() would have, unless news of a change
    // came in since `seen`.
    void keep(const Key& key, Value value, std::uint64_t seen)
    {
        if (!pump || pump->isOwnThread())
            return;
        std::lock_guard lock(mutex);
        if (pump->changeCount() != seen)
            return;
        if (keptGeneration != seen) {
            answers.clear();
            keptGeneration = seen;
        }
        answers.insert_or_assign(key, Answer {std::move(value), std::chrono::steady_clock::now()});
    }

private:
    struct Answer {
        Value value;
        std::chrono::steady_clock::time_point readAt;
    };

    const XEventPump* pump;
    std::mutex mutex;
    std::uint64_t keptGeneration = 0;
    std::map<Key, Answer> answers;
};

} // namespace lumenfly
