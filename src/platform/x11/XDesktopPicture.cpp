/*
 * Keeps a picture of the desktop's windows, their stacking and a few root facts, brought up to
 * date from X events without waiting for the server. onEvent() marks facts as dirty, a queued
 * turn() sends the requests for them, and collect() takes the replies in order and has them
 * written into each window's draft. A draft is copied into an immutable object once the window's
 * first reads are in, and publish() then swaps in a new State and announces what changed. The
 * mutex guards only the current State; the other members rely on events, turns and replies being
 * handled on one thread.
 */
#include "platform/x11/XDesktopPicture.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"

#include <QImage>
#include <QObject>

#include <xcb/res.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumenfly {

namespace {

// What the rows draw an application's icon at.
constexpr int iconPixels = 64;
// Room for one 256 x 256 picture: sets that hold larger ones are read only as far as that.
constexpr std::uint32_t iconLimit = 288 * 1024;
// A picture claiming a longer side than this ends the walk in iconOf().
constexpr std::uint32_t iconSideLimit = 1024;

// Of the pictures a client gives, the smallest that is at least iconPixels wide and high, else
// the largest; drawn at iconPixels. A set cut short by iconLimit gives the pictures read whole.
std::optional<QImage> iconOf(const std::optional<XProperty>& property)
{
    if (!property || property->format != 32 || property->type != XCB_ATOM_CARDINAL)
        return std::nullopt;
    const auto* values = reinterpret_cast<const std::uint32_t*>(property->value.constData());
    const std::size_t count = std::size_t(property->value.size()) / 4;
    const std::uint32_t* best = nullptr;
    std::uint32_t bestWidth = 0;
    std::uint32_t bestHeight = 0;
    // Each picture is two words, width and height, followed by width * height ARGB pixels. One of
    // 16 x 16 at index 0 takes 258 words, so the next starts at 258.
    for (std::size_t at = 0; at + 2 <= count;) {
        const std::uint32_t width = values[at];
        const std::uint32_t height = values[at + 1];
        // The sizes come from the client. A zero, an oversized side or pixels running past count
        // end the walk, and the best picture so far stands. count - at - 2 cannot wrap, because
        // the loop condition keeps at + 2 <= count.
        if (width == 0 || height == 0 || width > iconSideLimit || height > iconSideLimit
            || std::size_t(width) * height > count - at - 2)
            break;
        const bool isLargeEnough = std::min(width, height) >= iconPixels;
        const bool wasLargeEnough = best && std::min(bestWidth, bestHeight) >= iconPixels;
        // Given sides of 16, 128, 48 and 64: 16 is taken as the first, 128 replaces it as the
        // first one large enough, 48 is passed over, and 64 wins as the smaller of the large ones.
        // Given only 16 and 48, the larger wins.
        const bool isBetter = !best || (isLargeEnough && (!wasLargeEnough || std::size_t(width) * height < std::size_t(bestWidth) * bestHeight))
            || (!isLargeEnough && !wasLargeEnough && std::size_t(width) * height > std::size_t(bestWidth) * bestHeight);
        if (isBetter) {
            best = values + at + 2;
            bestWidth = width;
            bestHeight = height;
        }
        at += 2 + std::size_t(width) * height;
    }
    if (!best)
        return std::nullopt;
    QImage image(int(bestWidth), int(bestHeight), QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    // Copied, so that the image outlives the property's buffer.
    for (std::uint32_t row = 0; row < bestHeight; ++row)
        std::memcpy(image.scanLine(int(row)), best + std::size_t(row) * bestWidth, std::size_t(bestWidth) * 4);
    // This only shrinks: 128 x 64 becomes 64 x 32, while 48 x 48 stays as it is.
    if (image.width() > iconPixels || image.height() > iconPixels)
        image = image.scaled(iconPixels, iconPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

// A binary search: positions is sorted by window number and holds each window's index in clients,
// which keeps the stacking order instead. The pointer returned is good for as long as this State
// is held.
const XWindowFacts* XDesktopPicture::State::find(xcb_window_t window) const
{
    const auto found = std::ranges::lower_bound(positions, window, {}, &std::pair<xcb_window_t, std::size_t>::first);
    return found == positions.end() || found->first != window ? nullptr : clients[found->second].get();
}

XDesktopPicture::XDesktopPicture(const XConnection& connection, XEventPump& pump)
    : connection(connection), pump(pump), turns(std::make_unique<QObject>()), current(std::make_shared<State>())
{
    const XAtoms& atoms = connection.atoms();
    for (const xcb_atom_t atom : {atoms.netWmDesktop, atoms.netWmState, atoms.netWmWindowType, atoms.netWmPid, atoms.netWmName,
             xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_WM_CLASS), atoms.gtkApplicationId, atoms.netFrameExtents,
             atoms.netWmWindowOpacity, xcb_atom_t(XCB_ATOM_WM_CLIENT_MACHINE), atoms.netWmIcon}) {
        // An atom without a number is left out, so that XCB_ATOM_NONE is neither requested nor
        // matched against an event.
        if (atom != XCB_ATOM_NONE)
            clientFields.insert(atom);
    }
    // Looked up when the connection opened: this does not wait.
    const xcb_query_extension_reply_t* resource = xcb_get_extension_data(connection.handle(), &xcb_res_id);
    // Without the XRes extension localProcess stays unset, and clientProcess() has only the
    // window's own properties to go by.
    hasLocalProcesses = resource && resource->present;

    events = pump.subscribe([this](const XEvent& event) { onEvent(event); });
    reads = pump.subscribeRead([this] { collect(); });
    // The marks below send nothing yet: the reads go out in a queued turn(). Until replies are
    // published, state() gives the empty State made above.
    pump.selectRoot();
    for (const xcb_atom_t field : {atoms.netClientListStacking, atoms.netActiveWindow, atoms.netCurrentDesktop, atoms.netNumberOfDesktops})
        markRoot(field);
}

XDesktopPicture::~XDesktopPicture()
{
    // Replies still due are left to the connection, which a picture lives as long as: collecting
    // them would wait.
    events.cancel();
    // Both callbacks capture this, so they end before the members do. A turn() still queued is
    // dropped by Qt when its context object, turns, is destroyed.
    reads.cancel();
}

std::shared_ptr<const XDesktopPicture::State> XDesktopPicture::state() const
{
    // The lock covers just the copying of the pointer. A State is not changed once publish() has
    // stored it, so a caller can go on reading its copy while newer ones replace it.
    std::lock_guard lock(mutex);
    return current;
}

void XDesktopPicture::onEvent(const XEvent& event)
{
    if (!isConnected)
        return;
    if (std::holds_alternative<XConnectionLost>(event)) {
        lose();
        return;
    }
    const XAtoms& atoms = connection.atoms();
    if (const auto* property = std::get_if<XPropertyChanged>(&event)) {
        if (property->window == connection.root()) {
            if (property->property == atoms.netClientListStacking || property->property == atoms.netClientList) {
                // A change to either client list leads to reading the stacking one, the only list
                // this class requests.
                markRoot(atoms.netClientListStacking);
            } else if (property->property == atoms.netActiveWindow || property->property == atoms.netCurrentDesktop
                || property->property == atoms.netNumberOfDesktops) {
                markRoot(property->property);
            } else if (property->property == atoms.netSupportingWmCheck) {
                // Another window manager: its lists, and what it says of every client, afresh.
                for (const xcb_atom_t field :
                    {atoms.netClientListStacking, atoms.netActiveWindow, atoms.netCurrentDesktop, atoms.netNumberOfDesktops})
                    markRoot(field);
                for (auto& [window, entry] : entries)
                    markAll(entry, window);
            }
        } else if (clientFields.contains(property->property)) {
            mark(property->window, property->property);
        } else if (property->property == atoms.wmState) {
            const auto entry = entries.find(property->window);
            if (entry != entries.end() && entry->second.isManaged)
                mark(property->window, atoms.wmState);
        }
    } else if (const auto* configured = std::get_if<XWindowConfigured>(&event)) {
        mark(configured->window, geometryField);
    } else if (const auto* mapped = std::get_if<XWindowMapped>(&event)) {
        mark(mapped->window, attributesField);
    } else if (const auto* unmapped = std::get_if<XWindowUnmapped>(&event)) {
        mark(unmapped->window, attributesField);
    } else if (const auto* destroyed = std::get_if<XWindowDestroyed>(&event)) {
        // One that never became a client changes no list, whose reading would let it go.
        createdAt.erase(destroyed->window);
        reused.erase(destroyed->window);
        bury(destroyed->window);
    } else if (const auto* created = std::get_if<XWindowCreated>(&event)) {
        // Windows made inside other windows are passed over; creations are tracked only directly
        // under the root.
        if (created->parent != connection.root())
            return;
        // A list read before this may name the window's number still for one gone.
        if (createdAt.size() >= createdLimit)
            createdAt.clear();
        // An event carries the number of the last request the server had handled, which
        // applyClientList() compares with the number of its list request to see which came first.
        createdAt[created->window] = created->sequence;
        if (lastListed.contains(created->window)) {
            if (reused.size() >= createdLimit)
                reused.clear();
            // Lists may go on naming this number for the old window, so readWaiting() will also
            // ask whether the new one is managed.
            reused.insert(created->window);
        }
        // The number of a window that went unnoticed, given to a new one: what we knew is of the old.
        if (forget(created->window) && lastListed.contains(created->window))
            markRoot(connection.atoms().netClientListStacking);
    }
}

// Drops all that is known of the window, so that a later list can start afresh with the same
// number, where bury() keeps a stub. Replies still due then find no entry, or one with another
// serial, and apply() ignores them. Returns whether there was an entry.
bool XDesktopPicture::forget(xcb_window_t window)
{
    const auto entry = entries.find(window);
    if (entry == entries.end())
        return false;
    if (entry->second.published) {
        unpublished.clients = true;
        unpublished.windows.insert(window);
        schedule();
    }
    dirtyWindows.erase(window);
    entries.erase(entry);
    return true;
}

// Replaces the entry with an empty one marked gone. Because it stays in entries, a late list that
// still names the window does not queue it for reading again. It is removed by the first list that
// no longer names it, or by forget() when the number is given to a new window.
void XDesktopPicture::bury(xcb_window_t window)
{
    const auto entry = entries.find(window);
    if (entry == entries.end())
        return;
    if (entry->second.published) {
        unpublished.clients = true;
        unpublished.windows.insert(window);
        schedule();
    }
    dirtyWindows.erase(window);
    // A new serial: the replies still due are of the window that went.
    Entry gone;
    gone.serial = nextSerial++;
    gone.draft.window = window;
    gone.isGone = true;
    entry->second = std::move(gone);
}

void XDesktopPicture::markRoot(Field field)
{
    root.dirty.insert(field);
    schedule();
}

// A window that is not a known client is ignored, so its events cost no requests.
void XDesktopPicture::mark(xcb_window_t window, Field field)
{
    const auto entry = entries.find(window);
    // One still waiting for its first read will read everything then.
    if (entry == entries.end() || entry->second.isGone || entry->second.isWaiting)
        return;
    // dirtyWindows names the entries that have dirty fields, which spares turn() from walking all
    // of them; a mark has to go into both.
    entry->second.reads.dirty.insert(field);
    dirtyWindows.insert(window);
    schedule();
}

void XDesktopPicture::markAll(Entry& entry, xcb_window_t window)
{
    if (entry.isGone || entry.isWaiting)
        return;
    entry.reads.dirty.insert(clientFields.begin(), clientFields.end());
    // The local process is left out, since the client that created a window stays the same for the
    // window's life.
    entry.reads.dirty.insert({attributesField, geometryField});
    dirtyWindows.insert(window);
    schedule();
}

void XDesktopPicture::schedule()
{
    // The old value being true means a turn is already queued and will take this change along.
    // turn() clears the flag before anything else, so marks made while it runs queue another.
    if (std::exchange(isTurnScheduled, true))
        return;
    // After the rest of what came in this turn: a fact that changed many times is read once.
    QMetaObject::invokeMethod(turns.get(), [this] { turn(); }, Qt::QueuedConnection);
}

void XDesktopPicture::turn()
{
    isTurnScheduled = false;
    if (!isConnected)
        return;
    bool hasSent = false;
    for (auto field = root.dirty.begin(); field != root.dirty.end();) {
        // A field whose answer is still due stays dirty, and apply() schedules a new turn when
        // that answer comes. At most one read of a field is therefore under way, and a change
        // during it still leads to a fresh read.
        if (root.reading.contains(*field)) {
            ++field;
            continue;
        }
        send(XCB_WINDOW_NONE, nullptr, *field, false);
        hasSent = true;
        field = root.dirty.erase(field);
    }
    for (auto window = dirtyWindows.begin(); window != dirtyWindows.end();) {
        const auto entry = entries.find(*window);
        if (entry == entries.end() || entry->second.isGone) {
            window = dirtyWindows.erase(window);
            continue;
        }
        Reads& entryReads = entry->second.reads;
        for (auto field = entryReads.dirty.begin(); field != entryReads.dirty.end();) {
            // Its answer is on the way; read again once it is in.
            if (entryReads.reading.contains(*field)) {
                ++field;
                continue;
            }
            send(*window, &entry->second, *field, false);
            hasSent = true;
            field = entryReads.dirty.erase(field);
        }
        // The window stays listed while any of its fields waits for an earlier answer.
        window = entryReads.dirty.empty() ? dirtyWindows.erase(window) : std::next(window);
    }
    // xcb buffers requests. Unflushed, they might not reach the server, and no reply would come to
    // be collected.
    if (hasSent)
        xcb_flush(connection.handle());
    // This publishes what earlier replies brought; the requests just sent are answered in a later
    // collect().
    publish();
}

// Sends what one fact needs and queues every request in pending in the order sent, which collect()
// relies on. A null entry stands for the root window, whose fields are all properties.
void XDesktopPicture::send(xcb_window_t window, Entry* entry, Field field, bool isFirstRead)
{
    xcb_connection_t* handle = connection.handle();
    const XAtoms& atoms = connection.atoms();
    Reads& target = entry ? entry->reads : root;
    const std::uint64_t serial = entry ? entry->serial : 0;
    auto add = [&](unsigned int sequence, int part = 0) {
        pending.push_back({sequence, window, serial, field, part, isFirstRead});
        // Requests are counted here, not reads: geometry adds two, and the field is free to be
        // read again only when both are answered.
        ++target.reading[field];
        // Counts first reads alone; applyToEntry() publishes nothing of the window until this is
        // back at 0.
        if (entry && isFirstRead)
            ++entry->outstanding;
    };
    if (!entry) {
        add(XProperties::request(connection, connection.root(), field).sequence);
        return;
    }
    switch (field) {
    case attributesField:
        add(xcb_get_window_attributes(handle, window).sequence);
        return;
    case geometryField:
        // xcb_get_geometry gives a position relative to the parent, which may be a window
        // manager's frame. The place on the screen comes from translating the window's own 0, 0 to
        // the root. Part 0 brings the size, part 1 the position.
        add(xcb_get_geometry(handle, window).sequence, 0);
        add(xcb_translate_coordinates(handle, window, connection.root(), 0, 0).sequence, 1);
        return;
    case localProcessField: {
        const xcb_res_client_id_spec_t spec {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        add(xcb_res_query_client_ids(handle, 1, &spec).sequence);
        return;
    }
    default:
        // The length in a property request counts 32-bit units, hence iconLimit / 4 for icons:
        // 73728 words, where a 256 x 256 picture with its two sizes takes 65538.
        if (field == atoms.netWmName || field == XCB_ATOM_WM_NAME)
            add(XProperties::requestText(connection, window, field).sequence);
        else if (field == atoms.netWmIcon)
            add(xcb_get_property(handle, 0, window, field, XCB_ATOM_CARDINAL, 0, iconLimit / 4).sequence);
        else
            add(XProperties::request(connection, window, field).sequence);
        return;
    }
}

// Takes in the replies that have already arrived and stops at the first that has not, so it never
// waits.
void XDesktopPicture::collect()
{
    xcb_connection_t* handle = connection.handle();
    bool hasCollected = false;
    while (!pending.empty() && isConnected) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Replies come in the order of their requests: the first one not in means none after it is.
        if (!xcb_poll_for_reply(handle, pending.front().sequence, &reply, &error))
            break;
        // xcb leaves both the reply and the error to the caller to free. These hold them until the
        // end of the round, so apply() must not keep the pointer it is given.
        const XcbPointer<void> ownedReply(reply);
        const XcbPointer<xcb_generic_error_t> ownedError(error);
        // Copied out and popped before apply(), because the answer to a client list leads to
        // readWaiting(), which checks the size of pending and appends to it.
        const Pending done = pending.front();
        pending.pop_front();
        hasCollected = true;
        // On a broken connection xcb also reports a request as finished, with neither reply nor
        // error. Without this check that would count as a failed read and mark windows as gone.
        if (xcb_connection_has_error(handle))
            break;
        apply(done, reply, error != nullptr || reply == nullptr);
    }
    if (xcb_connection_has_error(handle)) {
        lose();
        return;
    }
    // Each answer taken makes room under pendingLimit for windows still waiting.
    if (hasCollected)
        readWaiting();
    // Publishing is left to the next turn, so that a batch of replies makes one State. While the
    // picture is not settled a turn is due even without changes, as the last first read may be
    // what settles it.
    if (hasCollected && (!unpublished.isEmpty() || !isSettled))
        schedule();
}

// Counts an answer off, wakes turn() if the field became dirty meanwhile, and passes the reply on.
// An answer already overtaken by a change is still used; the read that follows replaces it.
void XDesktopPicture::apply(const Pending& done, void* reply, bool hasFailed)
{
    if (done.window == XCB_WINDOW_NONE) {
        if (--root.reading[done.field] == 0)
            root.reading.erase(done.field);
        if (root.dirty.contains(done.field))
            schedule();
        applyRoot(done.field, done.sequence, hasFailed ? nullptr : static_cast<const xcb_get_property_reply_t*>(reply));
        return;
    }
    const auto entry = entries.find(done.window);
    // Gone, or gone and its number given to another window since.
    if (entry == entries.end() || entry->second.serial != done.serial)
        return;
    Reads& entryReads = entry->second.reads;
    if (--entryReads.reading[done.field] == 0)
        entryReads.reading.erase(done.field);
    if (entryReads.dirty.contains(done.field))
        schedule();
    applyToEntry(entry->second, done.window, done, reply, hasFailed);
}

void XDesktopPicture::applyRoot(Field field, unsigned int sequence, const xcb_get_property_reply_t* reply)
{
    const XAtoms& atoms = connection.atoms();
    const auto value = XProperties::fromReply(reply);
    if (field == atoms.netClientListStacking) {
        applyClientList(XProperties::windowsFrontToBack(value), sequence);
    } else if (field == atoms.netActiveWindow) {
        const auto windows = XProperties::windows(value);
        std::optional<xcb_window_t> now;
        // Anything but exactly one window other than None counts as no active window.
        if (windows && windows->size() == 1 && windows->front() != XCB_WINDOW_NONE)
            now = windows->front();
        // std::exchange stores the new value and returns the old, so an answer that repeats the
        // known value marks nothing.
        if (std::exchange(active, now) != now)
            unpublished.active = true;
    } else if (field == atoms.netCurrentDesktop) {
        const auto now = XProperties::cardinal(value);
        if (std::exchange(currentDesktop, now) != now)
            unpublished.desktops = true;
    } else if (field == atoms.netNumberOfDesktops) {
        const auto now = XProperties::cardinal(value);
        if (std::exchange(numberOfDesktops, now) != now)
            unpublished.desktops = true;
    }
}

// Brings entries in line with the list: clients it no longer names are dropped, new ones are
// queued for their first read, and the order is kept for publish().
void XDesktopPicture::applyClientList(const std::optional<std::vector<xcb_window_t>>& stacking, unsigned int sequence)
{
    // Whether the server made a window after it had read this list for us; 16 bits are enough, as
    // far fewer requests lie between the two.
    const auto isMadeSince = [listedAt = std::uint16_t(sequence)](std::uint16_t madeAt) {
        // The subtraction wraps with the counter. For a list at 65530, a window made at 4 gives 10
        // and counts as made since; one made at 65520 gives 65526 and counts as made before.
        return std::uint16_t(madeAt - listedAt) < 0x8000;
    };
    // A list read after a creation can mean the new window by that number, so the creation no
    // longer has to hold it back. For numbers in reused, the WM_STATE read settles the remaining
    // doubt.
    std::erase_if(createdAt, [&](const auto& made) { return !isMadeSince(made.second); });
    // Without a list (a window manager restarting) the clients are those we knew.
    if (!stacking)
        return;
    // Most lists order the same windows anew, as at a raise or a focus: none came or went.
    if (!namesTheListedWindows(*stacking)) {
        std::unordered_map<xcb_window_t, std::uint64_t> listed;
        listed.reserve(stacking->size());
        for (const xcb_window_t window : *stacking)
            listed.emplace(window, 0);
        // A list that no longer names the old window has caught up with its going.
        std::erase_if(reused, [&](xcb_window_t window) { return !listed.contains(window); });
        for (auto entry = entries.begin(); entry != entries.end();) {
            // One gone stays known as gone while the lists name it, and is not read again: a window
            // manager behind a storm names the windows that went in list after list. A new window
            // given the same number is told by its creation, which lets the old entry go.
            if (listed.contains(entry->first)) {
                ++entry;
                continue;
            }
            if (entry->second.published)
                unpublished.windows.insert(entry->first);
            dirtyWindows.erase(entry->first);
            entry = entries.erase(entry);
        }
        lastListed = std::move(listed);
    }
    // Front to back: the windows a user sees first are read first.
    for (const xcb_window_t window : *stacking) {
        if (entries.contains(window))
            continue;
        // The list names one gone whose number a new window has; that one is listed once managed.
        if (createdAt.contains(window))
            continue;
        // The serial ties replies and the place in waiting to this very entry, should the number
        // be dropped and listed again.
        Entry& entry = entries[window];
        entry.serial = nextSerial++;
        entry.draft.window = window;
        entry.isWaiting = true;
        waiting.emplace_back(window, entry.serial);
    }
    readWaiting();
    // Comparing the lists is not enough for the first one: if it is empty it equals the initial
    // lastList, yet readers still have to learn that there is a list.
    if (lastList != *stacking || !hasClientList) {
        lastList = *stacking;
        hasClientList = true;
        unpublished.clients = true;
    }
}

// Tells whether the list holds just the windows of lastListed, in any order, without building a
// set. Each found window is stamped with the number of this check, which exposes duplicates: with
// A and B known, the list A, A has the right size but fails at the second A.
bool XDesktopPicture::namesTheListedWindows(const std::vector<xcb_window_t>& stacking)
{
    if (!hasClientList || stacking.size() != lastListed.size())
        return false;
    ++listCheck;
    for (const xcb_window_t window : stacking) {
        const auto listed = lastListed.find(window);
        if (listed == lastListed.end() || listed->second == listCheck)
            return false;
        listed->second = listCheck;
    }
    return true;
}

// Starts first reads in the order queued until pending reaches pendingLimit; collect() calls it
// again as answers come in. The limit is checked between windows, so the last one's requests may
// go past it.
void XDesktopPicture::readWaiting()
{
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const XAtoms& atoms = connection.atoms();
    bool hasSent = false;
    while (!waiting.empty() && pending.size() < pendingLimit) {
        const auto [window, serial] = waiting.front();
        waiting.pop_front();
        const auto found = entries.find(window);
        // Gone from the list before its turn came: nothing to read.
        if (found == entries.end() || found->second.serial != serial || !found->second.isWaiting)
            continue;
        Entry& entry = found->second;
        entry.isWaiting = false;
        ++firstReads;
        // Before the first read, so that no change after it goes unheard. Unchecked: a window
        // already gone answers with an error event, which the pump passes over, and with errors
        // to the reads below.
        xcb_change_window_attributes(connection.handle(), window, XCB_CW_EVENT_MASK, &mask);
        send(window, &entry, attributesField, true);
        send(window, &entry, geometryField, true);
        for (const Field field : clientFields)
            send(window, &entry, field, true);
        if (hasLocalProcesses)
            send(window, &entry, localProcessField, true);
        if (reused.contains(window) && atoms.wmState != XCB_ATOM_NONE) {
            // Held back until its WM_STATE is known: applyToEntry() does not publish a window
            // while isManaged is false.
            entry.isManaged = false;
            send(window, &entry, atoms.wmState, true);
        }
        hasSent = true;
    }
    if (hasSent)
        xcb_flush(connection.handle());
}

// Writes one answer into the draft, then decides whether to publish it. The draft may be half
// filled in between; readers get only the copy in published.
void XDesktopPicture::applyToEntry(Entry& entry, xcb_window_t window, const Pending& done, void* reply, bool hasFailed)
{
    const XAtoms& atoms = connection.atoms();
    XWindowFacts& facts = entry.draft;
    switch (done.field) {
    case attributesField:
        // The attributes and geometry of an existing window can be read, so a failure of either
        // marks the entry as gone. A failed property read does not.
        if (hasFailed) {
            entry.isGone = true;
        } else {
            facts.isViewable = static_cast<const xcb_get_window_attributes_reply_t*>(reply)->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        break;
    case geometryField:
        if (hasFailed) {
            entry.isGone = true;
        } else if (done.part == 0) {
            const auto* geometry = static_cast<const xcb_get_geometry_reply_t*>(reply);
            facts.geometry.width = geometry->width;
            facts.geometry.height = geometry->height;
        } else {
            const auto* position = static_cast<const xcb_translate_coordinates_reply_t*>(reply);
            facts.geometry.x = position->dst_x;
            facts.geometry.y = position->dst_y;
        }
        break;
    case localProcessField: {
        entry.localProcess.reset();
        if (hasFailed)
            break;
        auto* ids = static_cast<xcb_res_query_client_ids_reply_t*>(reply);
        for (auto id = xcb_res_query_client_ids_ids_iterator(ids); id.rem > 0; xcb_res_client_id_value_next(&id)) {
            // The first id of the kind asked for that carries a value gives the process; if there
            // is none, localProcess stays reset.
            if ((id.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(id.data) >= 1) {
                entry.localProcess = *xcb_res_client_id_value_value(id.data);
                break;
            }
        }
        break;
    }
    default: {
        const auto* propertyReply = hasFailed ? nullptr : static_cast<const xcb_get_property_reply_t*>(reply);
        const bool isText = done.field == atoms.netWmName || done.field == XCB_ATOM_WM_NAME;
        const auto value = XProperties::fromReply(propertyReply, isText || done.field == atoms.netWmIcon);
        if (done.field == atoms.netWmDesktop)
            facts.desktop = XProperties::cardinal(value);
        else if (done.field == atoms.netWmState)
            facts.states = XProperties::atoms(value).value_or(std::vector<xcb_atom_t> {});
        else if (done.field == atoms.netWmWindowType)
            facts.types = XProperties::atoms(value).value_or(std::vector<xcb_atom_t> {});
        else if (done.field == atoms.wmState) {
            // Withdrawn (0), or no state at all, is not yet managed.
            std::uint32_t state = 0;
            // The state is the first 32-bit word of the property. A missing or shorter value
            // leaves it at 0.
            if (value && value->format == 32 && value->value.size() >= qsizetype(sizeof state))
                std::memcpy(&state, value->value.constData(), sizeof state);
            entry.isManaged = state != 0;
        } else if (done.field == atoms.netWmPid)
            entry.namedProcess = XProperties::cardinal(value);
        else if (done.field == XCB_ATOM_WM_CLIENT_MACHINE)
            entry.machine = XProperties::latin1Text(value);
        else if (done.field == atoms.netWmName)
            entry.netName = XProperties::utf8Text(value, atoms.utf8String);
        else if (done.field == XCB_ATOM_WM_NAME)
            entry.name = XProperties::latin1Text(value);
        else if (done.field == XCB_ATOM_WM_CLASS)
            facts.wmClass = XProperties::wmClass(value);
        else if (done.field == atoms.gtkApplicationId)
            facts.applicationId = XProperties::utf8Text(value, atoms.utf8String);
        else if (done.field == atoms.netFrameExtents) {
            // Reset first, so that a value without exactly four numbers leaves no extents rather
            // than the old ones.
            facts.frameExtents.reset();
            if (const auto extents = XProperties::cardinals(value); extents && extents->size() == 4)
                facts.frameExtents = XFrameExtents {(*extents)[0], (*extents)[1], (*extents)[2], (*extents)[3]};
        } else if (done.field == atoms.netWmWindowOpacity)
            facts.opacity = XProperties::cardinal(value);
        else if (done.field == atoms.netWmIcon)
            facts.icon = keptIcon(iconOf(value));
        break;
    }
    }
    // Worked out anew after every answer, because each draws on several fields that arrive
    // separately. The _NET_WM_NAME text wins over WM_NAME whenever there is one.
    facts.title = entry.netName ? entry.netName : entry.name;
    facts.pid = clientProcess(entry.localProcess, entry.namedProcess, entry.machine);

    // The last first read falls through to publishing. A repeated read answered before then stops
    // at the next check, so a window is not shown half read.
    if (done.isFirstRead && --entry.outstanding > 0)
        return;
    if (entry.outstanding > 0)
        return;
    if (entry.isGone || entry.isManaged == false) {
        // publish() leaves out entries without a published object, so resetting it takes the
        // window off the picture.
        if (std::exchange(entry.published, nullptr))
            unpublished.clients = true;
        return;
    }
    const bool isNew = !entry.published;
    if (!isNew && *entry.published == facts)
        return;
    if (!isNew) {
        const XWindowFacts& before = *entry.published;
        // A change in one of these five raises ownersGeneration in publish(). A new title or
        // position alone is reported under windows and leaves the generation as it was.
        if (before.pid != facts.pid || before.wmClass != facts.wmClass || before.applicationId != facts.applicationId
            || before.types != facts.types || before.states != facts.states)
            unpublished.owners = true;
    }
    // A new object each time, since States handed out earlier still share the previous one.
    entry.published = std::make_shared<const XWindowFacts>(facts);
    unpublished.windows.insert(window);
    if (isNew)
        unpublished.clients = true;
}

std::shared_ptr<const QImage> XDesktopPicture::keptIcon(std::optional<QImage> image)
{
    if (!image)
        return nullptr;
    // The windows of one application mostly show one icon, and a window manager gives its own to
    // every window without one: each is kept once.
    const std::size_t key = qHash(QByteArrayView(image->constBits(), image->sizeInBytes())) ^ qHash(image->size());
    const auto [kept, end] = icons.equal_range(key);
    // Equal keys may still belong to different pictures, so the images themselves are compared.
    // The map holds weak pointers: an icon that nothing uses any more fails to lock and is
    // skipped.
    for (auto at = kept; at != end; ++at) {
        if (auto shared = at->second.lock(); shared && *shared == *image)
            return shared;
    }
    // Expired entries are swept only when the map has grown to iconsPruneAt, which then becomes
    // twice what is left, but at least 64. With 100 icons left, the next sweep comes at 200, so
    // most insertions pay nothing for it.
    if (icons.size() >= iconsPruneAt) {
        std::erase_if(icons, [](const auto& entry) { return entry.second.expired(); });
        iconsPruneAt = std::max<std::size_t>(64, 2 * icons.size());
    }
    auto shared = std::make_shared<const QImage>(std::move(*image));
    icons.emplace(key, shared);
    return shared;
}

void XDesktopPicture::publish()
{
    if (!isSettled && hasClientList) {
        // The picture is settled once every listed window has had its first reads answered; a
        // window without an entry does not hold it up. Once set, this is not worked out again.
        isSettled = std::ranges::all_of(lastList, [&](xcb_window_t window) {
            const auto entry = entries.find(window);
            return entry == entries.end() || (entry->second.outstanding == 0 && !entry->second.isWaiting);
        });
        // Makes sure a State is sent even if settling is the only change.
        if (isSettled)
            unpublished.clients = true;
    }
    if (unpublished.isEmpty())
        return;
    if (unpublished.clients || unpublished.active || unpublished.owners)
        ++ownersGeneration;
    auto state = std::make_shared<State>();
    state->ownersGeneration = ownersGeneration;
    state->hasClientList = hasClientList;
    state->isSettled = isSettled;
    state->isConnected = isConnected;
    state->active = active;
    state->currentDesktop = currentDesktop;
    state->numberOfDesktops = numberOfDesktops;
    state->clients.reserve(lastList.size());
    state->positions.reserve(lastList.size());
    state->localProcesses.reserve(lastList.size());
    for (const xcb_window_t window : lastList) {
        const auto entry = entries.find(window);
        // The list may name windows that are still being read or already gone. They are skipped,
        // which is why positions takes its index from clients and not from lastList.
        if (entry == entries.end() || !entry->second.published)
            continue;
        state->positions.emplace_back(window, state->clients.size());
        state->clients.push_back(entry->second.published);
        state->localProcesses.push_back(entry->second.localProcess);
    }
    // find() needs the order by window number; clients stays front to back.
    std::ranges::sort(state->positions);
    {
        std::lock_guard lock(mutex);
        current = std::move(state);
    }
    // Emptied before sending, so that changes marked by a receiver are kept for the next round.
    // The lock is released by now, and a receiver that calls state() gets the State just stored.
    const Changes changes = std::exchange(unpublished, {});
    changed.send(changes);
}

void XDesktopPicture::lose()
{
    // The loss can be noticed both by an event and by collect(); only the first call acts, and
    // nothing here sets isConnected again.
    if (!std::exchange(isConnected, false))
        return;
    pending.clear();
    entries.clear();
    dirtyWindows.clear();
    lastList.clear();
    lastListed.clear();
    waiting.clear();
    createdAt.clear();
    reused.clear();
    root = {};
    active.reset();
    unpublished.clients = unpublished.active = unpublished.desktops = true;
    // Called directly, because turn() returns early once the connection is lost. Readers get a
    // last State with no clients and isConnected false.
    publish();
}

} // namespace lumenfly
