#include "clipboard/ClipboardCapture.h"

#include "clipboard/ClipboardStore.h"
#include "runtime/AppLog.h"
#include "runtime/Observation.h"

#include <deque>
#include <utility>
#include <set>
#include <mutex>

namespace lumenfly {

namespace {

// The receiving context's own object for a stored entry, without the payloads it reads on demand.
std::shared_ptr<ClipboardEntry> recordFor(const ClipboardEntry& stored)
{
    auto record = std::make_shared<ClipboardEntry>();
    record->id = stored.id;
    record->capturedAt = stored.capturedAt;
    record->sourceBundleID = stored.sourceBundleID;
    record->kindRaw = stored.kindRaw;
    record->textPayload = stored.textPayload;
    record->pinned = stored.pinned;
    record->payloadHash = stored.payloadHash;
    return record;
}

} // namespace

// The writing side, shared by the owner and the work on the store's queue: the captures not yet
// written and the connection they are written on. Whoever lets go of it last writes what is left,
// so work the executor drops at quitting loses no capture.
struct ClipboardCapture::Writer {
    struct Job {
        // Made into the entry on the queue, when set.
        std::optional<PasteboardCopy> copy;
        std::set<ClipboardEntryKind> enabledKinds;
        // None for a prune alone.
        std::shared_ptr<ClipboardEntry> entry;
        std::int64_t limit = 0;
        std::function<void(ClipboardCommit)> onWritten;
    };

    Writer(Queue& queue, Queue& main, std::weak_ptr<ModelContext> mainContext, ConnectionOpener openConnection)
        : queue(queue), main(main), mainContext(std::move(mainContext)), openConnection(std::move(openConnection))
    {
    }
    // Nobody is left to tell, and the queues may be gone: one last try to write what waits.
    ~Writer()
    {
        retryItem.cancel();
        writePending(false);
        const auto problem = connection ? connection->storeProblem() : std::nullopt;
        if (connection && (connection->hasChanges() || (connection->isStandIn() && problem && problem->isRetriable())))
            (void)writeWaiting();
    }

    // Store queue: tries again later to write what is kept in memory, once.
    static void scheduleRetry(const std::shared_ptr<Writer>& writer)
    {
        if (writer->isRetryScheduled)
            return;
        writer->isRetryScheduled = true;
        writer->retryItem = writer->queue.after(retryInterval, [weak = std::weak_ptr<Writer>(writer)] {
            if (auto alive = weak.lock())
                alive->retry(alive);
        });
    }

    // Store queue: writes what waited for the store; the user learns whether it could.
    void retry(const std::shared_ptr<Writer>& self)
    {
        isRetryScheduled = false;
        if (auto written = writeWaiting(); !written) {
            failed(self, written.error());
            return;
        }
        // Entries whose save failed stay pending in the connection; the rows read them now.
        ClipboardCommit reread;
        reread.isComplete = false;
        tell(std::nullopt, std::move(reread));
    }

    std::expected<void, StoreError> writeWaiting()
    {
        if (!connection) {
            auto opened = openConnection();
            if (!opened)
                return std::unexpected(opened.error());
            connection = std::move(*opened);
        }
        for (auto jobs = std::exchange(waiting, {}); const Job& job : jobs) {
            std::optional<StoreError> failure;
            (void)write(job, failure);
        }
        const auto problem = connection->storeProblem();
        // A newer schema's file or a special file is never written.
        if (connection->isStandIn() && (!problem || problem->isRetriable())) {
            if (auto moved = connection->moveIntoStoreFile(); !moved)
                return moved;
        }
        if (auto saved = connection->save(); !saved)
            return saved;
        return {};
    }

    // Store queue: the capture stays where it is, in memory, until a retry writes it.
    void failed(const std::shared_ptr<Writer>& self, const StoreError& error)
    {
        const auto problem = ClipboardStoreProblem::from(error);
        if (problem.isRetriable())
            scheduleRetry(self);
        tell(problem, std::nullopt);
    }

    void tell(std::optional<ClipboardStoreProblem> problem, std::optional<ClipboardCommit> commit)
    {
        main.post([weak = mainContext, problem = std::move(problem), commit = std::move(commit)] {
            if (auto context = weak.lock()) {
                context->reportStoreProblem(problem);
                if (commit)
                    context->takeIn(*commit);
            }
        });
    }

    // Main thread: the job joins the queue's work, which starts unless it is running.
    static void enqueue(const std::shared_ptr<Writer>& writer, Job job)
    {
        {
            std::lock_guard lock(writer->mutex);
            writer->pending.push_back(std::move(job));
            if (writer->isScheduled)
                return;
            writer->isScheduled = true;
        }
        writer->queue.post([writer] { writer->writePending(true, writer); });
    }

    void writePending(bool isTelling, const std::shared_ptr<Writer>& self = nullptr)
    {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                if (pending.empty()) {
                    isScheduled = false;
                    return;
                }
                job = std::move(pending.front());
                pending.pop_front();
            }
            if (job.copy) {
                job.entry = job.copy->makeEntry();
                job.copy.reset();
                // Nothing to record: no write, and nobody to tell.
                if (!job.entry || !job.enabledKinds.contains(job.entry->kind()))
                    continue;
            }
            std::optional<StoreError> failure;
            auto commit = write(job, failure);
            if (failure && self)
                failed(self, *failure);
            if (isTelling && job.onWritten)
                job.onWritten(std::move(commit));
        }
    }

    ClipboardCommit write(const Job& job, std::optional<StoreError>& failure)
    {
        ClipboardCommit commit;
        if (!connection) {
            auto opened = openConnection();
            if (!opened) {
                AppLog::persistence().error("Clipboard store connection failed: %{public}s", {opened.error().localizedDescription});
                commit.isComplete = false;
                failure = opened.error();
                // Kept for the retry, which writes it once a connection opens.
                if (job.entry)
                    waiting.push_back(job);
                return commit;
            }
            connection = std::move(*opened);
        }
        ModelContext& store = *connection;
        if (job.entry) {
            // A failed lookup must not lose the copy, even at the price of a duplicate.
            const auto existing = store.fetch({.payloadHash = job.entry->payloadHash, .defersLargePayloads = true});
            if (existing && !existing->empty()) {
                existing->front()->capturedAt = job.entry->capturedAt;
                commit.moved.emplace_back(existing->front()->id, job.entry->capturedAt);
            } else {
                store.insert(job.entry);
                commit.inserted.push_back(recordFor(*job.entry));
            }
            if (auto saved = ClipboardStore::saveModelContext(store); !saved) {
                commit.isComplete = false;
                failure = saved.error();
            }
        }
        prune(store, job.limit, commit, failure);
        return commit;
    }

    static void prune(ModelContext& store, std::int64_t limit, ClipboardCommit& commit, std::optional<StoreError>& failure)
    {
        // Counting first keeps a prune of one entry from reading the whole history.
        const auto unpinned = store.fetchCount({.pinned = false});
        if (!unpinned)
            return;
        const std::int64_t excess = *unpinned - std::max<std::int64_t>(limit, 0);
        if (excess < 1)
            return;
        const auto oldest = store.fetch({.pinned = false, .order = ClipboardFetch::Order::oldestFirst, .limit = excess, .defersLargePayloads = true});
        if (!oldest)
            return;
        for (const auto& entry : *oldest) {
            store.remove(entry);
            commit.removed.push_back(entry->id);
        }
        if (auto saved = ClipboardStore::saveModelContext(store); !saved) {
            commit.isComplete = false;
            failure = saved.error();
        }
    }

    Queue& queue;
    Queue& main;
    const std::weak_ptr<ModelContext> mainContext;
    const ConnectionOpener openConnection;
    std::mutex mutex;
    std::deque<Job> pending;
    bool isScheduled = false;
    // Used by one thread at a time: the queue's, or whoever writes what is left at the end.
    std::shared_ptr<ModelContext> connection;
    // Captures made while no connection could be opened.
    std::vector<Job> waiting;
    bool isRetryScheduled = false;
    WorkItem retryItem;
};

ClipboardCapture::ClipboardCapture(std::shared_ptr<ModelContext> context, const Preferences& preferences, Executor& executor,
    ConnectionOpener openConnection)
    : context(std::move(context))
    , preferences(preferences)
    , executor(executor)
{
    assertOnMainThread();
    if (!openConnection)
        openConnection = this->context->connectionOpener();
    writer = std::make_shared<Writer>(executor.serialQueue(storeQueueName), executor.main(), this->context, std::move(openConnection));
    // A history kept in memory at launch goes to its file once the file can be written.
    if (const auto problem = this->context->storeProblem(); problem && problem->isRetriable() && this->context->isStandIn())
        writer->queue.post([writer = writer] { Writer::scheduleRetry(writer); });
}

ClipboardCapture::~ClipboardCapture() = default;

void ClipboardCapture::captureClipboard(PasteboardCopy copy)
{
    assertOnMainThread();
    write(std::move(copy), nullptr);
}

void ClipboardCapture::captureClipboard(const std::shared_ptr<ClipboardEntry>& entry)
{
    assertOnMainThread();
    if (!entry || !preferences.clipboardEnabledKinds.get().contains(entry->kind()))
        return;
    write(std::nullopt, entry);
}

void ClipboardCapture::pruneClipboardHistory()
{
    assertOnMainThread();
    write(std::nullopt, nullptr);
}

void ClipboardCapture::write(std::optional<PasteboardCopy> copy, std::shared_ptr<ClipboardEntry> entry)
{
    // Filled on the store's queue before the main queue is told, read on the main queue after.
    auto written = std::make_shared<ClipboardCommit>();
    auto takeInWritten = tasks.guarded([context = context, written] { context->takeIn(*written); });
    Writer::enqueue(writer,
        {std::move(copy), preferences.clipboardEnabledKinds.get(), std::move(entry), preferences.clipboardLimit.get(),
            [&main = executor.main(), written, takeInWritten](ClipboardCommit commit) {
                *written = std::move(commit);
                main.post([takeInWritten]() mutable { takeInWritten(); });
            }});
}

} // namespace lumenfly
