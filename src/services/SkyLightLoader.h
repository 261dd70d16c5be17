#pragma once

#include "Glassmith/discovery/SkyLight.h"
#include "platform/Accessibility.h"
#include "runtime/PValue.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace glassmith {
class ModuleContext;
}

namespace lumenfly {

// The private SkyLight calls the application makes itself, found once when the loader is made and
// never changed afterwards. Each is absent when the library or its symbol is missing, and callers
// then skip the call. Safe to read from any thread.
class SkyLightLoader {
public:
    // Arguments: the process serial number, a window number and the options; 0 on success.
    using SetFrontProcess = glassmith::SkyLight::SetFrontProcessWithOptions;
    // An element for a 20-byte remote token, or absent when none is made.
    using CreateWithRemoteToken = std::function<std::optional<AXElement>(const QByteArray& token)>;
    // Arguments: the connection, the owner, the Spaces (an array of numbers), the options and the
    // set and clear tags. An array of the window numbers on those Spaces, front to back; anything
    // else means none.
    using CopyWindowsWithOptionsAndTags = std::function<std::optional<PValue>(std::int32_t connection,
        std::int32_t owner, const PValue& spaces, std::uint32_t options, std::uint64_t* setTags, std::uint64_t* clearTags)>;

    explicit SkyLightLoader(glassmith::ModuleContext& context);

    const SetFrontProcess& slpsSetFrontProcess() const { return setFrontProcess; }
    const CreateWithRemoteToken& axCreateWithRemoteToken() const { return createWithRemoteToken; }
    // The window-server seam does not carry the stacking order of whole Spaces, so it comes from
    // the framework like the other two.
    const CopyWindowsWithOptionsAndTags& copyWindowsWithOptionsAndTags() const { return copyWindows; }

private:
    SetFrontProcess setFrontProcess;
    CreateWithRemoteToken createWithRemoteToken;
    CopyWindowsWithOptionsAndTags copyWindows;
};

} // namespace lumenfly
