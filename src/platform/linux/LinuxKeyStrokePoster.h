#pragma once

#include "platform/KeyStrokePoster.h"

namespace lumenfly {

// Posting to one process needs XTest and the window manager; that comes with the X11 backend.
// Until then every stroke is refused, so a paste leaves the entry on the clipboard for the user.
class LinuxKeyStrokePoster final : public KeyStrokePoster {
public:
    bool post(std::int32_t, const KeyStroke&) override { return false; }
};

} // namespace lumenfly
