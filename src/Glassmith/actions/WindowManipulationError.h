#pragma once

#include "Glassmith/discovery/AXUIElement.h"

#include <QString>

#include <expected>
#include <variant>

namespace glassmith {

// windowNotClosed: the close button was pressed but the window stayed (a save sheet, a refusal).
enum class WindowManipulationError { applicationNotFound, closeButtonNotFound, invalidValue, windowNotClosed };

// "The owning application could not be found", ...
QString errorDescription(WindowManipulationError error);

// Why a window action failed: its own reason, or an application that could not answer in time.
using WindowActionError = std::variant<WindowManipulationError, AccessibilityError>;

template <typename T = void>
using ActionResult = std::expected<T, WindowActionError>;

} // namespace glassmith
