#include "model/ConfigurationDocument.h"
#include "model/SystemConfigurationStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumenfly;

namespace {

// The largest configuration file the storage reads.
constexpr qsizetype fileSize = 32 * 1024 * 1024;
constexpr double secondsAllowed = 1.0;
constexpr double megabytesAllowed = 200.0;

const QByteArray usableItem
    = R"({"id":"0A000000-0000-4000-8000-00000000000A","bookmarkData":"QUJD","displayName":"Report","kind":"file","addedAt":1})";

// `element`, comma-separated, as often as fits in `room` bytes.
QByteArray repeatedWithin(const QByteArray& element, qsizetype room)
{
    const qsizetype count = std::max<qsizetype>(1, (room + 1) / (element.size() + 1));
    QByteArray list;
    list.reserve(count * (element.size() + 1));
    for (qsizetype index = 0; index < count; ++index) {
        if (index > 0)
            list += ',';
        list += element;
    }
    return list;
}

QByteArray withTabs(const QByteArray& tabs)
{
    return "{\"schemaVersion\":7,\"tabs\":[" + tabs + "]}";
}

// Every tab and row there may be, each row's items filling its share of the file.
QByteArray everyRowWithItems(const QByteArray& item)
{
    const auto rows = static_cast<qsizetype>(ConfigurationDocument::maximumTabs * ConfigurationDocument::maximumRowsPerTab);
    const qsizetype itemsRoom = std::min<qsizetype>(fileSize / rows - 48,
        static_cast<qsizetype>(ConfigurationDocument::maximumItemsPerRow) * (item.size() + 1) - 1);
    const QByteArray row = R"({"type":"customItems","items":[)" + repeatedWithin(item, itemsRoom) + "]}";
    const QByteArray tab = "{\"rows\":[" + repeatedWithin(row, row.size() * static_cast<qsizetype>(ConfigurationDocument::maximumRowsPerTab)) + "]}";
    return withTabs(repeatedWithin(tab, tab.size() * static_cast<qsizetype>(ConfigurationDocument::maximumTabs)));
}

QByteArray document(int shape)
{
    const qsizetype room = fileSize - 128;
    switch (shape) {
    case 0: return withTabs(repeatedWithin("{}", room));
    case 1: return withTabs(repeatedWithin("[]", room));
    case 2: return everyRowWithItems("{}");
    case 3: return everyRowWithItems(usableItem);
    default: return R"({"schemaVersion":7,"tabs":[],"preferences":{"clipboardExcludeBundleIDs":[)" + repeatedWithin("\"\"", room) + "]}}";
    }
}

long kilobytesIn(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// What `work` adds to the resident memory at its peak, in megabytes, measured in a child process
// so that nothing before it is counted.
double peakMegabytesOf(const std::function<void()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const long before = kilobytesIn("VmRSS:");
        // Sets the high-water mark back to what is resident now.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        work();
        const double megabytes = double(kilobytesIn("VmHWM:") - before) / 1024.0;
        [[maybe_unused]] const auto written = ::write(channel[1], &megabytes, sizeof megabytes);
        ::_exit(0);
    }
    ::close(channel[1]);
    double megabytes = -1;
    if (::read(channel[0], &megabytes, sizeof megabytes) != sizeof megabytes)
        megabytes = -1;
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return megabytes;
}

// A hostile configuration.json of 32 MB loaded from disk: refused, or loaded, within a second and
// 200 MB. Shapes: 0 empty objects as tabs, 1 empty lists as tabs, 2 every tab and row there may
// be with empty objects as items, 3 the same with items that decode, 4 a preference's list of
// texts.
void loadHostileConfiguration(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("configuration.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(document(static_cast<int>(state.range(0)))) < 0) {
            state.SkipWithError("cannot write the document");
            return;
        }
        state.counters["file_MB"] = double(file.size()) / (1024.0 * 1024.0);
    }
    const SystemConfigurationStorage storage(path);
    const auto load = [&] {
        auto result = SystemConfigurationStorage(path).load();
        benchmark::DoNotOptimize(result);
        return std::holds_alternative<ConfigurationLoadResult::Loaded>(result.value);
    };

    const double peak = peakMegabytesOf(load);
    // Processor time: other work on a shared machine stretches the wall clock's.
    const auto processorSeconds = [] {
        timespec now {};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    double slowest = 0;
    bool loaded = false;
    for (auto _ : state) {
        const double start = processorSeconds();
        loaded = load();
        slowest = std::max(slowest, processorSeconds() - start);
    }
    state.counters["peak_MB"] = peak;
    state.counters["loaded"] = loaded ? 1 : 0;
    if (slowest > secondsAllowed || peak > megabytesAllowed || peak < 0) {
        const std::string message = "over the allowance: " + std::to_string(slowest) + " s, " + std::to_string(peak) + " MB";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(loadHostileConfiguration)
    ->ArgName("shape")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
