/*
 * Turns raw window server and accessibility calls into typed results: window descriptors, spaces,
 * levels, titles, images and elements built from remote tokens. Overloads without a connection
 * fetch the main connection and forward to those that take one. Failed lookups come back as
 * nullopt, an empty list or level 0, so callers often cannot tell a failure from an empty answer.
 * The SkyLight functions are looked up on first need and kept in the context under skyLightLock;
 * loadSkyLight has to run before skyLight for the copy to hold them.
 */
#include "Glassmith/discovery/WindowServerBridge.h"

#include "platform/PrivateLibraries.h"
#include "platform/WindowServer.h"

#include <any>

namespace glassmith {

using lumenfly::PValue;
namespace Key = lumenfly::WindowInfoKey;

namespace {

// Stored low byte first, so it appears in a token as the bytes 6F 63 6F 63.
constexpr std::uint32_t tokenMarker = 0x636F636F;
constexpr int rtldLazy = 1;

// Writes the lowest byte first: 0x1234 with size 4 becomes 34 12 00 00. The array must already
// reach offset + size, and size may not exceed 8, the width of the value.
void putLittleEndian(QByteArray& bytes, int offset, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

template <typename Function>
Function symbol(lumenfly::PrivateLibraries& libraries, lumenfly::PrivateLibraries::Handle handle, const char* name)
{
    const std::any found = libraries.lookup(handle, QString::fromLatin1(name));
    // The cast succeeds only if the library handed out exactly this type. A missing symbol or
    // another type gives an empty function, which callers must test before calling.
    const auto* function = std::any_cast<Function>(&found);
    return function ? *function : Function();
}

// Widens each number to long long, so IDs of different widths end up as the same kind of array
// element.
PValue numbers(const auto& values)
{
    PValue::Array array;
    array.reserve(values.size());
    for (auto value : values)
        array.emplace_back(static_cast<long long>(value));
    return PValue(std::move(array));
}

} // namespace

// Only the window number is required; each other field falls back to a default when it is absent
// or of another type.
std::optional<CGWindowDescriptor> CGWindowDescriptor::fromWindowInfo(const PValue& info)
{
    const auto number = info[Key::number].toInt();
    if (!number)
        return std::nullopt;
    CGWindowDescriptor descriptor;
    descriptor.windowID = std::uint32_t(*number);
    descriptor.title = info[Key::name].toString();
    const PValue& bounds = info[Key::bounds];
    // Without a bounds dictionary the descriptor keeps its initial bounds; within one, a missing
    // part counts as 0.
    if (bounds.dictionary()) {
        descriptor.bounds = {bounds[QStringLiteral("X")].toDouble().value_or(0), bounds[QStringLiteral("Y")].toDouble().value_or(0),
            bounds[QStringLiteral("Width")].toDouble().value_or(0), bounds[QStringLiteral("Height")].toDouble().value_or(0)};
    }
    descriptor.ownerPID = std::int32_t(info[Key::ownerPID].toInt().value_or(0));
    descriptor.layer = info[Key::layer].toInt().value_or(0);
    // A missing alpha counts as fully opaque, so the window is not mistaken for an invisible one.
    descriptor.alpha = info[Key::alpha].toDouble().value_or(1.0);
    descriptor.isOnScreen = info[Key::isOnscreen].toBool().value_or(false);
    return descriptor;
}

// Combines the flags bit by bit, so order and repetition do not matter: 1, 8 and 8 again set the
// same bits as 9.
CaptureOptions CaptureOptions::of(std::initializer_list<std::uint32_t> values)
{
    CaptureOptions options;
    for (auto value : values)
        options.rawValue |= value;
    return options;
}

// Lays out 20 bytes: the pid at 0 to 3, zeros at 4 to 7, the marker at 8 to 11 and the element
// identifier at 12 to 19. A pid of 258 thus starts the token with 02 01 00 00.
QByteArray WindowServerBridge::remoteToken(std::int32_t pid, std::uint64_t elementIdentifier)
{
    QByteArray token(20, '\0');
    putLittleEndian(token, 0, std::uint32_t(pid), 4);
    putLittleEndian(token, 8, tokenMarker, 4);
    putLittleEndian(token, 12, elementIdentifier, 8);
    return token;
}

std::optional<AXUIElement> WindowServerBridge::remoteTokenElement(std::int32_t pid, std::uint64_t elementIdentifier) const
{
    auto& api = context.platform.accessibility;
    const auto element = api.createWithRemoteToken(remoteToken(pid, elementIdentifier));
    if (!element)
        return std::nullopt;
    return AXUIElement(&api, *element);
}

std::optional<std::uint32_t> WindowServerBridge::elementWindowNumber(const AXUIElement& element) const
{
    const auto number = element.windowID();
    // Three cases end as nullopt: no answer from the element, an answer without a number, and the
    // number 0.
    if (!number || !*number || **number == 0)
        return std::nullopt;
    return **number;
}

lumenfly::AXValue WindowServerBridge::axPointValue(lumenfly::PointF point)
{
    return lumenfly::AXValue::point(point.x, point.y);
}

lumenfly::AXValue WindowServerBridge::axSizeValue(lumenfly::SizeF size)
{
    return lumenfly::AXValue::size(size.width, size.height);
}

lumenfly::AXValue WindowServerBridge::axRectValue(const lumenfly::RectF& rect)
{
    return lumenfly::AXValue::rect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

// Fetches the whole desktop list on each call and narrows it down to the windows of one process on
// layer 0.
std::vector<CGWindowDescriptor> WindowServerBridge::cgWindowDescriptors(std::int32_t pid) const
{
    const auto list = context.platform.windowServer.copyWindowList(lumenfly::WindowListOption::excludeDesktopElements, 0);
    if (!list || !list->array())
        return {};
    std::vector<CGWindowDescriptor> descriptors;
    for (const auto& entry : *list->array()) {
        // One entry that is not a dictionary discards the whole list, including descriptors
        // already gathered.
        if (!entry.dictionary())
            return {};
        // The list holds every window of the desktop: only this process's are worth describing.
        if (std::int32_t(entry[Key::ownerPID].toInt().value_or(0)) != pid)
            continue;
        auto descriptor = CGWindowDescriptor::fromWindowInfo(entry);
        if (descriptor && descriptor->ownerPID == pid && descriptor->layer == 0)
            descriptors.push_back(std::move(*descriptor));
    }
    return descriptors;
}

// Derives the visible spaces from the windows: it unites the spaces of all on-screen windows on
// layer 0. A space showing no such window is therefore not in the result. The server is asked once
// more for each window that qualifies.
std::set<std::int64_t> WindowServerBridge::visibleSpaceIDs() const
{
    const auto connection = mainConnectionID();
    const auto list = context.platform.windowServer.copyWindowList(lumenfly::WindowListOption::excludeDesktopElements, 0);
    if (!list || !list->array())
        return {};
    std::set<std::int64_t> spaces;
    for (const auto& entry : *list->array()) {
        if (!entry.dictionary())
            return {};
        // A window without a layer is skipped here, whereas fromWindowInfo treats a missing layer
        // as 0.
        const auto layer = entry[Key::layer].toDouble();
        if (!layer || *layer != 0.0 || !entry[Key::isOnscreen].toBool().value_or(false))
            continue;
        const auto number = entry[Key::number].toInt();
        if (!number)
            continue;
        for (auto space : spacesForWindow(connection, std::uint32_t(*number)))
            spaces.insert(space);
    }
    return spaces;
}

std::int32_t WindowServerBridge::mainConnectionID() const
{
    return context.platform.windowServer.mainConnectionID();
}

std::vector<std::int64_t> WindowServerBridge::spacesForWindow(std::int32_t connection, std::uint32_t window) const
{
    // The call takes a list of windows, so the single number is wrapped in an array.
    const auto answer = context.platform.windowServer.copySpacesForWindows(connection, 0xFFFFFFFFu, PValue(PValue::Array {PValue(window)}));
    if (!answer || !answer->array())
        return {};
    std::vector<std::int64_t> spaces;
    for (const auto& space : *answer->array()) {
        // An element that is not a number is left out without discarding the rest.
        if (const auto value = space.toInt())
            spaces.push_back(*value);
    }
    return spaces;
}

std::vector<std::int64_t> WindowServerBridge::spacesForWindow(std::uint32_t window) const
{
    return spacesForWindow(mainConnectionID(), window);
}

std::int32_t WindowServerBridge::windowLevel(std::int32_t connection, std::uint32_t window) const
{
    const auto [error, level] = context.platform.windowServer.getWindowLevel(connection, window);
    // A failed query reads as level 0, the same as a window that really is on that level.
    return error == 0 ? level : 0;
}

std::int32_t WindowServerBridge::windowLevel(std::uint32_t window) const
{
    return windowLevel(mainConnectionID(), window);
}

// Accepts levels above the threshold as well as the threshold itself. Because a failed query reads
// as 0, such a window passes whenever the level for key 4 is 0 or lower.
bool WindowServerBridge::isNormalLevelWindow(std::uint32_t window) const
{
    return windowLevel(window) >= context.platform.windowServer.windowLevelForKey(4);
}

std::optional<QString> WindowServerBridge::windowServerTitle(std::int32_t connection, std::uint32_t window) const
{
    const auto [error, value] = context.platform.windowServer.copyWindowProperty(connection, window, QStringLiteral("kCGSWindowTitle"));
    // The type is checked first so that a value of another kind gives nullopt; an empty title is
    // still returned as a title.
    if (error != 0 || value.type() != PValue::Type::string)
        return std::nullopt;
    return value.toString();
}

std::optional<QString> WindowServerBridge::windowServerTitle(std::uint32_t window) const
{
    return windowServerTitle(mainConnectionID(), window);
}

std::optional<std::vector<QImage>> WindowServerBridge::captureWindowImages(std::int32_t connection,
    const std::vector<std::uint32_t>& windows, CaptureOptions options) const
{
    // With nothing to capture, the window server is not asked at all.
    if (windows.empty())
        return std::nullopt;
    return context.platform.windowServer.hardwareCaptureWindowList(connection, windows, options.rawValue);
}

// Fills the table once per context. If the library does not open, the handle stays unset and the
// next call tries again; a single missing function stays empty and is not looked up again.
void WindowServerBridge::loadSkyLight() const
{
    auto& libraries = context.platform.privateLibraries;
    // Threads that load at once would each open the library and race on the pointers.
    std::lock_guard lock(context.skyLightLock);
    // The handle doubles as the mark that loading is done, so it must be tested under the lock. It
    // is set before the functions, but the lock hides the half-filled table from skyLight.
    if (context.skyLight.handle)
        return;
    const auto handle = libraries.open(SkyLight::path, rtldLazy);
    if (!handle)
        return;
    SkyLight& loaded = context.skyLight;
    loaded.handle = *handle;
    loaded.setFrontProcessWithOptions = symbol<SkyLight::SetFrontProcessWithOptions>(libraries, *handle, "_SLPSSetFrontProcessWithOptions");
    loaded.postEventRecordTo = symbol<SkyLight::PostEventRecordTo>(libraries, *handle, "SLPSPostEventRecordTo");
    loaded.spaceCreate = symbol<SkyLight::SpaceCreate>(libraries, *handle, "SLSSpaceCreate");
    loaded.spaceSetAbsoluteLevel = symbol<SkyLight::SpaceSetAbsoluteLevel>(libraries, *handle, "SLSSpaceSetAbsoluteLevel");
    loaded.showSpaces = symbol<SkyLight::ShowSpaces>(libraries, *handle, "SLSShowSpaces");
    loaded.spaceAddWindowsAndRemoveFromSpaces
        = symbol<SkyLight::SpaceAddWindowsAndRemoveFromSpaces>(libraries, *handle, "SLSSpaceAddWindowsAndRemoveFromSpaces");
}

// Returns a copy, so that callers can use the functions without holding the lock.
SkyLight WindowServerBridge::skyLight() const
{
    std::lock_guard lock(context.skyLightLock);
    return context.skyLight;
}

void WindowServerBridge::skyLightShowSpaces(std::int32_t connection, const std::vector<std::uint64_t>& spaces) const
{
    loadSkyLight();
    // If the library or the function is missing, the request is dropped without any sign to the
    // caller.
    if (const auto show = skyLight().showSpaces)
        show(connection, numbers(spaces));
}

void WindowServerBridge::skyLightMoveWindows(std::int32_t connection, std::uint64_t space, const std::vector<std::uint32_t>& windows) const
{
    // Loading comes first and releases the lock before skyLight takes it for the copy. Here too a
    // missing function means that nothing is moved.
    loadSkyLight();
    if (const auto move = skyLight().spaceAddWindowsAndRemoveFromSpaces)
        move(connection, space, numbers(windows), 7);
}

} // namespace glassmith
