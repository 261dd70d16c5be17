#pragma once

#include "Glassmith/ModuleContext.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <expected>
#include <map>
#include <vector>

namespace glassmith {

// Only permissionDenied and captureFailure are produced.
enum class ScreenshotError { permissionDenied, captureFailure, invalidWindow, timeout };

// Pictures of single windows through the window server's hardware capture. Never asks for
// permission: it only reads the module's cached answer.
struct ScreenshotService {
    ScreenshotService(ModuleContext* context, bool isHeadless) : context(context), headless(isHeadless) {}
    ScreenshotService(const ScreenshotService& other) : context(other.context), headless(other.headless.load()) {}
    ScreenshotService& operator=(const ScreenshotService&) = delete;

    ModuleContext* context = nullptr;
    // Set by the facade while discoveries read it on their own queue.
    std::atomic<bool> headless = false;

    std::expected<QImage, ScreenshotError> capture(std::uint32_t windowID) const;
    // At most maximum captures at once (at least one); windows that could not be captured are
    // left out. Awaited from main or a serial queue.
    QCoro::Task<std::map<std::uint32_t, QImage>> captureAll(std::vector<std::uint32_t> windowIDs, int maximum) const;
};

} // namespace glassmith
