#pragma once

#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace lumenfly {

class XConnection;

// Asks a client whether it still handles its events (_NET_WM_PING). The pings go out and their
// answers, which come back to the root as events, come in over a connection of its own, read by
// the threads that wait for them: a main thread that is busy, or blocked, never makes a client
// that answers look hung.
class XPinger {
public:
    enum class Answer { answered, timedOut, notSupported };

    // displayName empty: the one $DISPLAY names. Without a connection every ping answers
    // notSupported.
    explicit XPinger(const QString& displayName = {});
    ~XPinger();
    XPinger(const XPinger&) = delete;
    XPinger& operator=(const XPinger&) = delete;

    // Waits up to the time-out, so never on the main thread; any other thread may ask.
    // notSupported for a client that does not list the protocol, or a window that is gone.
    Answer ping(xcb_window_t window, std::chrono::milliseconds timeout);

private:
    using Key = std::pair<std::uint32_t, xcb_window_t>;

    // Takes the answers that have come in, for whichever ping they are.
    void readAnswers();
    void follow(bool isFollowing);

    std::unique_ptr<XConnection> connection;
    std::mutex mutex;
    std::set<Key> pending;
    std::set<Key> answered;
    int waitingCount = 0;
    // Tells concurrent pings of one window apart. The client only echoes it.
    std::atomic<std::uint32_t> nextTimestamp {1};
};

} // namespace lumenfly
