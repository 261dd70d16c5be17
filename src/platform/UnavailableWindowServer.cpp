#include "platform/UnavailableWindowServer.h"

#include <limits>

namespace lumenfly {

using CGErrorCode::failure;

WindowServer::WindowList UnavailableWindowServer::copyWindowList(std::uint32_t, std::uint32_t)
{
    notice.report();
    return nullptr;
}

std::int32_t UnavailableWindowServer::windowLevelForKey(std::int32_t)
{
    notice.report();
    return std::numeric_limits<std::int32_t>::max();
}

std::int32_t UnavailableWindowServer::mainConnectionID()
{
    notice.report();
    return 0;
}

std::optional<PValue> UnavailableWindowServer::copySpacesForWindows(std::int32_t, std::uint32_t, const PValue&)
{
    notice.report();
    return std::nullopt;
}

std::optional<PValue> UnavailableWindowServer::copyManagedDisplaySpaces(std::int32_t)
{
    notice.report();
    return std::nullopt;
}

std::pair<CGError, std::int32_t> UnavailableWindowServer::getWindowLevel(std::int32_t, std::uint32_t)
{
    notice.report();
    return {failure, 0};
}

std::pair<CGError, PValue> UnavailableWindowServer::copyWindowProperty(std::int32_t, std::uint32_t, const QString&)
{
    notice.report();
    return {failure, {}};
}

std::optional<std::vector<QImage>> UnavailableWindowServer::hardwareCaptureWindowList(std::int32_t,
    const std::vector<std::uint32_t>&, std::uint32_t)
{
    notice.report();
    return std::nullopt;
}

std::optional<QImage> UnavailableWindowServer::createWindowListImage(const RectF&, std::uint32_t, std::uint32_t, std::uint32_t)
{
    notice.report();
    return std::nullopt;
}

std::pair<CGError, std::vector<std::uint32_t>> UnavailableWindowServer::getDisplaysWithRect(const RectF&, std::uint32_t)
{
    notice.report();
    return {failure, {}};
}

bool UnavailableWindowServer::preflightScreenCaptureAccess()
{
    notice.report();
    return false;
}

void UnavailableWindowServer::registerForScreenCapture()
{
    notice.report();
}

std::pair<std::int32_t, ProcessSerialNumber> UnavailableWindowServer::getProcessForPID(std::int32_t)
{
    notice.report();
    // procNotFound
    return {-600, {}};
}

} // namespace lumenfly
