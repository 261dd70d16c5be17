#pragma once

#include "Glassmith/CapturedWindow.h"
#include "Glassmith/discovery/ScreenshotService.h"
#include "Glassmith/discovery/WindowEnumerator.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "platform/ScreenCaptureContent.h"
#include "runtime/CancellationToken.h"
#include "runtime/TaskGroup.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace glassmith {

// The seven facts of a screen-capture window that discovery reads.
struct WindowPropertySource {
    std::uint32_t windowID = 0;
    lumenfly::RectF frame;
    std::optional<QString> title;
    std::int64_t windowLayer = 0;
    bool isOnScreen = false;
    std::optional<QString> applicationName;
    std::optional<std::int32_t> processID;

    static WindowPropertySource from(const lumenfly::ShareableWindow& window);
};

// A window found from the application's side, paired with its window-list entry.
struct AXCandidate {
    AXUIElement element;
    std::uint32_t windowID = 0;
    CGWindowDescriptor descriptor;
};

// Finds the windows of one application by pairing the screen-capture listing and the window
// server's list with accessibility elements. Never writes to the repository. Every accessibility
// and window-server exchange runs as one block on the one discovery queue, so a hung application
// delays the others by its time-outs and no more. Destroying it, on the thread its discoveries are
// awaited from, ends those in flight with nothing found and asks no application anything more.
class WindowDiscovery {
public:
    static constexpr double shareableContentTimeout = 10.0;
    static constexpr double buildTimeout = 10.0;
    static constexpr int buildWidth = 4;
    static inline const QString queueLabel = QStringLiteral("com.glassmith.axDiscovery");

    WindowDiscovery(ModuleContext& context, std::shared_ptr<WindowRepository> repository);

    std::shared_ptr<WindowRepository> repository;
    ScreenshotService screenshotService;
    WindowEnumerator enumerator;

    // The screen-capture path's windows, then the accessibility path's; each number at most once.
    QCoro::Task<std::vector<CapturedWindow>> discoverAll(lumenfly::RunningApplication application,
        lumenfly::CancellationToken cancellation = {}) const;
    // Only windows whose numbers the repository does not hold for the process.
    QCoro::Task<std::vector<CapturedWindow>> discoverNew(lumenfly::RunningApplication application,
        lumenfly::CancellationToken cancellation = {}) const;

    QCoro::Task<std::optional<std::vector<CapturedWindow>>> discoverWithSCK(lumenfly::RunningApplication application,
        std::set<std::uint32_t> excluded, lumenfly::CancellationToken cancellation) const;
    QCoro::Task<std::vector<CapturedWindow>> discoverWithAX(lumenfly::RunningApplication application,
        std::set<std::uint32_t> excluded, lumenfly::CancellationToken cancellation) const;
    QCoro::Task<std::optional<lumenfly::ShareableContent>> fetchShareableContent() const;

    lumenfly::Queue& discoveryQueue() const;

    bool isAcceptableSCKWindow(const WindowPropertySource& window) const;
    std::optional<AXUIElement> matchAXWindow(const WindowPropertySource& window, const std::vector<AXUIElement>& elements) const;
    std::optional<CapturedWindow> makeWindowFromSCK(const WindowPropertySource& window,
        const lumenfly::RunningApplication& application, const std::set<std::uint32_t>& fresh) const;
    std::vector<AXCandidate> enumerateAXCandidates(std::int32_t pid, const std::set<std::uint32_t>& excluded,
        const lumenfly::RunningApplication& application) const;
    CapturedWindow makeWindowFromAX(const AXCandidate& candidate, const lumenfly::RunningApplication& application,
        const AXUIElement& applicationElement, const std::set<std::uint32_t>& fresh) const;

private:
    // The screen-capture path past the excluded numbers, then the accessibility path past those and
    // the ones it found, each logged with its message.
    QCoro::Task<std::vector<CapturedWindow>> discoverPastExcluded(lumenfly::RunningApplication application,
        std::set<std::uint32_t> excluded, QString sckMessage, QString axMessage, lumenfly::CancellationToken cancellation) const;
    // Builds records at most buildWidth at a time; nothing once buildTimeout has passed.
    template <typename Item>
    QCoro::Task<std::vector<CapturedWindow>> buildWithin(std::vector<Item> items,
        std::function<QCoro::Task<std::optional<CapturedWindow>>(Item)> step, lumenfly::CancellationToken cancellation) const;
    // Runs the work on the discovery queue while this discovery stands; an empty result once it is gone.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work&>> onDiscoveryQueue(Work work) const;
    std::optional<std::uint32_t> owningDisplay(const lumenfly::RectF& bounds) const;
    // The preview rule: a fresh stored preview is kept; else a new capture, else the stored one.
    void applyPreview(CapturedWindow& window, const std::optional<CapturedWindow>& existing,
        const std::set<std::uint32_t>& fresh) const;

    ModuleContext* context;
    lumenfly::TaskGroup tasks;
};

} // namespace glassmith
