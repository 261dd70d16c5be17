#include "rowviews/TileView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
