#pragma once

#include "platform/KeyStrokePoster.h"

namespace lumenfly {

class XConnection;

// Types key strokes through XTest. X delivers synthetic keys to whichever window has the focus,
// not to a process, so a stroke goes out only while the active window is the target process's.
// The stroke presses only those of its modifiers nobody holds and releases exactly those, so it
// leaves no key down. Other modifiers the user holds stay down (XTest cannot lift a key another
// keyboard holds), so the stroke then carries them.
// Main thread only.
class X11KeyStrokePoster final : public KeyStrokePoster {
public:
    explicit X11KeyStrokePoster(const XConnection& connection);

    // False, and nothing typed, when the active window is another process's, when the server has
    // no XTest or the keyboard has no key for the stroke.
    bool post(std::int32_t pid, const KeyStroke& stroke) override;

private:
    const XConnection& connection;
};

} // namespace lumenfly
