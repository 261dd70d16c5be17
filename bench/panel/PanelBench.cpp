/*
 * Measures what a user waits for in the overlay panel: the first frame after opening, the frame
 * after a tab switch, and the frame after a typed search character. The first two use FullTabs,
 * whose providers hold their tiles from the start, so no loading enters the figures; the search
 * runs in a DemoWorld instead. Each iteration acts on the panel and paints it into an image with
 * paintFrame. Timing is then paused while virtual time, pending events and deferred deletions are
 * worked off, so that one iteration leaves nothing for the next to pay.
 */
#include "DemoWorld.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowProvider.h"
#include "model/RowProviderFactory.h"
#include "model/TabRow.h"
#include "panel/OverlayPanelWindow.h"
#include "runtime/ManualExecutor.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace lumenfly;

namespace {

constexpr int rowCount = 6;
// With six rows this makes 180 tiles in a tab.
constexpr int tilesPerRow = 30;

// The hue moves 37 degrees per index and wraps at 360, so index 10 gets 370 % 360 = 10. No two of
// the 30 tiles share a hue.
QImage sampleIcon(int index)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this the area outside the rounded square would
    // show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 128, 128);
    gradient.setColorAt(0, QColor::fromHsv(index * 37 % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(index * 37 % 360, 220, 140));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(8, 8, 112, 112), 24, 24);
    return image;
}

// A row that holds its tiles from the moment it is made, as a provider that has loaded them.
class HeldProvider final : public RowProvider {
public:
    HeldProvider(TabRowType kind, const std::vector<RowItem>& tiles) : kind(kind) { setItems(tiles); }
    TabRowType id() const override { return kind; }
    // Empty, so that a refresh during a measurement neither changes the tiles nor costs anything.
    void refresh() override {}
    void activate(const RowItem&) override {}

private:
    TabRowType kind;
};

// Draws the icons once, when it is constructed, and gives every row it is asked for the same list
// of tiles.
class HeldFactory final : public RowProviderFactory {
public:
    HeldFactory()
    {
        for (int index = 0; index < tilesPerRow; ++index) {
            RowItem tile;
            tile.id = QStringLiteral("tile-%1").arg(index);
            tile.title = QStringLiteral("Application %1").arg(index);
            tile.iconImage = sampleIcon(index);
            tiles.push_back(std::move(tile));
        }
    }
    std::shared_ptr<RowProvider> makeProvider(const std::shared_ptr<TabRow>& row, const std::shared_ptr<ModelContext>&) override
    {
        return std::make_shared<HeldProvider>(row->type.get(), tiles);
    }

private:
    std::vector<RowItem> tiles;
};

// Two tabs of six rows of 30 tiles each, every provider already holding its tiles.
class FullTabs {
public:
    FullTabs()
    {
        // Kept as a plain pointer just long enough to set onLoad; the store takes ownership below.
        auto* storage = new demo::MemoryStorage;
        storage->onLoad = [] {
            ConfigurationLoadResult::Loaded loaded;
            for (const char* name : {"First", "Second"}) {
                std::vector<std::shared_ptr<TabRow>> rows;
                for (int index = 0; index < rowCount; ++index)
                    rows.push_back(std::make_shared<TabRow>(TabRowType::applications));
                loaded.tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), QString::fromUtf8(name), std::nullopt, std::move(rows)));
            }
            loaded.preferences = std::make_unique<Preferences>();
            // Needs the tabs filled in above, as it takes the first one's identifier. BM_TabSwitch
            // relies on the first tab being the active one.
            loaded.preferences->activeTabID.set(loaded.tabs.front()->id);
            return ConfigurationLoadResult {std::move(loaded)};
        };
        // The clock pointer is built on an empty shared_ptr and owns nothing: the clock belongs to
        // the executor and must not be deleted through it.
        store = std::make_unique<ConfigurationStore>(std::unique_ptr<ConfigurationStorage>(storage),
            std::shared_ptr<const Clock>(std::shared_ptr<void>(), &executor.clock()));
        registry = std::make_unique<RowRegistry>(*store, nullptr, std::make_shared<HeldFactory>());
        Screen screen;
        screen.identifier = QStringLiteral("DP-1");
        screen.frame = RectF(0, 0, 1440, 900);
        screen.visibleFrame = RectF(0, 0, 1440, 870);
        screens.setScreens({screen});
        registry->reload();
    }

    // The panel is given this object's own services, so it must be destroyed before this object.
    // The benchmarks ensure that by declaring the world first.
    std::unique_ptr<OverlayPanel> open()
    {
        return std::make_unique<OverlayPanel>(
            OverlayPanel::Services {*store, *registry, executor, notifications, quickLook, screens, Localization()},
            OverlayController::Callbacks {}, OverlayView::Inputs {});
    }

    // Order matters here: members are destroyed from the bottom up, so the registry goes before
    // the store, and the store before the executor whose clock it uses.
    ManualExecutor executor;
    std::unique_ptr<ConfigurationStore> store;
    std::unique_ptr<RowRegistry> registry;
    NotificationCenter notifications;
    SimQuickLookPanel quickLookPanel;
    QuickLookController quickLook {quickLookPanel};
    SimScreens screens;
};

// Paints the widget as the next frame on screen would get it, into a frame kept from one
// frame to the next as a window's backing store is.
void paintFrame(QWidget& widget)
{
    static QImage frame;
    // Two pixels per point, as on a high-density screen: a widget of 400 by 300 is drawn into 800
    // by 600.
    const QSize pixels = widget.size() * 2;
    if (frame.size() != pixels) {
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Without the ratio the widget would be drawn at half the size, into a quarter of the
        // image.
        frame.setDevicePixelRatio(2);
    }
    // The image is reused, so what the last frame left would shine through translucent parts.
    frame.fill(Qt::transparent);
    widget.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

// What an event loop would do between frames, including deleting what the panel let go.
void betweenFrames()
{
    QApplication::processEvents();
    // Called outside a running event loop, processEvents leaves objects given to deleteLater
    // alone, so they are deleted explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Construction, showing and painting are timed; the configuration and tiles are prepared once,
// before the loop.
void BM_ShowToFirstFrame(benchmark::State& state)
{
    FullTabs world;
    for (auto _ : state) {
        auto panel = world.open();
        panel->window().show();
        paintFrame(panel->window());
        state.PauseTiming();
        // Destroyed before the events are worked off, so that deletions it defers are carried out
        // in the same pause.
        panel.reset();
        betweenFrames();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_TabSwitch(benchmark::State& state)
{
    FullTabs world;
    auto panel = world.open();
    panel->window().show();
    QApplication::processEvents();
    OverlayController& controller = panel->controller();
    // The first tab is open, so starting with the second makes the first iteration a real switch.
    // The index then alternates between 1 and 0.
    int next = 1;
    for (auto _ : state) {
        controller.selectTab(controller.tabs().at(next)->id);
        paintFrame(panel->window());
        next = 1 - next;
        state.PauseTiming();
        // Lets timers begun by the switch run out on virtual time before the next one.
        world.executor.advance(Seconds(1));
        betweenFrames();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond);

// One keystroke of type-to-search over 5,000 applications, to the results row drawn again; the
// argument is the query's length once the key is typed.
void BM_SearchKeystroke(benchmark::State& state)
{
    demo::DemoWorld world(demo::DemoWorld::Time::manual, 5000);
    auto panel = world.open();
    panel->window().show();
    world.settle();
    OverlayController& controller = panel->controller();
    const QString query = QStringLiteral("term").left(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // All but the last character are typed untimed. For length 2, "t" is typed here and "e" is
        // timed; for length 1 nothing comes first, so the timed key also starts the search.
        if (query.size() > 1)
            controller.handleTypedText(query.chopped(1));
        betweenFrames();
        state.ResumeTiming();
        controller.handleTypedText(query.right(1));
        paintFrame(panel->view());
        state.PauseTiming();
        controller.handleKeyPress(OverlayController::Key::escape, {});
        world.settle();
        // A search still open would have the next iteration's characters added to the old query.
        if (controller.isSearching())
            state.SkipWithError("Esc did not end the search");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchKeystroke)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
