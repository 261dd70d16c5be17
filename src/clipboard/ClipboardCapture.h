#pragma once

#include "clipboard/ModelContext.h"
#include "model/Preferences.h"
#include "model/RowProvider.h"
#include "runtime/Executor.h"
#include "runtime/TaskGroup.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly {

// Stores what the pasteboard watcher captures: one entry per content, the newest copy's time,
// the history trimmed to the user's limit of unpinned entries. Owned by the coordinator, which
// hands it the watcher's captures on the main thread. The writes run in order on a serial queue
// of their own, on a connection of their own; the main context and the clipboard rows learn of
// each write once it is done. A capture handed over is written even when this object goes first.
class ClipboardCapture {
public:
    using ProvidersSource = std::function<std::vector<std::shared_ptr<RowProvider>>()>;
    // Opens the writes' connection, on their queue.
    using ConnectionOpener = ModelContext::ConnectionOpener;

    static inline const QString storeQueueName = QStringLiteral("lumenfly.clipboard.store");

    // `currentProviders` answers the registry's providers; the clipboard rows among them are
    // refreshed after every stored capture. Without an opener the writes open another
    // connection to the context's store.
    ClipboardCapture(std::shared_ptr<ModelContext> context, const Preferences& preferences, Executor& executor, ProvidersSource currentProviders,
        ConnectionOpener openConnection = {});
    ~ClipboardCapture();
    ClipboardCapture(const ClipboardCapture&) = delete;
    ClipboardCapture& operator=(const ClipboardCapture&) = delete;

    // Takes the entry over: nothing else may touch it afterwards.
    void captureClipboard(const std::shared_ptr<ClipboardEntry>& entry);
    // A negative limit counts as 0.
    void pruneClipboardHistory();

    struct Writer;

private:
    // Hands the entry, or a prune alone, to the store's queue.
    void write(std::shared_ptr<ClipboardEntry> entry);
    void takeIn(const ClipboardCommit& commit, bool isCapture);

    std::shared_ptr<ModelContext> context;
    const Preferences& preferences;
    Executor& executor;
    ProvidersSource currentProviders;
    std::shared_ptr<Writer> writer;
    TaskGroup tasks;
};

} // namespace lumenfly
