#include "services/AXBruteForceService.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowServerBridge.h"
#include "runtime/Concurrency.h"
#include "services/SkyLightLoader.h"

namespace lumenfly {

using glassmith::AXUIElement;

namespace {

// A messaging time-out of 0 means the system's default, so a wait shorter than this is not asked.
constexpr Seconds shortestWait {0.01};

// What one pass needs, copied so the pass outlives the service that queued it.
struct Pass {
    Accessibility* api = nullptr;
    SkyLightLoader::CreateWithRemoteToken create;
    const Clock* clock = nullptr;
    Seconds end {};

    // The time left, or absent when too little is left to ask anything more.
    std::optional<Seconds> remaining() const
    {
        const Seconds left = end - clock->uptime();
        if (left < shortestWait)
            return std::nullopt;
        return left;
    }

    // Each element waits at most the time left for its answer, so an application that does not
    // answer costs the budget once instead of a time-out per identifier.
    static void limitWait(const AXUIElement& element, Seconds left) { element.setMessagingTimeout(float(left.count())); }

    std::vector<AXUIElement> windowElements(std::int32_t pid) const
    {
        std::vector<AXUIElement> kept;
        if (!create)
            return kept;
        for (std::uint64_t identifier = 0; identifier < AXBruteForceService::elementIdentifierCount; ++identifier) {
            const auto left = remaining();
            if (!left)
                break;
            const auto handle = create(glassmith::WindowServerBridge::remoteToken(pid, identifier));
            if (!handle)
                continue;
            const AXUIElement element(api, *handle);
            limitWait(element, *left);
            const auto role = element.role();
            if (!role)
                break;
            if (*role && **role == QLatin1String("AXWindow"))
                kept.push_back(element);
        }
        return kept;
    }

    std::optional<AXUIElement> elementForWindowID(std::uint32_t windowID, std::int32_t pid) const
    {
        for (const auto& element : windowElements(pid)) {
            const auto left = remaining();
            if (!left)
                break;
            limitWait(element, *left);
            const auto number = element.windowID();
            if (!number)
                break;
            if (*number && **number == windowID)
                return element;
        }
        return std::nullopt;
    }
};

} // namespace

AXBruteForceService::AXBruteForceService(glassmith::ModuleContext& context, const SkyLightLoader& loader)
    : context(context)
    , loader(loader)
{
}

QCoro::Task<std::vector<AXUIElement>> AXBruteForceService::windowElements(std::int32_t pid) const
{
    Executor& executor = context.executor;
    Pass pass {&context.platform.accessibility, loader.axCreateWithRemoteToken(), &executor.clock(), {}};
    // Without remote tokens a pass finds nothing, so it is not worth the trip to the queue.
    if (!pass.create)
        co_return std::vector<AXUIElement> {};
    Queue& queue = executor.serialQueue(queueLabel);
    auto pending = runOn(executor, queue, [pass, pid]() mutable {
        pass.end = pass.clock->uptime() + timeBudget;
        return pass.windowElements(pid);
    });
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<AXUIElement>> AXBruteForceService::elementForWindowID(std::uint32_t windowID, std::int32_t pid) const
{
    Executor& executor = context.executor;
    Pass pass {&context.platform.accessibility, loader.axCreateWithRemoteToken(), &executor.clock(), {}};
    if (!pass.create)
        co_return std::nullopt;
    Queue& queue = executor.serialQueue(queueLabel);
    auto pending = runOn(executor, queue, [pass, windowID, pid]() mutable {
        pass.end = pass.clock->uptime() + timeBudget;
        return pass.elementForWindowID(windowID, pid);
    });
    co_return co_await std::move(pending);
}

} // namespace lumenfly
