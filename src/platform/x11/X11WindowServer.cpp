/*
 * Answers questions about windows, desktops, displays and captures from what an EWMH window
 * manager and RandR publish. With a desktop picture, window and desktop facts come from its
 * published state; without one they are read from the server, and window lists and Spaces go
 * through read caches. Both routes meet in the same helpers, which turn a window's facts and a
 * Desktop into a level, visibility and Space numbers. Making a list without a picture also hands
 * each listed window's Spaces to the cache, ahead of the question that tends to follow. Monitors
 * have a cache of their own on either route.
 */
#include "platform/x11/X11WindowServer.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace lumenfly {

namespace {

// The one connection number handed out; the methods that take such a number ignore it.
constexpr std::int32_t connectionID = 1;
const QString titleProperty = QStringLiteral("kCGSWindowTitle");

// A root property may claim any number of desktops; no desktop switcher shows more.
constexpr std::uint32_t desktopLimit = 1024;

// What the window manager publishes on the root, read in one round trip.
struct Desktop {
    // Front to back.
    std::optional<std::vector<xcb_window_t>> clients;
    // Counted from 0. When it is empty, isOnscreen leaves out no window for being on another
    // desktop.
    std::optional<std::uint32_t> current;
    // Both functions that fill a Desktop cap this at desktopLimit, which bounds the loops over it:
    // a claim of 5000 desktops becomes 1024.
    std::optional<std::uint32_t> count;
};

// Without the clients, which the picture's state holds already.
Desktop desktopOf(const XDesktopPicture::State& state)
{
    Desktop desktop;
    desktop.current = state.currentDesktop;
    desktop.count = state.numberOfDesktops;
    if (desktop.count)
        desktop.count = std::min(*desktop.count, desktopLimit);
    return desktop;
}

// Sends its requests before it collects the first reply; collecting in between would make each
// property wait for a trip of its own. Without withClients the clients stay empty, which then says
// nothing about the window manager.
Desktop readDesktop(const XConnection& connection, bool withClients)
{
    const XAtoms& atoms = connection.atoms();
    const xcb_window_t root = connection.root();
    std::optional<xcb_get_property_cookie_t> clients;
    if (withClients)
        clients = XProperties::request(connection, root, atoms.netClientListStacking);
    const auto current = XProperties::request(connection, root, atoms.netCurrentDesktop);
    const auto count = XProperties::request(connection, root, atoms.netNumberOfDesktops);
    Desktop desktop;
    if (clients) {
        // _NET_CLIENT_LIST_STACKING runs from bottom to top, so the list is reversed to put the
        // frontmost window first.
        desktop.clients = XProperties::windows(XProperties::collect(connection, *clients));
        if (desktop.clients)
            std::ranges::reverse(*desktop.clients);
    }
    desktop.current = XProperties::cardinal(XProperties::collect(connection, current));
    desktop.count = XProperties::cardinal(XProperties::collect(connection, count));
    if (desktop.count)
        desktop.count = std::min(*desktop.count, desktopLimit);
    return desktop;
}

// A window is put on all desktops either by the special desktop number or by the sticky state; one
// of the two is enough.
bool isSticky(const XWindowFacts& facts, const XAtoms& atoms)
{
    return facts.desktop == XWindowFacts::allDesktops || facts.hasState(atoms.netWmStateSticky);
}

// A window manager without desktops shows every viewable window.
bool isOnscreen(const XWindowFacts& facts, const Desktop& desktop, const XAtoms& atoms)
{
    // Being viewable is not enough: a window manager may keep a minimised window mapped and only
    // mark it hidden.
    if (!facts.isViewable || facts.hasState(atoms.netWmStateHidden))
        return false;
    // With either number missing there is no ground for leaving the window out. Past this test
    // both hold a value, which the comparison below relies on.
    if (!facts.desktop || !desktop.current || isSticky(facts, atoms))
        return true;
    return *facts.desktop == *desktop.current;
}

// Desktop 0 becomes Space 1, which keeps 0 free for "no Space". The index is widened before 1 is
// added, so even 0xFFFFFFFF does not wrap round to 0.
long long spaceOf(std::uint32_t desktopIndex)
{
    return static_cast<long long>(desktopIndex) + 1;
}

// The desktops a window is on: every one for a sticky window, none for a window the window
// manager placed on no desktop or on one that does not exist.
std::vector<std::uint32_t> desktopsOf(const XWindowFacts& facts, const Desktop& desktop, const XAtoms& atoms)
{
    std::vector<std::uint32_t> indices;
    if (isSticky(facts, atoms)) {
        // With a count of 3 a sticky window gets 0, 1 and 2; with no known count it gets no
        // desktops.
        for (std::uint32_t index = 0; index < desktop.count.value_or(0); ++index)
            indices.push_back(index);
    } else if (facts.desktop && (!desktop.count || *facts.desktop < *desktop.count)) {
        // With a count of 4, index 3 is kept and index 4 dropped. Without a count there is nothing
        // to check against, and the index is taken as it stands.
        indices.push_back(*facts.desktop);
    }
    return indices;
}

// The keys and the double values follow the dictionary form of a CGRect.
PValue boundsDictionary(const XGeometry& geometry)
{
    return PValue::Dictionary {
        {QStringLiteral("X"), double(geometry.x)},
        {QStringLiteral("Y"), double(geometry.y)},
        {QStringLiteral("Width"), double(geometry.width)},
        {QStringLiteral("Height"), double(geometry.height)},
    };
}

// Holds copies of the values, so it outlives the reply that randrMonitors frees when it returns.
struct Monitor {
    std::uint32_t id = 0;
    RectF frame;
};

// The active RandR monitors; walked by hand because the reply's counts are the server's word and
// must not lead past its end.
std::vector<Monitor> randrMonitors(const XConnection& connection)
{
    xcb_connection_t* handle = connection.handle();
    // This data belongs to the connection and must not be freed, unlike the replies below. It has
    // to be checked first: sending a request of an absent extension puts the whole xcb connection
    // into an error state.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(handle, &xcb_randr_id);
    if (!randr || !randr->present)
        return {};
    // The server answers in the version the client says it knows; monitors came with 1.5.
    const auto versionCookie = xcb_randr_query_version(handle, 1, 5);
    // The last argument asks for active monitors only. There is no need to await the version reply
    // first, because the server handles a connection's requests in order.
    const auto monitorsCookie = xcb_randr_get_monitors(handle, connection.root(), 1);
    xcb_generic_error_t* error = nullptr;
    const XcbPointer<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(handle, versionCookie, &error));
    // Moves the first error to its owner and clears the pointer, so the two owners can never free
    // the same error.
    const XcbPointer<xcb_generic_error_t> versionError(std::exchange(error, nullptr));
    const XcbPointer<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(handle, monitorsCookie, &error));
    const XcbPointer<xcb_generic_error_t> monitorsError(error);
    if (!reply || monitorsError)
        return {};

    // A reply is 32 bytes and then length units of 4.
    static_assert(sizeof(xcb_randr_get_monitors_reply_t) == 32);
    const auto* at = reinterpret_cast<const std::byte*>(reply.get()) + 32;
    // The length is widened before it is multiplied, so a large one cannot wrap in 32 bits.
    const auto* end = at + std::size_t(reply->length) * 4;
    std::vector<Monitor> monitors;
    for (std::uint32_t index = 0; index < reply->nMonitors; ++index) {
        // The fixed part must fit before nOutput can be read from it; the second check then covers
        // the outputs. An entry cut short ends the walk, and the monitors found before it are
        // kept.
        if (end - at < std::ptrdiff_t(sizeof(xcb_randr_monitor_info_t)))
            break;
        const auto* info = reinterpret_cast<const xcb_randr_monitor_info_t*>(at);
        // An entry is 24 fixed bytes and then 4 for each output: with two outputs it takes 32
        // bytes, and the next entry starts right behind.
        const std::ptrdiff_t size = std::ptrdiff_t(sizeof(xcb_randr_monitor_info_t)) + std::ptrdiff_t(info->nOutput) * 4;
        if (end - at < size)
            break;
        const auto* outputs = reinterpret_cast<const xcb_randr_output_t*>(at + sizeof(xcb_randr_monitor_info_t));
        const std::uint32_t id = info->nOutput > 0 ? outputs[0] : index + 1;
        monitors.push_back({id, RectF(info->x, info->y, info->width, info->height)});
        at += size;
    }
    return monitors;
}

} // namespace

// With a picture, finished lists are kept in pictured, so the caches for lists and Spaces get no
// pump. The display cache gets it either way, as monitors are read from the server on both routes.
// The connection, capture and picture are not owned and must outlive this object.
X11WindowServer::X11WindowServer(const XConnection& connection, const X11Capture& capture, const XEventPump* pump,
    const XDesktopPicture* picture)
    : connection(connection)
    , windows(connection)
    , capture(capture)
    , picture(picture)
    , lists(picture ? nullptr : pump)
    , spaces(picture ? nullptr : pump)
    , displays(pump)
{
}

// With a picture, a window it does not know gives nothing; the server is not asked instead. The
// facts are copied because the state may be released on return.
std::optional<XWindowFacts> X11WindowServer::factsOf(xcb_window_t window) const
{
    if (!picture)
        return windows.facts(window);
    const auto state = picture->state();
    const XWindowFacts* found = state->find(window);
    return found ? std::optional(*found) : std::nullopt;
}

WindowServer::WindowList X11WindowServer::copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow)
{
    const ListKey key {options, relativeToWindow};
    if (!picture) {
        // Taken before anything is read, so that news arriving during the read shows as a newer
        // generation and the Spaces read alongside are not kept as current.
        const std::uint64_t seen = spaces.generation();
        return lists.get(key, [&] { return readWindowList(nullptr, options, relativeToWindow, seen); });
    }
    auto state = picture->state();
    {
        std::lock_guard lock(pictured.mutex);
        // Comparing addresses is enough: basis keeps its state alive, so a later state cannot turn
        // up at the same address.
        if (pictured.basis == state) {
            if (const auto kept = pictured.lists.find(key); kept != pictured.lists.end())
                return kept->second;
        }
    }
    // Made without the lock, so other threads need not wait for it; two threads asking the same
    // thing at once may both make the list. The 0 goes unused, as Spaces are kept only when there
    // is no state.
    WindowList list = readWindowList(state.get(), options, relativeToWindow, 0);
    std::lock_guard lock(pictured.mutex);
    // Keeps the rule that all lists in the map were made from basis. A slow thread may put an
    // older state back here; the next caller then finds a mismatch and makes its list anew, so
    // this costs time but gives no outdated answer.
    if (pictured.basis != state) {
        pictured.lists.clear();
        pictured.basis = std::move(state);
    }
    pictured.lists.insert_or_assign(key, list);
    return list;
}

// Works in two steps: it gathers the windows front to back in listed, then turns each into a
// dictionary unless the options leave it out. Null means there is no client list to answer from;
// an empty array means that no window matched.
WindowServer::WindowList X11WindowServer::readWindowList(const XDesktopPicture::State* state, std::uint32_t options,
    std::uint32_t relativeToWindow, std::uint64_t seen)
{
    const XAtoms& atoms = connection.atoms();
    Desktop desktop = state ? desktopOf(*state) : readDesktop(connection, true);
    // The other relative options pick nothing different here: the window module does not use them.
    const bool isIncluding = (options & WindowListOption::includingWindow) && relativeToWindow != 0;
    // Owns the facts that listed points into when they come from the server, so it must not change
    // once those pointers are taken.
    std::vector<std::optional<XWindowFacts>> read;
    // Front to back; the picture's own facts, or those read.
    std::vector<const XWindowFacts*> listed;
    if (state) {
        if (!state->hasClientList)
            return nullptr;
        if (isIncluding) {
            if (const XWindowFacts* found = state->find(relativeToWindow))
                listed.push_back(found);
        } else {
            listed.reserve(state->clients.size());
            for (const auto& client : state->clients)
                listed.push_back(client.get());
        }
    } else {
        if (!desktop.clients)
            return nullptr;
        std::vector<xcb_window_t> clients = std::move(*desktop.clients);
        if (isIncluding) {
            const bool isClient = std::ranges::find(clients, relativeToWindow) != clients.end();
            // Leaves the asked window or nothing. A window the manager does not list is not read
            // at all, and the answer is an empty list.
            clients.assign(isClient ? 1 : 0, relativeToWindow);
        }
        read = windows.facts(clients);
        for (const auto& facts : read) {
            // Gone since the window manager listed it.
            if (facts)
                listed.push_back(&*facts);
        }
    }
    PValue::Array list;
    list.reserve(listed.size());
    for (const XWindowFacts* facts : listed) {
        if (!state) {
            // The module asks for each listed window's Spaces next.
            PValue::Array windowSpaces;
            for (const std::uint32_t index : desktopsOf(*facts, desktop, atoms))
                windowSpaces.emplace_back(spaceOf(index));
            // Done before the options filter anything, so windows left out of this list have their
            // Spaces kept too. The key is a list of one window, the form in which
            // copySpacesForWindows looks up a single number.
            spaces.keep({facts->window}, PValue(std::move(windowSpaces)), seen);
        }
        const bool onscreen = isOnscreen(*facts, desktop, atoms);
        if ((options & WindowListOption::onScreenOnly) && !onscreen)
            continue;
        if ((options & WindowListOption::excludeDesktopElements) && facts->hasType(atoms.netWmWindowTypeDesktop))
            continue;
        // Opacity is a fraction of 0xFFFFFFFF: that value, or none set, gives an alpha of 1, and
        // 0x7FFFFFFF gives about 0.5.
        PValue::Dictionary entry {
            {WindowInfoKey::number, facts->window},
            {WindowInfoKey::bounds, boundsDictionary(facts->frameGeometry())},
            {WindowInfoKey::layer, levelOf(*facts)},
            {WindowInfoKey::alpha, double(facts->opacity.value_or(0xFFFFFFFF)) / double(0xFFFFFFFF)},
            {WindowInfoKey::isOnscreen, onscreen},
        };
        // The title, pid and owner name are left out when unknown, so a reader has to expect the
        // keys to be missing. An empty class name counts as unknown.
        if (facts->title)
            entry[WindowInfoKey::name] = *facts->title;
        if (facts->pid)
            entry[WindowInfoKey::ownerPID] = *facts->pid;
        if (facts->wmClass && !facts->wmClass->className.isEmpty())
            entry[WindowInfoKey::ownerName] = facts->wmClass->className;
        list.emplace_back(std::move(entry));
    }
    // Const because callers with the same question may be handed the same list.
    return std::make_shared<const PValue>(std::move(list));
}

// Answers with the same Level values levelOf gives, so a window's level can be compared with a
// key's. The status key gets the notification level, and the normal key is served by the default.
std::int32_t X11WindowServer::windowLevelForKey(std::int32_t key)
{
    switch (key) {
    case LevelKey::desktop:
        return Level::desktop;
    case LevelKey::floating:
        return Level::floating;
    case LevelKey::dock:
        return Level::dock;
    case LevelKey::status:
        return Level::notification;
    default:
        return Level::normal;
    }
}

// A window may carry several types and the first match decides: one marked as both dock and
// notification gets 25, not 20.
std::int32_t X11WindowServer::levelOf(const XWindowFacts& facts) const
{
    const XAtoms& atoms = connection.atoms();
    if (facts.hasType(atoms.netWmWindowTypeDesktop))
        return Level::desktop;
    if (facts.hasType(atoms.netWmWindowTypeNotification))
        return Level::notification;
    if (facts.hasType(atoms.netWmWindowTypeDock))
        return Level::dock;
    // Of the types tested, only the menu type leads to the floating level.
    if (facts.hasType(atoms.netWmWindowTypeMenu))
        return Level::floating;
    return Level::normal;
}

std::int32_t X11WindowServer::mainConnectionID()
{
    return connectionID;
}

// The mask is not looked at: the answer covers the desktops the windows are on, whatever was asked
// for. Anything but an array gives no answer.
std::optional<PValue> X11WindowServer::copySpacesForWindows(std::int32_t, std::uint32_t, const PValue& numbers)
{
    if (!numbers.array())
        return std::nullopt;
    std::vector<xcb_window_t> asked;
    for (const auto& number : *numbers.array()) {
        const auto value = number.toInt();
        // Entries that are no numbers or no possible XID are skipped. The range is checked before
        // the cast, which would cut 4294967297 down to 1 and so answer for another window.
        if (value && *value > 0 && *value <= std::numeric_limits<std::uint32_t>::max())
            asked.push_back(xcb_window_t(*value));
    }
    return spaces.get(asked, [&] { return readSpaces(asked); });
}

// Merges the Spaces of the asked windows, each once and in the order found: windows on desktops 2,
// 0 and 2 give Spaces 3 and 1. Unknown windows add nothing.
PValue X11WindowServer::readSpaces(const std::vector<xcb_window_t>& asked) const
{
    // Held until the end of the method, because known points into it.
    const auto state = picture ? picture->state() : nullptr;
    const Desktop desktop = state ? desktopOf(*state) : readDesktop(connection, false);
    std::vector<std::optional<XWindowFacts>> read;
    std::vector<const XWindowFacts*> known;
    if (state) {
        for (const xcb_window_t window : asked) {
            if (const XWindowFacts* facts = state->find(window))
                known.push_back(facts);
        }
    } else {
        read = windows.facts(asked);
        for (const auto& facts : read) {
            if (facts)
                known.push_back(&*facts);
        }
    }
    std::vector<std::uint32_t> found;
    for (const XWindowFacts* facts : known) {
        for (const std::uint32_t index : desktopsOf(*facts, desktop, connection.atoms())) {
            if (std::ranges::find(found, index) == found.end())
                found.push_back(index);
        }
    }
    PValue::Array result;
    for (const std::uint32_t index : found)
        result.emplace_back(spaceOf(index));
    return PValue(std::move(result));
}

std::optional<PValue> X11WindowServer::copyManagedDisplaySpaces(std::int32_t)
{
    // desktopOf copies the numbers out, so the state need not be held beyond this line.
    const Desktop desktop = picture ? desktopOf(*picture->state()) : readDesktop(connection, false);
    if (!desktop.count)
        return std::nullopt;
    PValue::Array spaces;
    for (std::uint32_t index = 0; index < *desktop.count; ++index)
        spaces.emplace_back(PValue::Dictionary {{QStringLiteral("id64"), spaceOf(index)}, {QStringLiteral("type"), 0}});
    // With 4 desktops, index 3 gives Space 4. Index 4 or an unknown one gives 0, which matches no
    // entry in the list.
    const long long current = desktop.current && *desktop.current < *desktop.count ? spaceOf(*desktop.current) : 0;
    // X has one root for all monitors: the desktops span every display at once.
    return PValue(PValue::Array {PValue(PValue::Dictionary {
        {QStringLiteral("Display Identifier"), "Main"},
        {QStringLiteral("Current Space"), PValue::Dictionary {{QStringLiteral("id64"), current}}},
        {QStringLiteral("Spaces"), std::move(spaces)},
    })});
}

std::pair<CGError, std::int32_t> X11WindowServer::getWindowLevel(std::int32_t, std::uint32_t window)
{
    const auto facts = factsOf(window);
    if (!facts)
        return {illegalArgument, 0};
    return {CGErrorCode::success, levelOf(*facts)};
}

std::pair<CGError, PValue> X11WindowServer::copyWindowProperty(std::int32_t, std::uint32_t window, const QString& key)
{
    // An unknown key, an unknown window and a window without a title all give the same error, so a
    // caller cannot tell them apart.
    if (key != titleProperty)
        return {illegalArgument, {}};
    const auto facts = factsOf(window);
    if (!facts || !facts->title)
        return {illegalArgument, {}};
    return {CGErrorCode::success, PValue(*facts->title)};
}

std::optional<std::vector<QImage>> X11WindowServer::hardwareCaptureWindowList(std::int32_t,
    const std::vector<std::uint32_t>& requested, std::uint32_t)
{
    // No value means that capture is not supported; an empty vector means that none of the windows
    // could be captured.
    if (!capture.isCaptureSupported())
        return std::nullopt;
    // Read once, so the images of one call share a bound even if another thread sets a new one
    // meanwhile.
    const QSize bound = hardwareCaptureBound();
    std::vector<QImage> images;
    for (const std::uint32_t window : requested) {
        // Failed windows leave no gap, so an image's position need not be its window's position in
        // requested.
        if (auto image = capture.captureWindow(window, bound))
            images.push_back(std::move(*image));
    }
    return images;
}

std::optional<QImage> X11WindowServer::createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
    std::uint32_t window, std::uint32_t)
{
    // Compared for equality and not by bit, so any further option is refused too. A null rectangle
    // stands for the window's own bounds; any other is refused, not cropped to.
    if (listOption != WindowListOption::includingWindow || !screenBounds.isNull())
        return std::nullopt;
    auto image = capture.captureWindow(window);
    if (!image)
        return std::nullopt;
    return std::move(*image);
}

std::pair<CGError, std::vector<std::uint32_t>> X11WindowServer::getDisplaysWithRect(const RectF& rect, std::uint32_t maxDisplays)
{
    // There is a single set of monitors, hence the constant key. The rectangle is matched outside
    // the cache, so questions about different rectangles can share one read.
    const auto monitors = displays.get(0, [this] {
        std::vector<std::pair<std::uint32_t, RectF>> all;
        for (const Monitor& monitor : randrMonitors(connection))
            all.emplace_back(monitor.id, monitor.frame);
        if (all.empty()) {
            const xcb_screen_t& screen = connection.screen();
            all.emplace_back(1, RectF(0, 0, screen.width_in_pixels, screen.height_in_pixels));
        }
        return all;
    });
    std::vector<std::uint32_t> found;
    for (const auto& [id, frame] : monitors) {
        // Checked before adding, so a maximum of 0 gives an empty list and still success.
        if (found.size() >= maxDisplays)
            break;
        if (frame.intersects(rect))
            found.push_back(id);
    }
    return {CGErrorCode::success, found};
}

std::pair<std::int32_t, ProcessSerialNumber> X11WindowServer::getProcessForPID(std::int32_t pid)
{
    // Must come before the casts below, which would turn -1 into 4294967295.
    if (pid <= 0)
        return {processNotFound, {}};
    if (picture) {
        const auto state = picture->state();
        // Only a pid that owns a client is known. Its serial number is the pid itself behind a 0,
        // so pid 1234 gives {0, 1234}.
        const bool isOwner = std::ranges::any_of(state->clients, [pid](const auto& client) { return client->pid == std::uint32_t(pid); });
        return isOwner ? std::pair {std::int32_t(0), ProcessSerialNumber {0, std::uint32_t(pid)}} : std::pair {processNotFound, ProcessSerialNumber {}};
    }
    const auto clients = windows.clientsFrontToBack();
    if (!clients)
        return {processNotFound, {}};
    const auto processes = windows.processes(*clients);
    // The pid is wrapped in an optional so that clients whose process is unknown do not match.
    if (std::ranges::find(processes, std::optional(std::uint32_t(pid))) != processes.end())
        return {0, {0, std::uint32_t(pid)}};
    return {processNotFound, {}};
}

bool X11WindowServer::preflightScreenCaptureAccess()
{
    return capture.isCaptureSupported();
}

void X11WindowServer::registerForScreenCapture()
{
    // X asks no one's permission to read the screen.
}

} // namespace lumenfly
