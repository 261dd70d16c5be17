#pragma once

#include "platform/KeyStrokePoster.h"

#include <memory>

namespace lumenfly {

class X11Applications;
class XConnection;
class XDesktopPicture;
class XEventPump;

// Types key strokes through XTest. X delivers synthetic keys to whichever window has the focus,
// not to a process, so a stroke goes out only while the active window is the target process's.
// The stroke presses only those of its modifiers nobody holds and releases exactly those, so it
// leaves no key down. Other modifiers the user holds stay down (XTest cannot lift a key another
// keyboard holds), so the stroke then carries them.
// The strokes are typed on a thread of its own, which alone waits for the server; the keyboard's
// mapping is kept there until the server reports a new one. Made and called on the main thread.
class X11KeyStrokePoster final : public KeyStrokePoster {
public:
    // pump: where the server's reports of a new keyboard mapping are heard; without it the mapping
    // is read for every stroke. picture and applications: what tells a terminal's window; without
    // them every window takes Ctrl+V.
    explicit X11KeyStrokePoster(const XConnection& connection, XEventPump* pump = nullptr, const XDesktopPicture* picture = nullptr,
        const X11Applications* applications = nullptr);
    ~X11KeyStrokePoster() override;

    // Refused, and nothing typed, when the active window is another process's, when the server has
    // no XTest or the keyboard has no key for the stroke.
    void post(std::int32_t pid, const KeyStroke& stroke, OnPosted onPosted) override;
    // A terminal: the desktop entry of the window's application is in the TerminalEmulator
    // category, or, for a window of no known entry, its WM_CLASS is a known terminal's.
    PasteKeys pasteKeysOf(std::int32_t pid) const override;

private:
    struct Typist;

    const XDesktopPicture* picture;
    const X11Applications* applications;
    std::unique_ptr<Typist> typist;
};

} // namespace lumenfly
