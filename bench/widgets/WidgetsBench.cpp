// A panel whose active tab holds a widgets row of the three examples, over the simulated desktop.
// It is drawn off screen and its pages render there too: no display needed.
#include "ShellWorld.h"
#include "support/PanelFrames.h"

#include "platform/ModifierFlags.h"
#include "providers/widgets/WidgetsProvider.h"
#include "rowviews/WidgetTile.h"
#include "shell/LumenflyCoordinator.h"
#include "model/RowRegistry.h"
#include "support/EventLoop.h"
#include "support/BeforeApplication.h"
#include "widgets/WidgetHost.h"
#include "widgets/WebWidgetEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

using namespace lumenfly;
using bench::paintFrame;
using bench::shownPanel;
using namespace std::chrono_literals;

const KeyShortcut altTab {Qt::Key_Tab, ModifierFlag::option};

// Our process and the web engine's below it.
struct Processes {
    double ownMB = 0;
    double allMB = 0;
    // Forked by the engine's zygotes: they keep a zygote's command line.
    int renderers = 0;
};

Processes measureProcesses()
{
    struct Entry {
        qint64 parent = 0;
        double rssMB = 0;
        bool isEngine = false;
    };
    QHash<qint64, Entry> entries;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = name.toLongLong(&isNumber);
        QFile status(QStringLiteral("/proc/%1/status").arg(name));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(name));
        if (!isNumber || !status.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
            continue;
        Entry entry;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                entry.parent = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmRSS:"))
                entry.rssMB = line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
        }
        entry.isEngine = command.readAll().contains("QtWebEngineProcess");
        entries.insert(pid, entry);
    }
    const qint64 self = getpid();
    Processes measured;
    measured.ownMB = entries.value(self).rssMB;
    measured.allMB = measured.ownMB;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        bool isOurs = false;
        for (qint64 ancestor = it->parent; ancestor > 1 && !isOurs; ancestor = entries.value(ancestor).parent)
            isOurs = ancestor == self;
        if (!isOurs)
            continue;
        measured.allMB += it->rssMB;
        if (it->isEngine && it->parent != self)
            ++measured.renderers;
    }
    return measured;
}

// The shell's default tab (windows, applications and clipboard rows over ten applications), with a
// new widgets row after them when asked: that row gets the three examples.
class WidgetsDesktop {
public:
    explicit WidgetsDesktop(bool hasWidgetsRow)
    {
        for (int index = 0; index < 10; ++index)
            world.launchApp(QStringLiteral("Application %1").arg(index), {QStringLiteral("Document %1").arg(index)});
        if (hasWidgetsRow)
            world.configure = [](ConfigurationLoadResult::Loaded& loaded) {
                auto rows = loaded.tabs.front()->rows.get();
                rows.push_back(std::make_shared<TabRow>(TabRowType::widgets));
                loaded.tabs.front()->rows.set(rows);
            };
        world.launch();
        world.settle();
    }

    LumenflyCoordinator& coordinator() { return *world.root->delegate().coordinator(); }

    std::vector<std::shared_ptr<WidgetHost>> hosts()
    {
        std::vector<std::shared_ptr<WidgetHost>> found;
        for (const auto& provider : coordinator().registry().providers())
            if (auto* row = dynamic_cast<WidgetsProvider*>(provider.get()))
                for (const RowItem& item : row->items())
                    if (auto host = row->host(item.id))
                        found.push_back(host);
        return found;
    }

    // The real event loop, where the web engine runs, with the world's virtual time following real time.
    bool spinUntil(const std::function<bool()>& isDone, std::chrono::milliseconds limit)
    {
        QElapsedTimer real;
        real.start();
        qint64 followed = 0;
        return test::spinUntil(
            [&] {
                const qint64 now = real.nsecsElapsed();
                world.executor.advance(Seconds(double(now - followed) / 1e9));
                followed = now;
                return isDone();
            },
            limit);
    }

    // The shortcut, then the panel's first frame. Null when no panel opened.
    QWidget* openAndPaint()
    {
        world.desktop.shortcuts().press(altTab);
        world.executor.runUntilIdle();
        QWidget* panel = shownPanel();
        if (panel)
            paintFrame(*panel);
        return panel;
    }

    bool areAllLive()
    {
        const auto live = hosts();
        return live.size() == 3 && std::ranges::all_of(live, [](const auto& host) { return host->didRenderLive(); });
    }

    // Hides the panel and waits until every host has its picture and no page, and the engine has
    // ended their renderers; then lets the loop settle.
    bool hideUntilIdle()
    {
        coordinator().hide();
        const bool isIdle = spinUntil(
            [&] {
                const auto all = hosts();
                return std::ranges::all_of(all, [](const auto& host) { return !host->webView() && !host->snapshot().isNull(); })
                    && measureProcesses().renderers == 0;
            },
            30s);
        spinUntil([] { return false; }, 500ms);
        return isIdle;
    }

    test::ShellWorld world;
};

double milliseconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// From the shortcut to the three pages live, on the real event loop, the engine already started by
// a first opening ("first_live_ms" includes its start: registered first, so nothing before it starts
// the engine). Memory in MB: our process alone ("own") and with the engine's processes below it
// ("all"), before the first web engine start ("cold"), before an opening, with the three live and
// after hiding; "growth" is our own after the last hiding less before the first opening.
void BM_ShortcutToLive(benchmark::State& state)
{
    WidgetsDesktop desktop(true);
    const Processes cold = measureProcesses();
    if (!desktop.spinUntil([&] { return desktop.hosts().size() == 3; }, 10s)) {
        state.SkipWithError("the widgets row has not the three examples");
        return;
    }
    QElapsedTimer first;
    first.start();
    if (!desktop.openAndPaint() || !desktop.spinUntil([&] { return desktop.areAllLive(); }, 60s)) {
        state.SkipWithError("the examples did not go live");
        return;
    }
    const double firstLive = milliseconds(first);
    if (!desktop.hideUntilIdle()) {
        state.SkipWithError("the hidden panel kept a renderer");
        return;
    }

    std::optional<Processes> before;
    Processes live;
    Processes after;
    int renderersAfter = 0;
    for (auto _ : state) {
        if (!before)
            before = measureProcesses();
        QElapsedTimer timer;
        timer.start();
        if (!desktop.openAndPaint() || !desktop.spinUntil([&] { return desktop.areAllLive(); }, 60s)) {
            state.SkipWithError("the examples did not go live");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        live = measureProcesses();
        desktop.hideUntilIdle();
        after = measureProcesses();
        renderersAfter = std::max(renderersAfter, after.renderers);
    }
    if (!before)
        return;
    state.counters["first_live_ms"] = firstLive;
    state.counters["renderers_live"] = live.renderers;
    state.counters["renderers_after"] = renderersAfter;
    state.counters["own_cold_MB"] = cold.ownMB;
    state.counters["own_before_MB"] = before->ownMB;
    state.counters["own_live_MB"] = live.ownMB;
    state.counters["own_after_MB"] = after.ownMB;
    state.counters["own_growth_MB"] = after.ownMB - before->ownMB;
    state.counters["all_cold_MB"] = cold.allMB;
    state.counters["all_before_MB"] = before->allMB;
    state.counters["all_live_MB"] = live.allMB;
    state.counters["all_after_MB"] = after.allMB;
}
BENCHMARK(BM_ShortcutToLive)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// From the shortcut's key-down to the first frame of the open panel. With the widgets row its three
// tiles paint the pictures stored at the last hide (one opening and hide first, as after a first use);
// without it, the same panel's own figure.
void BM_ShortcutToFirstFrame(benchmark::State& state)
{
    const bool hasWidgetsRow = state.range(0) != 0;
    WidgetsDesktop desktop(hasWidgetsRow);
    if (hasWidgetsRow) {
        if (!desktop.spinUntil([&] { return desktop.hosts().size() == 3; }, 10s)) {
            state.SkipWithError("the widgets row has not the three examples");
            return;
        }
        if (!desktop.openAndPaint() || !desktop.spinUntil([&] { return desktop.areAllLive(); }, 60s) || !desktop.hideUntilIdle()) {
            state.SkipWithError("the first opening left no pictures");
            return;
        }
    }
    int pictures = 0;
    for (auto _ : state) {
        QWidget* panel = desktop.openAndPaint();
        if (!panel) {
            state.SkipWithError("the shortcut opened no panel");
            break;
        }
        state.PauseTiming();
        // Not by findChildren<WidgetTile*>(): the tile declares no meta-object of its own.
        const auto children = panel->findChildren<QWidget*>();
        pictures = int(std::ranges::count_if(children, [](const QWidget* child) {
            const auto* tile = dynamic_cast<const WidgetTile*>(child);
            return tile && tile->showsSnapshot();
        }));
        if (hasWidgetsRow && pictures != 3) {
            state.SkipWithError("the tiles painted no stored pictures");
            break;
        }
        desktop.coordinator().hide();
        desktop.world.settle(0.1);
        // A page a tile asked for before the panel hid is photographed and let go.
        const auto hosts = desktop.hosts();
        if (std::ranges::any_of(hosts, [](const auto& host) { return host->webView() != nullptr; }) && !desktop.hideUntilIdle()) {
            state.SkipWithError("the hidden panel kept a page");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["pictures"] = pictures;
}
BENCHMARK(BM_ShortcutToFirstFrame)->ArgName("widgets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

// Chromium refuses to run as root with its sandbox on (the product keeps it). The engine is linked
// in here.
void lumenfly::bench::beforeApplication()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    lumenfly::WebWidgetEngine::useLinkedIn();
}
