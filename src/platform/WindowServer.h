#pragma once

#include "runtime/Geometry.h"
#include "runtime/PValue.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumenfly {

using CGError = std::int32_t;

namespace CGErrorCode {
inline constexpr CGError success = 0;
inline constexpr CGError failure = 1000;
} // namespace CGErrorCode

// Keys of one window-list entry. Any of them may be missing or of another type.
namespace WindowInfoKey {
inline const QString number = QStringLiteral("kCGWindowNumber");
inline const QString name = QStringLiteral("kCGWindowName");
// A dictionary of "X", "Y", "Width" and "Height".
inline const QString bounds = QStringLiteral("kCGWindowBounds");
inline const QString ownerPID = QStringLiteral("kCGWindowOwnerPID");
inline const QString ownerName = QStringLiteral("kCGWindowOwnerName");
inline const QString layer = QStringLiteral("kCGWindowLayer");
inline const QString alpha = QStringLiteral("kCGWindowAlpha");
inline const QString isOnscreen = QStringLiteral("kCGWindowIsOnscreen");
} // namespace WindowInfoKey

namespace WindowListOption {
inline constexpr std::uint32_t all = 0;
inline constexpr std::uint32_t onScreenOnly = 1;
inline constexpr std::uint32_t excludeDesktopElements = 16;
// With a window number: that window itself.
inline constexpr std::uint32_t includingWindow = 8;
} // namespace WindowListOption

namespace WindowImageOption {
// Without the window's frame and shadow.
inline constexpr std::uint32_t boundsIgnoreFraming = 1;
// At the display's nominal resolution rather than its backing scale.
inline constexpr std::uint32_t nominalResolution = 16;
} // namespace WindowImageOption

// How the window server's private calls name a process.
struct ProcessSerialNumber {
    std::uint32_t highLongOfPSN = 0;
    std::uint32_t lowLongOfPSN = 0;

    bool operator==(const ProcessSerialNumber&) const = default;
};

// The window server: the window list, window levels and properties, Spaces, displays and window
// images. Coordinates are the window server's: origin at the top left of the main display, y down.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // A snapshot of the list, shared and never changed: readers pass it around without copying.
    using WindowList = std::shared_ptr<const PValue>;

    // An array of dictionaries keyed by WindowInfoKey, front to back; null when the server gives
    // no list.
    virtual WindowList copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) = 0;
    // The level the window server uses for a named kind of window (4: normal windows).
    virtual std::int32_t windowLevelForKey(std::int32_t key) = 0;

    virtual std::int32_t mainConnectionID() = 0;
    // An array of Space identifiers (numbers) holding the windows, or absent.
    virtual std::optional<PValue> copySpacesForWindows(std::int32_t connection, std::uint32_t mask, const PValue& windows) = 0;
    // An array of dictionaries, one per display, with its "Current Space" and "Spaces"; or absent.
    virtual std::optional<PValue> copyManagedDisplaySpaces(std::int32_t connection) = 0;
    virtual std::pair<CGError, std::int32_t> getWindowLevel(std::int32_t connection, std::uint32_t window) = 0;
    virtual std::pair<CGError, PValue> copyWindowProperty(std::int32_t connection, std::uint32_t window, const QString& key) = 0;
    // Images of the windows, or absent when the server gives nothing.
    virtual std::optional<std::vector<QImage>> hardwareCaptureWindowList(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, std::uint32_t options) = 0;
    // A picture of the windows the list option picks relative to the window, cut to the rectangle
    // (the null rectangle: their own bounds); absent when the server gives none.
    virtual std::optional<QImage> createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
        std::uint32_t window, std::uint32_t imageOption) = 0;
    // The displays (at most maxDisplays) that contain part of the rectangle.
    virtual std::pair<CGError, std::vector<std::uint32_t>> getDisplaysWithRect(const RectF& rect, std::uint32_t maxDisplays) = 0;

    // The serial number of a running process; a non-zero status when there is none.
    virtual std::pair<std::int32_t, ProcessSerialNumber> getProcessForPID(std::int32_t pid) = 0;

    // Whether the list holds live windows only, each with the Spaces it is on now, also for Spaces
    // not shown since the session began: then a window off screen is on another Space (or
    // minimised), never a ghost of one that went.
    virtual bool knowsEverySpacesWindows() const { return false; }

    // Whether the process may capture the screen; never asks the user.
    virtual bool preflightScreenCaptureAccess() = 0;
    // True where the answer of preflightScreenCaptureAccess stays the same for as long as the
    // process runs.
    virtual bool isScreenCaptureAccessFixed() const { return false; }
    // Makes the system list the process under Screen Recording, so the user can grant it.
    virtual void registerForScreenCapture() = 0;
};

} // namespace lumenfly
