#pragma once

#include "widgets/WidgetEngine.h"

namespace lumenfly {

// Where the web engine of widget pages comes from: the module installed beside the application (or
// built beside it), loaded once and kept for the life of the process, or what a program that links
// the engine in has said to use. Main thread only.
class WidgetEngineModule {
public:
    // The engine, or null (logged) where the module cannot be loaded.
    static std::unique_ptr<WidgetEngine> make(const WidgetEngine::Setup& setup);
    // From now on the engine comes from `make`, not from the module.
    static void use(WidgetEngine::Make make);

    // The module's function that makes an engine.
    static constexpr const char* entryPoint = "lumenflyMakeWidgetEngine";
    using Entry = WidgetEngine* (*)(const WidgetEngine::Setup& setup);
};

} // namespace lumenfly
