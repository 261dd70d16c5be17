#include "platform/x11/XWindows.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"

#include <QSysInfo>

#include <xcb/res.h>

#include <array>
#include <utility>

namespace lumenfly {

namespace {

// The properties read for every window, in the order of the cookies.
enum PropertyIndex : std::size_t {
    desktopProperty,
    stateProperty,
    typeProperty,
    pidProperty,
    netNameProperty,
    nameProperty,
    classProperty,
    applicationIdProperty,
    frameExtentsProperty,
    opacityProperty,
    machineProperty,
    propertyCount,
};

struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    std::array<xcb_get_property_cookie_t, propertyCount> properties;
};

std::array<xcb_atom_t, propertyCount> propertyAtoms(const XAtoms& atoms)
{
    return {atoms.netWmDesktop, atoms.netWmState, atoms.netWmWindowType, atoms.netWmPid, atoms.netWmName, XCB_ATOM_WM_NAME,
        XCB_ATOM_WM_CLASS, atoms.gtkApplicationId, atoms.netFrameExtents, atoms.netWmWindowOpacity, XCB_ATOM_WM_CLIENT_MACHINE};
}

const QString& thisHost()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

} // namespace

std::optional<std::uint32_t> clientProcess(std::optional<std::uint32_t> local, std::optional<std::uint32_t> named,
    const std::optional<QString>& machine)
{
    if (local)
        return local;
    if (!named || *named == 0 || !machine || machine->isEmpty() || thisHost().isEmpty())
        return std::nullopt;
    // Host names are not case-sensitive.
    if (machine->compare(thisHost(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return named;
}

XGeometry XWindowFacts::frameGeometry() const
{
    if (!frameExtents)
        return geometry;
    return {geometry.x - std::int32_t(frameExtents->left), geometry.y - std::int32_t(frameExtents->top),
        geometry.width + frameExtents->left + frameExtents->right, geometry.height + frameExtents->top + frameExtents->bottom};
}

XWindows::XWindows(const XConnection& connection) : connection(connection) {}

namespace {

std::optional<xcb_window_t> soleWindow(const std::optional<XProperty>& property)
{
    const auto active = XProperties::windows(property);
    if (!active || active->size() != 1 || active->front() == XCB_WINDOW_NONE)
        return std::nullopt;
    return active->front();
}

} // namespace

std::optional<std::vector<xcb_window_t>> XWindows::clientsFrontToBack() const
{
    return XProperties::windowsFrontToBack(XProperties::read(connection, connection.root(), connection.atoms().netClientListStacking));
}

std::optional<xcb_window_t> XWindows::activeWindow() const
{
    return soleWindow(XProperties::read(connection, connection.root(), connection.atoms().netActiveWindow));
}

XWindows::Snapshot XWindows::snapshot(std::span<const xcb_window_t> windows) const
{
    const auto stacking = XProperties::request(connection, connection.root(), connection.atoms().netClientListStacking);
    const auto active = XProperties::request(connection, connection.root(), connection.atoms().netActiveWindow);
    // The replies to both come in before those of the facts, which this waits for.
    Snapshot taken;
    taken.facts = facts(windows);
    taken.clients = XProperties::windowsFrontToBack(XProperties::collect(connection, stacking));
    taken.active = soleWindow(XProperties::collect(connection, active));
    return taken;
}

std::optional<std::uint32_t> XWindows::numberOfDesktops() const
{
    return rootCardinal(connection.atoms().netNumberOfDesktops);
}

std::optional<std::uint32_t> XWindows::currentDesktop() const
{
    return rootCardinal(connection.atoms().netCurrentDesktop);
}

std::optional<std::uint32_t> XWindows::rootCardinal(xcb_atom_t property) const
{
    return XProperties::cardinal(XProperties::read(connection, connection.root(), property));
}

std::optional<XWindowFacts> XWindows::facts(xcb_window_t window) const
{
    return facts(std::span(&window, 1)).front();
}

std::vector<std::optional<XWindowFacts>> XWindows::facts(std::span<const xcb_window_t> windows) const
{
    xcb_connection_t* handle = connection.handle();
    const XAtoms& atoms = connection.atoms();
    const auto properties = propertyAtoms(atoms);

    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        Cookies& sent = cookies.emplace_back();
        sent.attributes = xcb_get_window_attributes(handle, window);
        sent.geometry = xcb_get_geometry(handle, window);
        sent.position = xcb_translate_coordinates(handle, window, connection.root(), 0, 0);
        for (std::size_t index = 0; index < propertyCount; ++index)
            sent.properties[index] = XProperties::request(connection, window, properties[index]);
    }

    std::vector<std::optional<XWindowFacts>> results;
    std::vector<std::optional<std::uint32_t>> named;
    std::vector<std::optional<QString>> machines;
    results.reserve(windows.size());
    for (std::size_t at = 0; at < windows.size(); ++at) {
        // Every reply is collected, even for a window found gone, or xcb keeps them forever.
        const Cookies& sent = cookies[at];
        xcb_generic_error_t* error = nullptr;
        const XcbPointer<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(handle, sent.attributes, &error));
        const XcbPointer<xcb_generic_error_t> attributesError(std::exchange(error, nullptr));
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle, sent.geometry, &error));
        const XcbPointer<xcb_generic_error_t> geometryError(std::exchange(error, nullptr));
        const XcbPointer<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(handle, sent.position, &error));
        const XcbPointer<xcb_generic_error_t> positionError(std::exchange(error, nullptr));
        std::array<std::optional<XProperty>, propertyCount> values;
        for (std::size_t index = 0; index < propertyCount; ++index)
            values[index] = XProperties::collect(connection, sent.properties[index]);

        named.push_back(XProperties::cardinal(values[pidProperty]));
        machines.push_back(XProperties::latin1Text(values[machineProperty]));
        if (!attributes || !geometry || !position || attributesError || geometryError || positionError) {
            results.emplace_back();
            continue;
        }
        XWindowFacts facts;
        facts.window = windows[at];
        facts.isViewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        facts.geometry = {position->dst_x, position->dst_y, geometry->width, geometry->height};
        facts.desktop = XProperties::cardinal(values[desktopProperty]);
        facts.states = XProperties::atoms(values[stateProperty]).value_or(std::vector<xcb_atom_t> {});
        facts.types = XProperties::atoms(values[typeProperty]).value_or(std::vector<xcb_atom_t> {});
        facts.title = XProperties::utf8Text(values[netNameProperty], atoms.utf8String);
        if (!facts.title)
            facts.title = XProperties::latin1Text(values[nameProperty]);
        facts.wmClass = XProperties::wmClass(values[classProperty]);
        facts.applicationId = XProperties::utf8Text(values[applicationIdProperty], atoms.utf8String);
        if (const auto extents = XProperties::cardinals(values[frameExtentsProperty]); extents && extents->size() == 4)
            facts.frameExtents = XFrameExtents {(*extents)[0], (*extents)[1], (*extents)[2], (*extents)[3]};
        facts.opacity = XProperties::cardinal(values[opacityProperty]);
        results.push_back(std::move(facts));
    }

    const auto local = localProcesses(windows);
    for (std::size_t at = 0; at < results.size(); ++at) {
        if (results[at])
            results[at]->pid = clientProcess(local[at], named[at], machines[at]);
    }
    return results;
}

std::vector<std::optional<std::uint32_t>> XWindows::processes(std::span<const xcb_window_t> windows) const
{
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        cookies.emplace_back(XProperties::request(connection, window, connection.atoms().netWmPid),
            XProperties::request(connection, window, XCB_ATOM_WM_CLIENT_MACHINE));
    }
    // Sent before the first reply is awaited, so all of it costs one round trip.
    const auto local = localProcesses(windows);
    std::vector<std::optional<std::uint32_t>> pids;
    pids.reserve(windows.size());
    for (std::size_t at = 0; at < windows.size(); ++at) {
        const auto named = XProperties::cardinal(XProperties::collect(connection, cookies[at].first));
        const auto machine = XProperties::latin1Text(XProperties::collect(connection, cookies[at].second));
        pids.push_back(clientProcess(local[at], named, machine));
    }
    return pids;
}

std::vector<XWindowFacts> XWindows::factsOfProcess(std::uint32_t pid, std::span<const xcb_window_t> windows) const
{
    const auto pids = processes(windows);
    std::vector<xcb_window_t> owned;
    for (std::size_t at = 0; at < windows.size(); ++at) {
        if (pids[at] == pid)
            owned.push_back(windows[at]);
    }
    std::vector<XWindowFacts> found;
    for (auto& facts : this->facts(owned)) {
        // Checked again: the property may have changed in between.
        if (facts && facts->pid == pid)
            found.push_back(std::move(*facts));
    }
    return found;
}

std::vector<std::optional<std::uint32_t>> XWindows::localProcesses(std::span<const xcb_window_t> windows) const
{
    xcb_connection_t* handle = connection.handle();
    std::vector<std::optional<std::uint32_t>> results(windows.size());
    const xcb_query_extension_reply_t* resource = windows.empty() ? nullptr : xcb_get_extension_data(handle, &xcb_res_id);
    if (!resource || !resource->present)
        return results;
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    for (const xcb_window_t window : windows) {
        const xcb_res_client_id_spec_t spec {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(handle, 1, &spec));
    }
    for (std::size_t at = 0; at < cookies.size(); ++at) {
        xcb_generic_error_t* error = nullptr;
        const XcbPointer<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(handle, cookies[at], &error));
        const XcbPointer<xcb_generic_error_t> ownedError(error);
        if (!reply || error)
            continue;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0; xcb_res_client_id_value_next(&ids)) {
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(ids.data) >= 1) {
                results[at] = *xcb_res_client_id_value_value(ids.data);
                break;
            }
        }
    }
    return results;
}

} // namespace lumenfly
