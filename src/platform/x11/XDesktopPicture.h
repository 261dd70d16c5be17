#pragma once

#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindows.h"
#include "runtime/Subject.h"

#include <QImage>

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class QObject;

namespace lumenfly {

class XConnection;

// The desktop as the window manager and its clients publish it, kept in memory and followed by
// the events the server sends: the root's lists and each managed client's facts. Nothing here
// waits for the server. A client that comes is read once, all its facts asked for together; a
// fact that changes is read again alone, at most once per turn of the event loop however often it
// changes; the replies are picked up as the pump reads the connection. Readers on any thread take
// the last published state; subscribers hear of each new one on the main thread. Made and fed on
// the main thread, where the pump runs.
class XDesktopPicture {
public:
    struct State {
        // Whether the window manager has ever published a client list; without one there is no
        // desktop to speak of.
        bool hasClientList = false;
        // The first list and every client on it have been read.
        bool isSettled = false;
        bool isConnected = true;
        // Managed clients whose facts have come, frontmost first.
        std::vector<std::shared_ptr<const XWindowFacts>> clients;
        // Alongside clients: each one's process as the server knows it (absent for a remote one).
        std::vector<std::optional<std::uint32_t>> localProcesses;
        std::optional<xcb_window_t> active;
        std::optional<std::uint32_t> currentDesktop;
        std::optional<std::uint32_t> numberOfDesktops;
        // Where each client is in clients, by window, sorted.
        std::vector<std::pair<xcb_window_t, std::size_t>> positions;
        // Changes whenever the clients, the active one, or what makes up their applications
        // (process, class, type, state) change; not for a new title or place.
        std::uint64_t ownersGeneration = 0;

        const XWindowFacts* find(xcb_window_t window) const;
    };

    // What a published state changed; windows holds those that came, went or changed.
    struct Changes {
        bool clients = false;
        bool active = false;
        bool desktops = false;
        // A client's process, class, type or state.
        bool owners = false;
        std::set<xcb_window_t> windows;

        bool isEmpty() const { return !clients && !active && !desktops && !owners && windows.empty(); }
    };

    XDesktopPicture(const XConnection& connection, XEventPump& pump);
    ~XDesktopPicture();
    XDesktopPicture(const XDesktopPicture&) = delete;
    XDesktopPicture& operator=(const XDesktopPicture&) = delete;

    // Any thread.
    std::shared_ptr<const State> state() const;
    // Called on the main thread once a new state is published.
    [[nodiscard]] Subscription subscribe(std::function<void(const Changes&)> onChange) const { return changed.subscribe(std::move(onChange)); }

    // How many requests are awaiting their reply; for tests that watch it stay bounded.
    std::size_t pendingCount() const { return pending.size(); }
    // How many windows it keeps facts or notes of; for tests that watch its memory stay bounded.
    std::size_t keptCount() const { return entries.size() + createdAt.size(); }
    // How many windows' facts it has sent for in full; for tests that watch each window read once.
    std::uint64_t firstReadCount() const { return firstReads; }

private:
    // A fact read with one request (a property's atom), or one of these.
    using Field = std::uint32_t;
    static constexpr Field attributesField = 0xFFFFFF01;
    static constexpr Field geometryField = 0xFFFFFF02;
    static constexpr Field localProcessField = 0xFFFFFF03;

    struct Reads {
        // Fields with a request out, by how many requests.
        std::map<Field, int> reading;
        // Fields changed since their last request went out.
        std::set<Field> dirty;
    };
    struct Entry {
        std::uint64_t serial = 0;
        Reads reads;
        XWindowFacts draft;
        std::optional<std::uint32_t> namedProcess;
        std::optional<std::uint32_t> localProcess;
        // WM_CLIENT_MACHINE.
        std::optional<QString> machine;
        std::optional<QString> netName;
        std::optional<QString> name;
        // Replies of the first read still to come.
        int outstanding = 0;
        // For a number the list named for a window gone, whether the window manager has taken up the
        // new window (WM_STATE); absent where the list is trusted.
        std::optional<bool> isManaged;
        bool isGone = false;
        // Listed, its first read not yet sent.
        bool isWaiting = false;
        // What readers see; none until the first read is complete.
        std::shared_ptr<const XWindowFacts> published;
    };
    struct Pending {
        unsigned int sequence = 0;
        // XCB_WINDOW_NONE for the root.
        xcb_window_t window = XCB_WINDOW_NONE;
        std::uint64_t serial = 0;
        Field field = 0;
        // The part of a field read with two requests.
        int part = 0;
        bool isFirstRead = false;
    };

    void onEvent(const XEvent& event);
    // Drops what was known of the window; false when nothing was.
    bool forget(xcb_window_t window);
    // Keeps a window that went as gone until the lists no longer name it.
    void bury(xcb_window_t window);
    void markRoot(Field field);
    void mark(xcb_window_t window, Field field);
    void markAll(Entry& entry, xcb_window_t window);
    void schedule();
    void turn();
    void send(xcb_window_t window, Entry* entry, Field field, bool isFirstRead);
    // Sends the first reads of listed windows while the server owes few enough replies.
    void readWaiting();
    void collect();
    void apply(const Pending& pending, void* reply, bool hasFailed);
    void applyRoot(Field field, unsigned int sequence, const xcb_get_property_reply_t* reply);
    // sequence: that of the request that read the list.
    void applyClientList(const std::optional<std::vector<xcb_window_t>>& stacking, unsigned int sequence);
    // Whether the list names the windows the last one named, each once.
    bool namesTheListedWindows(const std::vector<xcb_window_t>& stacking);
    void applyToEntry(Entry& entry, xcb_window_t window, const Pending& pending, void* reply, bool hasFailed);
    // The one kept picture with these pixels.
    std::shared_ptr<const QImage> keptIcon(std::optional<QImage> image);
    void publish();
    void lose();

    const XConnection& connection;
    XEventPump& pump;
    std::set<xcb_atom_t> clientFields;
    bool hasLocalProcesses = false;

    // Main thread only.
    Reads root;
    // Looked up for every listed window at each published state: a hash, not a tree.
    std::unordered_map<xcb_window_t, Entry> entries;
    std::set<xcb_window_t> dirtyWindows;
    std::vector<xcb_window_t> lastList;
    // The same windows, to find one among them while a storm of windows is made; each with the
    // last check that found it named.
    std::unordered_map<xcb_window_t, std::uint64_t> lastListed;
    std::uint64_t listCheck = 0;
    // Top-level windows made since the last list was read, with the sequence they were made at.
    std::map<xcb_window_t, std::uint16_t> createdAt;
    static constexpr std::size_t createdLimit = 65536;
    // Made with the number of a window gone that the last list still names: a list read before the
    // window manager has caught up names the old one, so the new one counts once it is managed.
    std::set<xcb_window_t> reused;
    bool hasClientList = false;
    bool isSettled = false;
    bool isConnected = true;
    std::optional<xcb_window_t> active;
    std::optional<std::uint32_t> currentDesktop;
    std::optional<std::uint32_t> numberOfDesktops;
    std::deque<Pending> pending;
    // Listed windows whose first read waits, with their entries' serials, in the order listed. In
    // a storm of windows made and closed, most are gone before their turn and are never read, and
    // the server is not flooded with the reads of windows that no longer exist.
    std::deque<std::pair<xcb_window_t, std::uint64_t>> waiting;
    // About thirty windows' first reads.
    static constexpr std::size_t pendingLimit = 512;
    std::uint64_t nextSerial = 1;
    std::uint64_t firstReads = 0;
    Changes unpublished;
    std::uint64_t ownersGeneration = 0;
    std::unordered_multimap<std::size_t, std::weak_ptr<const QImage>> icons;
    // Those no window shows any more are let go once this many are kept.
    std::size_t iconsPruneAt = 64;
    bool isTurnScheduled = false;
    std::unique_ptr<QObject> turns;

    mutable std::mutex mutex;
    std::shared_ptr<const State> current;

    mutable Subject<Changes> changed;
    Subscription events;
    Subscription reads;
};

} // namespace lumenfly
