#pragma once

#include "platform/ScreenCaptureContent.h"
#include "platform/UnavailableNotice.h"

namespace lumenfly {

// A screen-capture service that is not there: every request completes at once, on the caller's
// thread, with an error and nothing else.
class UnavailableScreenCapture final : public ScreenCaptureContent {
public:
    static QString errorDescription();

    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ContentCompletion completion) override;
    void captureWindowImage(std::uint32_t windowID, ImageCompletion completion) override;

private:
    UnavailableNotice notice {QStringLiteral("Screen capture")};
};

} // namespace lumenfly
