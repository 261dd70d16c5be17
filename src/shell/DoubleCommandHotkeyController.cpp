/*
 * Keeps a trigger for a double press of Command, whose register and unregister calls here do
 * nothing.
 */
#include "shell/DoubleCommandHotkeyController.h"

namespace lumenfly {

void SystemDoubleCommandHotkey::registerTrigger()
{
}

void SystemDoubleCommandHotkey::unregisterTrigger()
{
}

DoubleCommandHotkeyController::DoubleCommandHotkeyController(std::unique_ptr<DoubleCommandHotkeyRegistering> registerer)
    : registerer(std::move(registerer))
{
}

} // namespace lumenfly
