#include "Glassmith/discovery/WindowDiscovery.h"

#include "Glassmith/Logger.h"
#include "Glassmith/discovery/Describe.h"
#include "platform/WindowServer.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/Concurrency.h"

#include <cmath>

namespace glassmith {

using lumenfly::RunningApplication;
using lumenfly::Seconds;

namespace {

constexpr double matchTolerance = 10.0;

QString foundContext(std::int32_t pid, std::size_t count)
{
    return QStringLiteral("pid=%1, found=%2").arg(pid).arg(count);
}

template <typename T>
std::optional<T> valueOrAbsent(const AXResult<T>& read)
{
    return read ? *read : std::nullopt;
}

std::optional<std::int64_t> firstSpace(const std::vector<std::int64_t>& spaces)
{
    return spaces.empty() ? std::nullopt : std::optional(spaces.front());
}

} // namespace

WindowPropertySource WindowPropertySource::from(const lumenfly::ShareableWindow& window)
{
    WindowPropertySource source {window.windowID, window.frame, window.title, window.windowLayer, window.isOnScreen,
        std::nullopt, std::nullopt};
    if (window.owningApplication) {
        source.applicationName = window.owningApplication->applicationName;
        source.processID = window.owningApplication->processID;
    }
    return source;
}

WindowDiscovery::WindowDiscovery(ModuleContext& context, std::shared_ptr<WindowRepository> repository)
    : repository(std::move(repository)), screenshotService {&context, false}, enumerator(context), context(&context)
{
}

lumenfly::Queue& WindowDiscovery::discoveryQueue() const
{
    return context->executor.serialQueue(queueLabel);
}

QCoro::Task<std::vector<CapturedWindow>> WindowDiscovery::discoverAll(RunningApplication application,
    lumenfly::CancellationToken cancellation) const
{
    auto pending = discoverPastExcluded(std::move(application), {}, QStringLiteral("SCK discovery complete"),
        QStringLiteral("AX discovery complete"), std::move(cancellation));
    co_return co_await std::move(pending);
}

QCoro::Task<std::vector<CapturedWindow>> WindowDiscovery::discoverNew(RunningApplication application,
    lumenfly::CancellationToken cancellation) const
{
    const auto pid = application.pid;
    std::set<std::uint32_t> cached;
    for (const auto& window : repository->windowsForPID(pid))
        cached.insert(window.id);
    std::set<std::uint32_t> listed;
    for (const auto& descriptor : WindowServerBridge(*context).cgWindowDescriptors(pid))
        listed.insert(descriptor.windowID);
    if (!listed.empty() && std::ranges::includes(cached, listed)) {
        context->logger.debug(QStringLiteral("discoverNew fast-path: no uncached CG IDs"),
            QStringLiteral("pid=%1, cached=%2").arg(pid).arg(cached.size()));
        co_return std::vector<CapturedWindow>();
    }
    auto pending = discoverPastExcluded(std::move(application), std::move(cached),
        QStringLiteral("SCK new-window discovery complete"), QStringLiteral("AX new-window discovery complete"),
        std::move(cancellation));
    co_return co_await std::move(pending);
}

QCoro::Task<std::vector<CapturedWindow>> WindowDiscovery::discoverPastExcluded(RunningApplication application,
    std::set<std::uint32_t> excluded, QString sckMessage, QString axMessage, lumenfly::CancellationToken cancellation) const
{
    const auto pid = application.pid;
    const auto alive = tasks.token();
    std::vector<CapturedWindow> result;
    if (!context->moduleHeadless() && context->screenCaptureAllowed()) {
        auto pending = discoverWithSCK(application, excluded, cancellation);
        if (auto found = co_await std::move(pending)) {
            context->logger.debug(sckMessage, foundContext(pid, found->size()));
            result = std::move(*found);
        }
    }
    std::set<std::uint32_t> known = std::move(excluded);
    for (const auto& window : result)
        known.insert(window.id);
    if (alive.isCancelled())
        co_return std::vector<CapturedWindow>();
    auto pendingAX = discoverWithAX(application, std::move(known), cancellation);
    auto found = co_await std::move(pendingAX);
    if (alive.isCancelled())
        co_return std::vector<CapturedWindow>();
    context->logger.debug(axMessage, foundContext(pid, found.size()));
    result.insert(result.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    co_return result;
}

QCoro::Task<std::optional<std::vector<CapturedWindow>>> WindowDiscovery::discoverWithSCK(RunningApplication application,
    std::set<std::uint32_t> excluded, lumenfly::CancellationToken cancellation) const
{
    const auto pid = application.pid;
    const auto alive = tasks.token();
    auto& executor = context->executor;
    std::function<QCoro::Task<std::optional<lumenfly::ShareableContent>>(lumenfly::CancellationToken)> fetch
        = [this](lumenfly::CancellationToken) { return fetchShareableContent(); };
    auto pendingContent = lumenfly::raceDeadline<lumenfly::ShareableContent>(executor,
        Seconds(shareableContentTimeout), std::move(fetch), cancellation);
    const auto content = co_await std::move(pendingContent);
    if (!content || alive.isCancelled())
        co_return std::nullopt;

    std::vector<WindowPropertySource> candidates;
    for (const auto& window : content->windows) {
        if (window.owningApplication && window.owningApplication->processID == pid && !excluded.contains(window.windowID))
            candidates.push_back(WindowPropertySource::from(window));
    }
    const auto fresh = repository->freshPreviewIDs(pid);
    if (candidates.empty())
        co_return std::vector<CapturedWindow>();

    std::function<QCoro::Task<std::optional<CapturedWindow>>(WindowPropertySource)> step
        = [this, alive, application, fresh](WindowPropertySource window) -> QCoro::Task<std::optional<CapturedWindow>> {
        if (alive.isCancelled() || !isAcceptableSCKWindow(window))
            co_return std::nullopt;
        auto work = [this, window, application, fresh] { return makeWindowFromSCK(window, application, fresh); };
        auto pending = onDiscoveryQueue(std::move(work));
        co_return co_await std::move(pending);
    };
    auto pendingBuild = buildWithin(std::move(candidates), std::move(step), cancellation);
    auto built = co_await std::move(pendingBuild);
    if (alive.isCancelled())
        co_return std::nullopt;
    co_return built;
}

QCoro::Task<std::vector<CapturedWindow>> WindowDiscovery::discoverWithAX(RunningApplication application,
    std::set<std::uint32_t> excluded, lumenfly::CancellationToken cancellation) const
{
    const auto pid = application.pid;
    const auto fresh = repository->freshPreviewIDs(pid);
    auto enumerate = [this, pid, excluded, application] { return enumerateAXCandidates(pid, excluded, application); };
    auto pendingCandidates = onDiscoveryQueue(std::move(enumerate));
    auto candidates = co_await std::move(pendingCandidates);
    if (candidates.empty())
        co_return std::vector<CapturedWindow>();

    const auto applicationElement = AXUIElement::application(context->platform.accessibility, pid);
    std::function<QCoro::Task<std::optional<CapturedWindow>>(AXCandidate)> step
        = [this, alive = tasks.token(), application, applicationElement, fresh](AXCandidate candidate) -> QCoro::Task<std::optional<CapturedWindow>> {
        if (alive.isCancelled())
            co_return std::nullopt;
        auto work = [this, candidate, application, applicationElement, fresh]() -> std::optional<CapturedWindow> {
            return makeWindowFromAX(candidate, application, applicationElement, fresh);
        };
        auto pending = onDiscoveryQueue(std::move(work));
        co_return co_await std::move(pending);
    };
    auto pendingBuild = buildWithin(std::move(candidates), std::move(step), cancellation);
    co_return co_await std::move(pendingBuild);
}

template <typename Item>
QCoro::Task<std::vector<CapturedWindow>> WindowDiscovery::buildWithin(std::vector<Item> items,
    std::function<QCoro::Task<std::optional<CapturedWindow>>(Item)> step, lumenfly::CancellationToken cancellation) const
{
    auto& executor = context->executor;
    std::function<QCoro::Task<std::optional<std::vector<CapturedWindow>>>(lumenfly::CancellationToken)> build
        = [&executor, items = std::move(items), step = std::move(step)](
              lumenfly::CancellationToken children) -> QCoro::Task<std::optional<std::vector<CapturedWindow>>> {
        auto pending = lumenfly::boundedConcurrently<Item, CapturedWindow>(executor, items, buildWidth, step, children);
        co_return co_await std::move(pending);
    };
    auto pending = lumenfly::raceDeadline<std::vector<CapturedWindow>>(executor, Seconds(buildTimeout), std::move(build), cancellation);
    auto built = co_await std::move(pending);
    co_return built.value_or(std::vector<CapturedWindow>());
}

template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> WindowDiscovery::onDiscoveryQueue(Work work) const
{
    // Checked again once back: the discovery may have gone while the caller's queue was coming back.
    const auto alive = tasks.token();
    auto guarded = tasks.guarded(std::move(work));
    auto pending = lumenfly::runOn(context->executor, discoveryQueue(), std::move(guarded));
    auto result = co_await std::move(pending);
    if (!result || alive.isCancelled())
        co_return std::invoke_result_t<Work&>();
    co_return std::move(*result);
}

QCoro::Task<std::optional<lumenfly::ShareableContent>> WindowDiscovery::fetchShareableContent() const
{
    using Answer = std::optional<lumenfly::ShareableContent>;
    lumenfly::CompletionAwaiter<Answer> request(context->executor,
        [&service = context->platform.screenCapture](lumenfly::CompletionAwaiter<Answer>::Deliver deliver) {
            service.getShareableContent(true, true, [deliver](Answer content, std::optional<QString> error) {
                deliver(error ? Answer() : std::move(content));
            });
        });
    co_return co_await request;
}

bool WindowDiscovery::isAcceptableSCKWindow(const WindowPropertySource& window) const
{
    const bool isAccepted = window.isOnScreen && window.windowLayer == 0 && window.frame.size.width >= 100
        && window.frame.size.height >= 100;
    context->logger.debug(isAccepted ? QStringLiteral("SCK window accepted") : QStringLiteral("SCK window rejected"),
        // One pass, so a name or title holding "%1" is not substituted again.
        QStringLiteral("id=%1, app=%2, pid=%3, title=%4, onScreen=%5, layer=%6, frame=%7")
            .arg(QString::number(window.windowID), window.applicationName.value_or(QStringLiteral("?")),
                window.processID ? QString::number(*window.processID) : QStringLiteral("?"), describe::orNil(window.title),
                describe::flag(window.isOnScreen), QString::number(window.windowLayer), describe::rect(window.frame)));
    return isAccepted;
}

std::optional<AXUIElement> WindowDiscovery::matchAXWindow(const WindowPropertySource& window,
    const std::vector<AXUIElement>& elements) const
{
    std::vector<std::optional<std::uint32_t>> numbers;
    numbers.reserve(elements.size());
    for (const auto& element : elements) {
        const auto number = element.windowID();
        numbers.push_back(number ? *number : std::nullopt);
        if (numbers.back() == window.windowID)
            return element;
    }
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const auto& element = elements[index];
        // An element that names another window is that window, however close its frame or title.
        if (numbers[index] && *numbers[index] != 0)
            continue;
        if (window.title) {
            const auto title = element.title();
            if (title && *title && WindowEnumerator::titlesSimilar(*window.title, **title))
                return element;
        }
        const auto position = element.position();
        if (!position || !*position)
            continue;
        const auto size = element.size();
        if (!size || !*size)
            continue;
        const auto& frame = window.frame;
        if (std::abs((*position)->x - frame.origin.x) <= matchTolerance && std::abs((*position)->y - frame.origin.y) <= matchTolerance
            && std::abs((*size)->width - frame.size.width) <= matchTolerance
            && std::abs((*size)->height - frame.size.height) <= matchTolerance)
            return element;
    }
    return std::nullopt;
}

std::optional<CapturedWindow> WindowDiscovery::makeWindowFromSCK(const WindowPropertySource& window,
    const RunningApplication& application, const std::set<std::uint32_t>& fresh) const
{
    const auto applicationElement = AXUIElement::application(context->platform.accessibility, application.pid);
    const auto listed = applicationElement.windows();
    if (!listed || !*listed)
        return std::nullopt;
    const auto element = matchAXWindow(window, **listed);
    if (!element)
        return std::nullopt;

    const auto closeButton = valueOrAbsent(element->closeButton());
    const auto minimizeButton = valueOrAbsent(element->minimizeButton());
    const auto role = valueOrAbsent(element->role());
    const auto subrole = valueOrAbsent(element->subrole());
    context->logger.debug(QStringLiteral("SCK→AX match details"), QStringLiteral("id=%1, role=%2, subrole=%3, closeBtn=%4, minBtn=%5")
            .arg(window.windowID)
            .arg(describe::orNil(role), describe::orNil(subrole), describe::flag(closeButton.has_value()),
                describe::flag(minimizeButton.has_value())));
    if (!closeButton && !minimizeButton)
        return std::nullopt;

    const bool isMinimized = isTrue(element->isMinimized());
    const bool isFullScreen = isTrue(element->isFullScreen());
    const auto space = firstSpace(WindowServerBridge(*context).spacesForWindow(window.windowID));
    const auto existing = repository->windowWithID(window.windowID);
    const auto now = context->executor.clock().now();
    CapturedWindow record(window.windowID, window.title, application.bundleIdentifier, application.pid, window.frame,
        isMinimized, isFullScreen, application.isHidden, window.isOnScreen, owningDisplay(window.frame), space,
        existing ? existing->lastInteractionTime : now, existing ? existing->creationTime : now, *element,
        applicationElement, closeButton, subrole);
    applyPreview(record, existing, fresh);
    return record;
}

std::vector<AXCandidate> WindowDiscovery::enumerateAXCandidates(std::int32_t pid, const std::set<std::uint32_t>& excluded,
    const RunningApplication& application) const
{
    const auto elements = enumerator.allWindowElements(pid);
    if (elements.empty())
        return {};

    const WindowServerBridge bridge(*context);
    const auto descriptors = bridge.cgWindowDescriptors(pid);
    const auto visibleSpaces = bridge.visibleSpaceIDs();
    std::set<std::uint32_t> known = excluded;
    std::vector<AXCandidate> accepted;
    for (const auto& element : elements) {
        if (!enumerator.isStandardWindow(element))
            continue;
        const auto windowID = enumerator.windowID(element, descriptors, known);
        if (!windowID || known.contains(*windowID))
            continue;
        const auto entry = std::ranges::find(descriptors, *windowID, &CGWindowDescriptor::windowID);
        if (entry == descriptors.end())
            continue;
        if (!enumerator.isCandidateCGWindow(*windowID, *entry))
            continue;
        if (!enumerator.shouldAcceptWindow(element, *windowID, *entry, application, visibleSpaces, false))
            continue;
        context->logger.debug(QStringLiteral("AX window accepted"),
            QStringLiteral("pid=%1, id=%2, bounds=%3").arg(pid).arg(*windowID).arg(describe::rect(entry->bounds)));
        known.insert(*windowID);
        accepted.push_back({element, *windowID, *entry});
    }
    return accepted;
}

CapturedWindow WindowDiscovery::makeWindowFromAX(const AXCandidate& candidate, const RunningApplication& application,
    const AXUIElement& applicationElement, const std::set<std::uint32_t>& fresh) const
{
    const WindowServerBridge bridge(*context);
    const auto& element = candidate.element;
    auto title = valueOrAbsent(element.title());
    if (!title)
        title = bridge.windowServerTitle(candidate.windowID);
    const bool isMinimized = isTrue(element.isMinimized());
    const bool isFullScreen = isTrue(element.isFullScreen());
    const auto space = firstSpace(bridge.spacesForWindow(candidate.windowID));
    const auto closeButton = valueOrAbsent(element.closeButton());
    const auto subrole = valueOrAbsent(element.subrole());
    const auto existing = repository->windowWithID(candidate.windowID);
    const auto now = context->executor.clock().now();
    const auto& bounds = candidate.descriptor.bounds;
    CapturedWindow record(candidate.windowID, title, application.bundleIdentifier, application.pid, bounds, isMinimized,
        isFullScreen, application.isHidden, candidate.descriptor.isOnScreen, owningDisplay(bounds), space,
        existing ? existing->lastInteractionTime : now, existing ? existing->creationTime : now, element,
        applicationElement, closeButton, subrole);
    applyPreview(record, existing, fresh);
    return record;
}

std::optional<std::uint32_t> WindowDiscovery::owningDisplay(const lumenfly::RectF& bounds) const
{
    const auto [error, displays] = context->platform.windowServer.getDisplaysWithRect(bounds, 1);
    if (error != 0 || displays.empty())
        return std::nullopt;
    return displays.front();
}

void WindowDiscovery::applyPreview(CapturedWindow& window, const std::optional<CapturedWindow>& existing,
    const std::set<std::uint32_t>& fresh) const
{
    if (!fresh.contains(window.id)) {
        if (auto image = screenshotService.capture(window.id)) {
            window.cachedPreview = std::move(*image);
            window.previewTimestamp = context->executor.clock().now();
            return;
        }
    }
    window.cachedPreview = existing ? existing->cachedPreview : std::nullopt;
    window.previewTimestamp = existing ? existing->previewTimestamp : std::nullopt;
}

} // namespace glassmith
