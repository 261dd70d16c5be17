#include "model/TabRow.h"
#include "platform/sim/SimFileWatcher.h"
#include "providers/files/FolderProvider.h"
#include "runtime/ManualExecutor.h"

#include "providers/RecordingWorkspace.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumenfly;

namespace {

// A downloads folder as users let it grow: many files with spread-out dates and mixed kinds.
void makeFolder(const QString& path, int count)
{
    static const char* const extensions[] = {"pdf", "png", "zip", "txt", "dmg", "jpg", "mp4", "docx"};
    for (int index = 0; index < count; ++index) {
        const QByteArray name = QFile::encodeName(path) + "/download " + QByteArray::number(index) + '.' + extensions[index % 8];
        const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const long long seconds = 1'600'000'000 + (index * 7919LL) % 50'000'000;
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::futimens(descriptor, times);
        ::close(descriptor);
    }
}

void folderRowRefresh(benchmark::State& state, FolderSort sort)
{
    QTemporaryDir folder;
    makeFolder(folder.path(), int(state.range(0)));
    auto row = std::make_shared<TabRow>(TabRowType::folder);
    row->folderPath = std::optional(folder.path());
    row->name = QStringLiteral("Downloads");
    row->folderSort = sort;
    test::RecordingWorkspace workspace;
    SimFileWatcher files;
    ManualExecutor executor;
    FolderProvider provider(row, workspace, [] {}, files, executor, {});
    for (auto _ : state) {
        provider.refresh();
        benchmark::DoNotOptimize(provider.items().size());
    }
}

} // namespace

// Target: under 20 ms a refresh over 10,000 files.
BENCHMARK_CAPTURE(folderRowRefresh, byDateModified, FolderSort::dateModified)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(folderRowRefresh, byName, FolderSort::name)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(folderRowRefresh, byKind, FolderSort::kind)->Arg(10'000)->Unit(benchmark::kMillisecond);
