#include "services/SkyLightLoader.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowServerBridge.h"
#include "platform/PrivateLibraries.h"

#include <any>

namespace lumenfly {

namespace {

template <typename Function>
Function symbol(PrivateLibraries& libraries, PrivateLibraries::Handle handle, const char* name)
{
    const std::any found = libraries.lookup(handle, QString::fromLatin1(name));
    const auto* function = std::any_cast<Function>(&found);
    return function ? *function : Function();
}

} // namespace

SkyLightLoader::SkyLightLoader(glassmith::ModuleContext& context)
{
    // The window module already opens the framework and finds the front-process call; only the
    // calls it has no use for are looked up here, in the same handle.
    const glassmith::WindowServerBridge bridge(context);
    bridge.loadSkyLight();
    const glassmith::SkyLight loaded = bridge.skyLight();
    if (!loaded.handle)
        return;
    auto& libraries = context.platform.privateLibraries;
    setFrontProcess = loaded.setFrontProcessWithOptions;
    createWithRemoteToken = symbol<CreateWithRemoteToken>(libraries, *loaded.handle, "_AXUIElementCreateWithRemoteToken");
    copyWindows = symbol<CopyWindowsWithOptionsAndTags>(libraries, *loaded.handle, "CGSCopyWindowsWithOptionsAndTags");
}

} // namespace lumenfly
