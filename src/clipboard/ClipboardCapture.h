#pragma once

#include "clipboard/ModelContext.h"
#include "model/Preferences.h"
#include "model/RowProvider.h"
#include "runtime/Clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly {

// Stores what the pasteboard watcher captures: one entry per content, the newest copy's time,
// the history trimmed to the user's limit of unpinned entries. Owned by the coordinator, which
// hands it the watcher's captures. Main thread only.
class ClipboardCapture {
public:
    using ProvidersSource = std::function<std::vector<std::shared_ptr<RowProvider>>()>;

    // `currentProviders` answers the registry's providers; the clipboard rows among them are
    // refreshed after every stored capture.
    ClipboardCapture(std::shared_ptr<ModelContext> context, const Preferences& preferences, const Clock& clock, ProvidersSource currentProviders);

    void captureClipboard(const std::shared_ptr<ClipboardEntry>& entry);
    // A negative limit counts as 0.
    void pruneClipboardHistory();

private:
    std::shared_ptr<ModelContext> context;
    const Preferences& preferences;
    const Clock& clock;
    ProvidersSource currentProviders;
};

} // namespace lumenfly
