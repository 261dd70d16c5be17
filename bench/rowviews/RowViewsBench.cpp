#include "rowviews/TabRowView.h"
#include "rowviews/TileView.h"
#include "runtime/ManualExecutor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

constexpr int tilesPerRow = 30;

QImage sampleIcon()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 64, 64);
    gradient.setColorAt(0, Qt::blue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    return image;
}

std::shared_ptr<ClipboardEntry> sampleEntry(int index)
{
    auto entry = std::make_shared<ClipboardEntry>();
    entry->kindRaw = QStringLiteral("text");
    entry->textPayload = QStringLiteral("Copied text number %1\nwith a second line and a third\nthat wraps").arg(index);
    return entry;
}

RowItemView sampleView(RowItemView::Style style, int index, const QImage& icon)
{
    RowItemView view;
    view.item.id = QStringLiteral("tile-%1").arg(index);
    view.item.title = QStringLiteral("Application %1").arg(index);
    view.item.subtitle = QStringLiteral("Owner");
    view.item.iconImage = icon;
    view.item.isRunning = index % 3 == 0;
    view.style = style;
    view.isSelected = index == 4;
    if (style == RowItemView::Style::clipboard)
        view.clipboardEntry = sampleEntry(index);
    return view;
}

// A row strip as the panel shows it: 30 tile widgets side by side in one parent.
struct Strip {
    explicit Strip(RowItemView::Style style)
    {
        const QImage icon = sampleIcon();
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int index = 0; index < tilesPerRow; ++index) {
            auto* tile = new TileView(sampleView(style, index, icon), TileLoaders());
            layout->addWidget(tile);
            tiles.push_back(tile);
        }
        row.adjustSize();
        canvas = QImage(row.size(), QImage::Format_ARGB32_Premultiplied);
        render();
    }

    void render()
    {
        canvas.fill(Qt::transparent);
        row.render(&canvas);
    }

    QWidget row;
    std::vector<TileView*> tiles;
    QImage canvas;
};

RowItemView::Style styleOf(const benchmark::State& state)
{
    return RowItemView::Style(state.range(0));
}

void BM_PaintRowOf30Tiles(benchmark::State& state)
{
    Strip strip(styleOf(state));
    for (auto _ : state) {
        strip.render();
        benchmark::DoNotOptimize(strip.canvas.constBits());
    }
}
BENCHMARK(BM_PaintRowOf30Tiles)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"style"})->Unit(benchmark::kMicrosecond);

void BM_RepaintAfterOneTileChanged(benchmark::State& state)
{
    Strip strip(styleOf(state));
    const QImage icon = sampleIcon();
    RowItemView view = sampleView(styleOf(state), 7, icon);
    int revision = 0;
    for (auto _ : state) {
        view.item.title = QStringLiteral("Renamed %1").arg(++revision);
        strip.tiles[7]->setView(view);
        strip.render();
        benchmark::DoNotOptimize(strip.canvas.constBits());
    }
}
BENCHMARK(BM_RepaintAfterOneTileChanged)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"style"})->Unit(benchmark::kMicrosecond);

// A row whose items are fixed, as a provider holds them after its refresh.
class FixedProvider final : public RowProvider {
public:
    FixedProvider(TabRowType kind, std::vector<RowItem> tiles) : kind(kind), tiles(std::move(tiles)) {}
    TabRowType id() const override { return kind; }
    void refresh() override { setItems(tiles); }

    TabRowType kind;
    std::vector<RowItem> tiles;
};

void BM_BuildSixRowsOf30Tiles(benchmark::State& state)
{
    const QImage icon = sampleIcon();
    const TabRowType kinds[] = {TabRowType::applications, TabRowType::recentApplications, TabRowType::dockItems,
        TabRowType::launcher, TabRowType::shelf, TabRowType::folder};
    std::vector<std::shared_ptr<FixedProvider>> providers;
    for (TabRowType kind : kinds) {
        std::vector<RowItem> items;
        for (int index = 0; index < tilesPerRow; ++index)
            items.push_back(sampleView(RowItemView::Style::icon, index, icon).item);
        providers.push_back(std::make_shared<FixedProvider>(kind, std::move(items)));
        providers.back()->refresh();
    }
    ManualExecutor executor;
    QWidget panel;
    panel.resize(900, 800);
    auto* column = new QVBoxLayout(&panel);
    std::optional<QString> selected = QStringLiteral("tile-4");
    for (auto _ : state) {
        std::vector<TabRowView*> rows;
        for (std::size_t index = 0; index < providers.size(); ++index) {
            TabRowView::Inputs inputs;
            inputs.provider = providers[index];
            inputs.rowIndex = int(index);
            inputs.executor = &executor;
            inputs.panel.selectedItemID = [&selected, index] { return index == 0 ? selected : std::nullopt; };
            auto* row = new TabRowView(std::move(inputs), false, &panel);
            column->addWidget(row);
            rows.push_back(row);
        }
        column->activate();
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        qDeleteAll(rows);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildSixRowsOf30Tiles)->Unit(benchmark::kMillisecond);

} // namespace
