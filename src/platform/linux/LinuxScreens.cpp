#include "platform/linux/LinuxScreens.h"

#include "platform/ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace lumenfly {

namespace {

Screen describe(const QScreen& screen, const ScreenCoordinates& coordinates)
{
    // The connector's name ("HDMI-1") is what a stored choice of screen matches: unlike the
    // model's name, it tells two monitors of one model apart.
    return {
        .identifier = screen.name(),
        .localizedName = screen.name(),
        .frame = coordinates.fromQt(QRectF(screen.geometry())),
        .visibleFrame = coordinates.fromQt(QRectF(screen.availableGeometry())),
        .backingScaleFactor = screen.devicePixelRatio(),
    };
}

} // namespace

std::vector<Screen> LinuxScreens::screens() const
{
    std::vector<Screen> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return result;
    const auto space = ScreenCoordinates::ofPrimaryScreen();
    result.push_back(describe(*primary, space));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            result.push_back(describe(*screen, space));
    return result;
}

std::optional<Screen> LinuxScreens::mainScreen() const
{
    const QWindow* focused = QGuiApplication::focusWindow();
    const QScreen* screen = focused && focused->screen() ? focused->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return describe(*screen, ScreenCoordinates::ofPrimaryScreen());
}

PointF LinuxScreens::pointerLocation() const
{
    if (pointerOfInput)
        if (const std::optional<PointF> location = pointerOfInput())
            return *location;
    // A round trip to the display server.
    return ScreenCoordinates::ofPrimaryScreen().fromQt(QPointF(QCursor::pos()));
}

} // namespace lumenfly
