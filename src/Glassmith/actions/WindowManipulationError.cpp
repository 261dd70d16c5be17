#include "Glassmith/actions/WindowManipulationError.h"

namespace glassmith {

QString errorDescription(WindowManipulationError error)
{
    switch (error) {
    case WindowManipulationError::applicationNotFound:
        return QStringLiteral("The owning application could not be found");
    case WindowManipulationError::closeButtonNotFound:
        return QStringLiteral("The window's close button could not be found");
    case WindowManipulationError::invalidValue:
        return QStringLiteral("Could not create AXValue for the given value");
    case WindowManipulationError::windowNotClosed:
        return QStringLiteral("The window did not close");
    }
    return {};
}

} // namespace glassmith
