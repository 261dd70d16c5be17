#pragma once

#include "clipboard/ModelContext.h"
#include "clipboard/PasteboardWatcher.h"
#include "model/Preferences.h"
#include "runtime/Executor.h"
#include "runtime/TaskGroup.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly {

// Stores what the pasteboard watcher captures: one entry per content, the newest copy's time,
// the history trimmed to the user's limit of unpinned entries. Owned by the coordinator, which
// hands it the watcher's captures on the main thread. Making the entry of a copy (encoding an
// image, hashing the payload) and the writes run in order on a serial queue of their own, on a
// connection of their own; the main context (and through it the clipboard rows) takes each write
// in once it is done. A capture handed over is written even when this object goes first.
class ClipboardCapture {
public:
    // Opens the writes' connection, on their queue.
    using ConnectionOpener = ModelContext::ConnectionOpener;

    static inline const QString storeQueueName = QStringLiteral("lumenfly.clipboard.store");
    // How often copies kept in memory try again to reach the store, while it cannot be written.
    static constexpr Seconds retryInterval {5};

    // Without an opener the writes open another connection to the context's store.
    ClipboardCapture(std::shared_ptr<ModelContext> context, const Preferences& preferences, Executor& executor, ConnectionOpener openConnection = {});
    ~ClipboardCapture();
    ClipboardCapture(const ClipboardCapture&) = delete;
    ClipboardCapture& operator=(const ClipboardCapture&) = delete;

    // The kinds the user records are those enabled at the hand-over.
    void captureClipboard(PasteboardCopy copy);
    // Takes the entry over: nothing else may touch it afterwards.
    void captureClipboard(const std::shared_ptr<ClipboardEntry>& entry);
    // A negative limit counts as 0.
    void pruneClipboardHistory();

    struct Writer;

private:
    // Hands the copy or entry, or a prune alone, to the store's queue.
    void write(std::optional<PasteboardCopy> copy, std::shared_ptr<ClipboardEntry> entry);

    std::shared_ptr<ModelContext> context;
    const Preferences& preferences;
    Executor& executor;
    std::shared_ptr<Writer> writer;
    TaskGroup tasks;
};

} // namespace lumenfly
