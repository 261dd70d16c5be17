#include "ShellWorld.h"
#include "support/PanelFrames.h"

#include "clipboard/ClipboardEntry.h"
#include "clipboard/ModelContext.h"
#include "platform/ModifierFlags.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "model/RowRegistry.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

using namespace lumenfly;
using bench::paintFrame;
using bench::shownPanel;

const KeyShortcut altTab {Qt::Key_Tab, ModifierFlag::option};

// Six rows of 30 tiles each: windows, running applications and clipboard entries, twice.
struct FullDesktop {
    FullDesktop()
    {
        for (int index = 0; index < 30; ++index)
            world.launchApp(QStringLiteral("Application %1").arg(index), {QStringLiteral("Document %1").arg(index)});
        world.configure = [](ConfigurationLoadResult::Loaded& loaded) {
            std::vector<std::shared_ptr<TabRow>> rows;
            for (int round = 0; round < 2; ++round)
                for (const TabRowType type : {TabRowType::windows, TabRowType::applications, TabRowType::clipboard})
                    rows.push_back(std::make_shared<TabRow>(type));
            loaded.tabs.front()->rows.set(rows);
        };
        world.launch();
        auto context = world.root->delegate().container();
        for (int index = 0; index < 30; ++index)
            context->insert(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, std::nullopt,
                QStringLiteral("Copied text number %1").arg(index), world.executor.clock().now()));
        context->save();
        world.settle();
    }

    LumenflyCoordinator& coordinator() { return *world.root->delegate().coordinator(); }

    test::ShellWorld world;
};

// From the shortcut's key-down to the first frame of the open panel, its rows filled.
void BM_ShortcutToFirstFrame(benchmark::State& state)
{
    FullDesktop desktop;
    for (auto _ : state) {
        desktop.world.desktop.shortcuts().press(altTab);
        desktop.world.executor.runUntilIdle();
        QWidget* panel = shownPanel();
        if (!panel) {
            state.SkipWithError("the shortcut opened no panel");
            break;
        }
        paintFrame(*panel);
        state.PauseTiming();
        std::size_t tiles = 0;
        for (const auto& provider : desktop.coordinator().registry().providers())
            tiles += provider->items().size();
        state.counters["tiles"] = double(tiles);
        desktop.coordinator().hide();
        desktop.world.settle(0.1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShortcutToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace
