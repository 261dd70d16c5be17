/*
 * Lays out and paints a horizontal row of tab cells of equal share, followed by an add button,
 * inside one capsule. Sizes come from metrics(), worked out from inputs.chrome wherever they are
 * needed, so hints, layout and painting agree. tabsWidth() turns the widget's width into room for
 * the cells, layoutCells() splits it, and capsuleRect() wraps the result. paintEvent() reads the
 * cells' geometry, the pill's rect and the titles in barModel.
 */
#include "panel/PanelTabBar.h"

#include "panel/TabBarCells.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewColors.h"
#include "rowviews/ViewMetrics.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumenfly {

namespace {

constexpr int contentSpacing = 5;
constexpr qreal addSymbolSize = 12;
constexpr int fixedAddSide = 26;

QFont titleFont(const PanelTabBar::Metrics& sizes)
{
    return TileFont::screen(sizes.titleSize, QFont::Medium);
}

TabBarCells::Options cellOptions()
{
    TabBarCells::Options options;
    options.cellShape = [](const QRectF& rect) { return TabBarPainting::capsule(rect); };
    options.addShape = [](const QRectF& rect) {
        QPainterPath circle;
        circle.addEllipse(rect);
        return circle;
    };
    options.pickerEdge = Qt::BottomEdge;
    return options;
}

} // namespace

PanelTabBar::Metrics PanelTabBar::metrics(qreal chrome)
{
    // Apart from the add button the sizes follow chrome; the button stays at 26, which is why
    // rowHeight() compares the two.
    return Metrics {
        .padding = ViewMetrics::scaled(3, chrome),
        .cellMinimumHeight = ViewMetrics::scaled(26, chrome),
        .cellSidePadding = ViewMetrics::scaled(12, chrome),
        .symbolSize = ViewMetrics::scaled(12, chrome),
        .titleSize = ViewMetrics::scaled(13, chrome),
        .addSide = fixedAddSide,
    };
}

PanelTabBar::PanelTabBar(
    Inputs given, Localization localization, Executor& executor, PanelAlertPresenter& alerts, QWidget* parent)
    : TabBarWidget(
          TabBarModel::Callbacks {given.onSelect, given.onAdd, given.onRename, given.onDelete, given.onSetSymbol},
          cellOptions(), std::move(localization), executor, alerts, parent)
    , inputs(std::move(given))
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // From here the count comes from barModel; inputs.tabs is emptied so that there is no second
    // list to go stale.
    showTabs(std::move(inputs.tabs), inputs.activeID);
    inputs.tabs.clear();
}

int PanelTabBar::cellHeight() const
{
    const Metrics sizes = metrics(inputs.chrome);
    const int symbol = inputs.showsIcons ? sizes.symbolSize : 0;
    return std::max({sizes.cellMinimumHeight, int(TileFont::lineHeight(titleFont(sizes))), symbol});
}

int PanelTabBar::rowHeight() const
{
    // At a small chrome the cells can be lower than the button, and then the button sets the
    // height.
    return std::max(cellHeight(), metrics(inputs.chrome).addSide);
}

int PanelTabBar::tabsWidth() const
{
    const Metrics sizes = metrics(inputs.chrome);
    // What the padding and the button leave: 400 - 2 * 3 - 26 = 368. The clamp keeps a narrow bar
    // from going negative and a wide one from giving cells more than maximumCellWidth.
    const int room = width() - 2 * sizes.padding - sizes.addSide;
    return std::clamp(room, 0, maximumCellWidth * barModel->count());
}

QSize PanelTabBar::sizeHint() const
{
    const Metrics sizes = metrics(inputs.chrome);
    return {2 * sizes.padding + maximumCellWidth * barModel->count() + sizes.addSide, 2 * sizes.padding + rowHeight()};
}

QSize PanelTabBar::minimumSizeHint() const
{
    // A cell shrinks to its padding, its symbol and an ellipsis.
    const Metrics sizes = metrics(inputs.chrome);
    const int symbol = inputs.showsIcons ? sizes.symbolSize + contentSpacing : 0;
    // The ellipsis stands for the title at its narrowest: with padding 12, a symbol of 12 and the
    // gap of 5, a cell needs 41 points plus the ellipsis.
    const int cell = 2 * sizes.cellSidePadding + symbol + int(TileFont::textWidth(titleFont(sizes), QStringLiteral("…")));
    return {2 * sizes.padding + cell * barModel->count() + sizes.addSide, sizeHint().height()};
}

void PanelTabBar::layoutCells(bool glide)
{
    const Metrics sizes = metrics(inputs.chrome);
    const auto& cells = interaction->cells();
    const int count = int(cells.size());
    const int shared = tabsWidth();
    const int row = rowHeight();
    const int height = cellHeight();
    const int top = sizes.padding + (row - height) / 2;
    int left = sizes.padding;
    std::optional<QRectF> activeRect;
    // With no tabs the loop doesn't run, so nothing is divided by a count of 0. With 368 for 3
    // cells, 368 / 3 is 122 with 2 over, so the widths are 123, 123 and 122 and the button follows
    // without a gap.
    for (int index = 0; index < count; ++index) {
        // Whole points, the remainder going to the first cells.
        const int width = shared / count + (index < shared % count ? 1 : 0);
        const QRect rect(left, top, width, height);
        cells[std::size_t(index)]->setGeometry(rect);
        if (barModel->isActive(index))
            activeRect = QRectF(rect);
        left += width;
    }
    interaction->addButton()->setGeometry(left, sizes.padding + (row - sizes.addSide) / 2, sizes.addSide, sizes.addSide);
    pill->moveTo(activeRect, glide);
}

QRectF PanelTabBar::capsuleRect() const
{
    const Metrics sizes = metrics(inputs.chrome);
    // Mirrors layoutCells(): padding, cells, button, padding. With cells at their maximum the
    // capsule ends there and the rest of a wider widget stays bare.
    return QRectF(0, 0, 2 * sizes.padding + tabsWidth() + sizes.addSide, 2 * sizes.padding + rowHeight());
}

void PanelTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const bool isDark = ViewColors::isDark(colors);
    const Metrics sizes = metrics(inputs.chrome);
    const QColor black(Qt::black);
    const QColor white(Qt::white);

    const GlassStyles::GlassChip chip {[&](QPainter& target, const QRectF& frame) {
        target.fillPath(TabBarPainting::capsule(frame), ViewColors::withOpacity(black, 0.18));
        target.setPen(QPen(ViewColors::withOpacity(white, 0.1), 1));
        target.setBrush(Qt::NoBrush);
        // The capsule starts at the widget's edge, where half of the line would be cut off; half a
        // point in, it fits whole.
        target.drawPath(TabBarPainting::capsule(frame.adjusted(0.5, 0.5, -0.5, -0.5)));
    }};
    chip.paintBackground(painter, capsuleRect());

    if (const std::optional<QRectF> pillAt = pill->rect()) {
        const QPainterPath shape = TabBarPainting::capsule(*pillAt);
        GlassStyles::paintShadow(painter, shape, ViewColors::withOpacity(black, 0.12), 6, QPointF(0, 1));
        painter.fillPath(shape, ViewColors::withOpacity(white, isDark ? 0.22 : 0.9));
    }

    const QColor primary = ViewColors::primary(colors);
    const QColor secondary = ViewColors::secondary(colors);
    const QFont title = titleFont(sizes);
    const auto& cells = interaction->cells();
    for (std::size_t index = 0; index < cells.size(); ++index) {
        const QRectF cell(cells[index]->geometry());
        const QColor foreground = barModel->isActive(int(index)) ? primary : secondary;
        const QString text = barModel->title(int(index));
        const qreal symbolWidth = inputs.showsIcons ? sizes.symbolSize + contentSpacing : 0;
        // A cell of 123 with padding 12 and a symbol part of 17 leaves 82 for the title. In a very
        // narrow cell the difference would go negative, hence the max.
        const qreal room = std::max<qreal>(0, cell.width() - 2 * sizes.cellSidePadding - symbolWidth);
        const qreal textWidth = std::min(room, std::ceil(TabBarPainting::titleWidth(text, title)));
        // Symbol and title are centred as one group: a text of 40.2 is rounded up to 41, and with
        // 17 + 41 the symbol starts 29 left of the centre and the title 17 further on.
        qreal x = cell.center().x() - (symbolWidth + textWidth) / 2;
        if (inputs.showsIcons) {
            const QRectF symbolRect(x, cell.center().y() - sizes.symbolSize / 2.0, sizes.symbolSize, sizes.symbolSize);
            TabBarPainting::paintSymbol(painter, barModel->symbol(int(index)), sizes.symbolSize, symbolRect, foreground);
            x += symbolWidth;
        }
        TabBarPainting::paintTitle(painter, text, title, QRectF(x, cell.top(), textWidth, cell.height()), foreground, 1,
            Qt::AlignLeft | Qt::AlignVCenter);
    }

    const TabBarButton* add = interaction->addButton();
    // Keeps the dimming of a disabled button to the plus.
    painter.save();
    if (!add->isEnabled())
        painter.setOpacity(TabBarPainting::disabledOpacity);
    TabBarPainting::paintSymbol(painter, QStringLiteral("plus"), addSymbolSize, QRectF(add->geometry()), secondary);
    painter.restore();
}

} // namespace lumenfly
