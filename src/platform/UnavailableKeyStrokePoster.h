#pragma once

#include "platform/KeyStrokePoster.h"

namespace lumenfly {

// A session without an X11 desktop has no way to type into another application: every stroke is
// refused, so a paste leaves the entry on the clipboard for the user.
class UnavailableKeyStrokePoster final : public KeyStrokePoster {
public:
    bool post(std::int32_t, const KeyStroke&) override { return false; }
};

} // namespace lumenfly
