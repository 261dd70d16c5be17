/*
 * Judges the display from environment variables alone where it can, and opens a trial X connection
 * only when DISPLAY is the one display named.
 */
#include "app/DisplayCheck.h"

#include <xcb/xcb.h>

namespace lumenfly {

std::optional<QString> missingDisplayReason()
{
    // An explicit platform (offscreen, wayland, ...) is the user's choice; Qt reports its own errors.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return std::nullopt;

    const QByteArray x11Display = qgetenv("DISPLAY");
    if (x11Display.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return std::nullopt;
        return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    // With both set, a dead DISPLAY is not reported, as Wayland may still serve.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;

    xcb_connection_t* connection = xcb_connect(x11Display.constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    // xcb_connect returns an object even on failure, so it is released on both paths, after its
    // error is read.
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("cannot open display \"%1\"").arg(QString::fromLocal8Bit(x11Display));
    return std::nullopt;
}

} // namespace lumenfly
