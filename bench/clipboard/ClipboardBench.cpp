#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardStore.h"
#include "clipboard/ClipboardStoreBootstrap.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"
#include "providers/clipboard/ClipboardProvider.h"
#include "runtime/ManualExecutor.h"
#include "runtime/QtExecutor.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>

#include <ctime>

#include <benchmark/benchmark.h>

using namespace lumenfly;

namespace {

// A history on disk of `count` entries as a user builds it: mostly short texts, some file lists,
// a few pinned.
struct History {
    explicit History(std::int64_t count)
        : paths([root = folder.path()](const char* name) -> std::optional<QString> {
            return QByteArrayView(name) == "XDG_DATA_HOME" ? std::optional(root) : std::nullopt;
        })
        , context(*ClipboardStore::makeModelContainer(paths))
    {
        preferences.clipboardLimit = count;
        for (std::int64_t index = 0; index < count; ++index) {
            executor.manualClock().advance(Seconds(1));
            context->insert(makeEntry(index));
        }
        context->save();
    }

    std::shared_ptr<ClipboardEntry> makeEntry(std::int64_t index) const
    {
        if (index % 10 == 9) {
            const QStringList paths {QStringLiteral("/home/user/Documents/report-%1.pdf").arg(index), QStringLiteral("/home/user/Pictures/photo-%1.jpg").arg(index)};
            return std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::files, QStringLiteral("org.gnome.Nautilus"), paths, executor.clock().now());
        }
        auto entry = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, QStringLiteral("org.mozilla.firefox"),
            QStringLiteral("Copied line %1: the quick brown fox jumps over the lazy dog, then naps in the sun.").arg(index), executor.clock().now());
        entry->pinned = index % 500 == 0;
        return entry;
    }

    QTemporaryDir folder;
    Paths paths;
    ManualExecutor executor;
    Preferences preferences;
    SimPasteboard pasteboard;
    std::shared_ptr<ModelContext> context;
};

// One new copy: hash, look for a repeat, insert, save, prune the oldest unpinned entry, take the
// write in; all of it, the store's queue included, on this thread.
void captureIntoHistory(benchmark::State& state)
{
    History history(state.range(0));
    ClipboardCapture capture(history.context, history.preferences, history.executor);
    std::int64_t next = state.range(0);
    for (auto _ : state) {
        history.executor.manualClock().advance(Seconds(1));
        capture.captureClipboard(history.makeEntry(next++));
        history.executor.runUntilIdle();
    }
    state.SetLabel(std::to_string(*history.context->fetchCount()) + " entries after");
}
BENCHMARK(captureIntoHistory)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

QByteArray patternedImage()
{
    QByteArray image(5 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype index = 0; index < image.size(); ++index)
        image[index] = char(index * 7919 % 251);
    return image;
}

// A copied image of 5 MB, each a different one, into a full history, the write included: all a
// capture used to cost the main thread when it wrote there. The entry is made before the clock
// starts.
void captureImageIntoHistory(benchmark::State& state)
{
    History history(state.range(0));
    ClipboardCapture capture(history.context, history.preferences, history.executor);
    QByteArray image = patternedImage();
    std::int64_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history.executor.manualClock().advance(Seconds(1));
        image[0] = char(next);
        image[1] = char(next++ >> 8);
        auto entry = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::image, QStringLiteral("org.gimp.GIMP"), image, history.executor.clock().now());
        state.ResumeTiming();
        capture.captureClipboard(entry);
        entry.reset();
        history.executor.runUntilIdle();
    }
}
BENCHMARK(captureImageIntoHistory)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(20);

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The main thread's CPU time for a copied image of 5 MB, each a different one, into a full
// history: the hand-over to the store's queue, then taking the write in (and, with arg 1,
// refreshing a clipboard row a panel shows). The write runs on the store's own thread meanwhile;
// the entry is made before the clock starts.
void captureImageOnMainThread(benchmark::State& state)
{
    History history(state.range(0));
    QtExecutor executor;
    std::unique_ptr<ClipboardProvider> row;
    if (state.range(1)) {
        row = std::make_unique<ClipboardProvider>(history.context, [] { return std::nullopt; }, [] { return false; },
            ClipboardProvider::PasteIntoApp {}, history.pasteboard);
        row->refresh();
        row->overlayDidShow();
    }
    QEventLoop loop;
    const Subscription written = history.context->observeTakenIn([&loop] { loop.quit(); });
    ClipboardCapture capture(history.context, history.preferences, executor);
    QByteArray image = patternedImage();
    std::int64_t next = 0;
    for (auto _ : state) {
        history.executor.manualClock().advance(Seconds(1));
        image[0] = char(next);
        image[1] = char(next++ >> 8);
        auto entry = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::image, QStringLiteral("org.gimp.GIMP"), image, history.executor.clock().now());
        const double start = threadSeconds();
        capture.captureClipboard(entry);
        entry.reset();
        // Waits without using the CPU until the write is taken in.
        loop.exec();
        state.SetIterationTime(threadSeconds() - start);
    }
}
BENCHMARK(captureImageOnMainThread)->Args({10'000, 0})->Args({10'000, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A picture of about 5 MB as an application offers it: uncompressed BMP, which the capture decodes
// and encodes as PNG.
QByteArray copiedPicture()
{
    QImage picture(1480, 1180, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            line[x] = uchar((x * 7 + y * 13) % 251 ^ (x * y) % 17);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return buffer.data();
}

enum class CopyHandling { asBefore, panelClosed, panelOpen };

// All a copied picture of 5 MB, each a different one, costs the main thread in a full history:
// the watcher's look at the pasteboard, the hand-over, taking the write in and the clipboard row
// the registry keeps. By the second argument: asBefore makes the entry (PNG encoding, hashing) on
// the main thread and rebuilds the row after each write although no panel shows it, as it used
// to be; panelClosed and panelOpen are the capture as it is, with the row hidden or shown.
void copyImageOnMainThread(benchmark::State& state)
{
    const auto handling = CopyHandling(state.range(1));
    History history(state.range(0));
    QtExecutor executor;
    SimDesktop desktop;
    ClipboardCapture capture(history.context, history.preferences, executor);
    PasteboardWatcher watcher(executor, desktop.pasteboard(), desktop.platform().workspace);
    watcher.onCapture = [&capture, handling](PasteboardCopy copy) {
        if (handling == CopyHandling::asBefore)
            capture.captureClipboard(copy.makeEntry());
        else
            capture.captureClipboard(std::move(copy));
    };
    ClipboardProvider row(history.context, [] { return std::nullopt; }, [] { return false; }, {}, history.pasteboard);
    row.refresh();
    if (handling == CopyHandling::panelOpen)
        row.overlayDidShow();
    QEventLoop loop;
    const Subscription written = history.context->observeTakenIn([&] {
        if (handling == CopyHandling::asBefore)
            row.refreshSync();
        loop.quit();
    });
    QByteArray picture = copiedPicture();
    std::int64_t next = 0;
    for (auto _ : state) {
        picture[100] = char(next);
        picture[101] = char(next++ >> 8);
        desktop.pasteboard().writeItems({PasteboardItem::withData(QStringLiteral("image/bmp"), picture)});
        const double start = threadSeconds();
        watcher.capture();
        // Waits without using the CPU until the write is taken in.
        loop.exec();
        state.SetIterationTime(threadSeconds() - start);
    }
    state.SetLabel(std::to_string(row.items().size()) + " tiles");
}
BENCHMARK(copyImageOnMainThread)
    ->ArgNames({"entries", "handling"})
    ->Args({10'000, int(CopyHandling::asBefore)})
    ->Args({10'000, int(CopyHandling::panelClosed)})
    ->Args({10'000, int(CopyHandling::panelOpen)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The clipboard row's refresh after a capture added one entry and pruned the oldest.
void buildClipboardItemsAfterCapture(benchmark::State& state)
{
    History history(state.range(0));
    ClipboardCapture capture(history.context, history.preferences, history.executor);
    ClipboardProvider provider(history.context, [] { return std::nullopt; }, [] { return false; }, {}, history.pasteboard);
    provider.refresh();
    std::int64_t next = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        history.executor.manualClock().advance(Seconds(1));
        capture.captureClipboard(history.makeEntry(next++));
        history.executor.runUntilIdle();
        state.ResumeTiming();
        provider.refresh();
        benchmark::DoNotOptimize(provider.items().data());
    }
    state.SetLabel(std::to_string(provider.items().size()) + " tiles");
}
BENCHMARK(buildClipboardItemsAfterCapture)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// A row made afresh, as at every panel opening: the registry refreshes the new row while the
// previous one still stands, then drops the previous one.
void buildClipboardItemsInNewRow(benchmark::State& state)
{
    History history(state.range(0));
    const auto makeRow = [&history] {
        auto provider = std::make_unique<ClipboardProvider>(history.context, [] { return std::nullopt; }, [] { return false; },
            ClipboardProvider::PasteIntoApp {}, history.pasteboard);
        provider->refresh();
        return provider;
    };
    auto shown = makeRow();
    for (auto _ : state) {
        auto next = makeRow();
        benchmark::DoNotOptimize(next->items().data());
        shown = std::move(next);
    }
}
BENCHMARK(buildClipboardItemsInNewRow)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// Launch: the store is opened and probed, which reads the whole history, then the first row is
// made from what the probe read.
void openHistoryAtLaunch(benchmark::State& state)
{
    History history(state.range(0));
    for (auto _ : state) {
        auto context = ClipboardStoreBootstrap(history.paths).bootstrapModelContainer();
        ClipboardProvider provider(context, [] { return std::nullopt; }, [] { return false; }, {}, history.pasteboard);
        provider.refresh();
        benchmark::DoNotOptimize(provider.items().data());
    }
}
BENCHMARK(openHistoryAtLaunch)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

} // namespace
