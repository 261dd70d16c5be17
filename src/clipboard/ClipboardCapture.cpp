#include "clipboard/ClipboardCapture.h"

#include "clipboard/ClipboardStore.h"
#include "runtime/Observation.h"

namespace lumenfly {

ClipboardCapture::ClipboardCapture(std::shared_ptr<ModelContext> context, const Preferences& preferences, const Clock& clock, ProvidersSource currentProviders)
    : context(std::move(context))
    , preferences(preferences)
    , clock(clock)
    , currentProviders(std::move(currentProviders))
{
    assertOnMainThread();
}

void ClipboardCapture::captureClipboard(const std::shared_ptr<ClipboardEntry>& entry)
{
    assertOnMainThread();
    if (!preferences.clipboardEnabledKinds.get().contains(entry->kind()))
        return;
    // A failed lookup must not lose the copy, even at the price of a duplicate.
    const auto existing = context->fetch({.payloadHash = entry->payloadHash, .defersLargePayloads = true});
    if (existing && !existing->empty())
        existing->front()->capturedAt = clock.now();
    else
        context->insert(entry);
    ClipboardStore::saveModelContext(*context);
    pruneClipboardHistory();
    if (!currentProviders)
        return;
    for (const auto& provider : currentProviders())
        if (provider && provider->id() == TabRowType::clipboard)
            provider->refresh();
}

void ClipboardCapture::pruneClipboardHistory()
{
    assertOnMainThread();
    const std::int64_t limit = std::max<std::int64_t>(preferences.clipboardLimit.get(), 0);
    // Counting first keeps a prune of one entry from reading the whole history.
    const auto unpinned = context->fetchCount({.pinned = false});
    if (!unpinned)
        return;
    const std::int64_t excess = *unpinned - limit;
    if (excess < 1)
        return;
    const auto oldest = context->fetch({.pinned = false, .order = ClipboardFetch::Order::oldestFirst, .limit = excess, .defersLargePayloads = true});
    if (!oldest)
        return;
    for (const auto& entry : *oldest)
        context->remove(entry);
    ClipboardStore::saveModelContext(*context);
}

} // namespace lumenfly
