#pragma once

#include "runtime/Subscription.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace lumenfly {

class XConnection;
class XEventPump;

// Whether a compositing manager holds the first screen's _NET_WM_CM_S0 selection, kept from the
// server's reports of the selection's owner (XFixes), so that asking never waits for the server.
// Until the first answer is in, and on a server without XFixes, there is none. Main thread only,
// where the pump reads the events; keep it shorter than the connection and the pump.
class XCompositingWatch {
public:
    XCompositingWatch(const XConnection& connection, XEventPump& pump);
    ~XCompositingWatch();
    XCompositingWatch(const XCompositingWatch&) = delete;
    XCompositingWatch& operator=(const XCompositingWatch&) = delete;

    bool isCompositing() const { return hasOwner; }

private:
    void collect();
    void handle(const xcb_generic_event_t& event);

    const XConnection& connection;
    std::uint8_t selectionNotify = 0;
    xcb_atom_t selection = XCB_ATOM_NONE;
    // The requests still to be answered, in the order sent.
    std::optional<unsigned int> versionRequest;
    std::optional<unsigned int> atomRequest;
    std::optional<unsigned int> ownerRequest;
    // A report newer than the owner's answer came first.
    bool isOwnerAnswerStale = false;
    bool hasOwner = false;
    Subscription rawEvents;
    Subscription reads;
};

} // namespace lumenfly
