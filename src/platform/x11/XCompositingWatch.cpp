#include "platform/x11/XCompositingWatch.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XcbPointer.h"

#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <cstring>

namespace lumenfly {

XCompositingWatch::XCompositingWatch(const XConnection& connection, XEventPump& pump) : connection(connection)
{
    xcb_connection_t* handle = connection.handle();
    // Looked up when the connection opened.
    const auto* extension = xcb_get_extension_data(handle, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    selectionNotify = std::uint8_t(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    // The server reports owners only to a client that has said which version it speaks; the
    // answer itself tells nothing needed.
    versionRequest = xcb_xfixes_query_version(handle, 1, 0).sequence;
    constexpr char name[] = "_NET_WM_CM_S0";
    atomRequest = xcb_intern_atom(handle, 0, std::uint16_t(std::strlen(name)), name).sequence;
    rawEvents = pump.subscribeRaw([this](const xcb_generic_event_t& event) { this->handle(event); });
    reads = pump.subscribeRead([this] { collect(); });
    pump.flush();
}

XCompositingWatch::~XCompositingWatch()
{
    for (const auto& request : {versionRequest, atomRequest, ownerRequest})
        if (request)
            xcb_discard_reply(connection.handle(), *request);
}

void XCompositingWatch::collect()
{
    xcb_connection_t* handle = connection.handle();
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (versionRequest && xcb_poll_for_reply(handle, *versionRequest, &reply, &error)) {
        versionRequest.reset();
        std::free(reply);
        std::free(error);
        reply = nullptr;
        error = nullptr;
    }
    if (atomRequest) {
        if (!xcb_poll_for_reply(handle, *atomRequest, &reply, &error))
            return;
        atomRequest.reset();
        const XcbPointer<xcb_intern_atom_reply_t> interned(static_cast<xcb_intern_atom_reply_t*>(reply));
        std::free(error);
        if (!interned)
            return;
        selection = interned->atom;
        // Reports follow from here on; the owner's answer tells who held it before them.
        xcb_xfixes_select_selection_input(handle, connection.root(), selection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        ownerRequest = xcb_get_selection_owner(handle, selection).sequence;
        xcb_flush(handle);
        return;
    }
    if (!ownerRequest || !xcb_poll_for_reply(handle, *ownerRequest, &reply, &error))
        return;
    ownerRequest.reset();
    const XcbPointer<xcb_get_selection_owner_reply_t> owner(static_cast<xcb_get_selection_owner_reply_t*>(reply));
    std::free(error);
    if (!std::exchange(isOwnerAnswerStale, false))
        hasOwner = owner && owner->owner != XCB_WINDOW_NONE;
}

void XCompositingWatch::handle(const xcb_generic_event_t& event)
{
    if (!selectionNotify || (event.response_type & 0x7F) != selectionNotify)
        return;
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (selection == XCB_ATOM_NONE || notify.selection != selection)
        return;
    hasOwner = notify.owner != XCB_WINDOW_NONE;
    // A report made after the owner was asked for is newer than its answer, which the pump
    // collects only after handing out the events read with it.
    if (ownerRequest && std::uint16_t(notify.sequence - std::uint16_t(*ownerRequest)) < 0x8000)
        isOwnerAnswerStale = true;
}

} // namespace lumenfly
