#pragma once

#include "platform/KeyStrokePoster.h"

namespace lumenfly {

// A session without an X11 desktop has no way to type into another application: every stroke is
// refused, so a paste leaves the entry on the clipboard for the user.
class UnavailableKeyStrokePoster final : public KeyStrokePoster {
public:
    void post(std::int32_t, const KeyStroke&, OnPosted onPosted) override
    {
        onPosted(std::unexpected(QStringLiteral("this session has no X11 desktop to type into")));
    }
};

} // namespace lumenfly
