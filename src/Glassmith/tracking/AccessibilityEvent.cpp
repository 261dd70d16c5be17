/*
 * Renders an accessibility event as text for logs, from its case name and, where there is one, the
 * process and id of its element.
 */
#include "Glassmith/tracking/AccessibilityEvent.h"

namespace glassmith {
namespace {

QString caseName(AccessibilityEvent::Kind kind)
{
    using Kind = AccessibilityEvent::Kind;
    switch (kind) {
    case Kind::windowCreated:
        return QStringLiteral("windowCreated");
    case Kind::windowDestroyed:
        return QStringLiteral("windowDestroyed");
    case Kind::windowMinimized:
        return QStringLiteral("windowMinimized");
    case Kind::windowRestored:
        return QStringLiteral("windowRestored");
    case Kind::windowFocused:
        return QStringLiteral("windowFocused");
    case Kind::windowResized:
        return QStringLiteral("windowResized");
    case Kind::windowMoved:
        return QStringLiteral("windowMoved");
    case Kind::titleChanged:
        return QStringLiteral("titleChanged");
    case Kind::mainWindowChanged:
        return QStringLiteral("mainWindowChanged");
    case Kind::applicationHidden:
        return QStringLiteral("applicationHidden");
    case Kind::applicationRevealed:
        return QStringLiteral("applicationRevealed");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new case lacks a name here.
    return {};
}

} // namespace

QString AccessibilityEvent::description() const
{
    // An event without an element is just its name, such as "applicationHidden", with no empty
    // brackets after it.
    if (!element)
        return caseName(kind);
    const auto& handle = element->handle();
    return QStringLiteral("%1(element: %2/%3)").arg(caseName(kind)).arg(handle.pid).arg(handle.id);
}

} // namespace glassmith
