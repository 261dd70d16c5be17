#include "platform/UnavailableScreenCapture.h"

namespace lumenfly {

QString UnavailableScreenCapture::errorDescription()
{
    return QStringLiteral("Screen capture is not available on this system");
}

void UnavailableScreenCapture::getShareableContent(bool, bool, ContentCompletion completion)
{
    notice.report();
    completion(std::nullopt, errorDescription());
}

void UnavailableScreenCapture::captureWindowImage(std::uint32_t, ImageCompletion completion)
{
    notice.report();
    completion(std::nullopt, errorDescription());
}

} // namespace lumenfly
