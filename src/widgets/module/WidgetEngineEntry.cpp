#include "widgets/WebWidgetEngine.h"
#include "widgets/WidgetEngineModule.h"

// The one name the module shows. What it uses of the application beyond the engine's own files
// comes from the program that loads it.
extern "C" __attribute__((visibility("default"))) lumenfly::WidgetEngine* lumenflyMakeWidgetEngine(const lumenfly::WidgetEngine::Setup& setup)
{
    static_assert(std::is_same_v<decltype(&lumenflyMakeWidgetEngine), lumenfly::WidgetEngineModule::Entry>);
    return new lumenfly::WebWidgetEngine(setup);
}
