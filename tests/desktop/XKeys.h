#pragma once

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <memory>

namespace lumenfly::test {

// The first key that types the symbol, as the server maps the keyboard now; 0 when none does.
inline xcb_keycode_t keycodeOf(const XConnection& connection, xcb_keysym_t keysym)
{
    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection.handle()), &xcb_key_symbols_free);
    const XcbPointer<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    return codes ? codes.get()[0] : xcb_keycode_t(0);
}

// A key going down (XCB_KEY_PRESS) or up, as a user's keyboard would send it, through XTest.
inline void fakeKey(const XConnection& connection, std::uint8_t type, xcb_keycode_t code)
{
    xcb_test_fake_input(connection.handle(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection.handle());
}

} // namespace lumenfly::test
