/*
 * Lays out and paints a vertical strip of tabs, either docked along the panel or floating as a
 * card with its own shadow. The base class supplies barModel, the cells and add button in
 * interaction, and the pill; layoutCells() places them and paintEvent() draws from their geometry.
 * naturalHeight(), layoutCells() and paintEvent() add up the same constants, so a change to a
 * spacing has to hold in all three. Positions start from stripRect(), which is smaller than the
 * widget by the shadow margins when floating.
 */
#include "panel/PanelSideTabBar.h"

#include "panel/TabBarCells.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewColors.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace lumenfly {

namespace {

constexpr int spacing = 6;
constexpr int topPadding = 12;
constexpr int bottomPadding = 10;
// The least room between the last tab and the add button pushed to the bottom.
constexpr int spacerMinimum = 8;
constexpr int cellTopPadding = 8;
constexpr int cellBottomPadding = 7;
constexpr int cellSpacing = 4;
constexpr qreal cellCornerRadius = 12;
constexpr int symbolFrame = 22;
constexpr qreal symbolSize = 17;
constexpr qreal titleSize = 10;
constexpr int titleWidth = 54;
constexpr qreal titleMinimumScale = 0.8;
constexpr qreal addCornerRadius = 10;
constexpr qreal addSymbolSize = 14;
constexpr qreal floatingCornerRadius = 18;
constexpr qreal floatingShadowRadius = 10;
constexpr qreal floatingShadowOffset = 4;
// Far enough for the blurred shadow to fade out.
constexpr int floatingShadowSpread = 15;
constexpr qreal markerWidth = 3;
constexpr qreal markerHeight = 22;
constexpr qreal markerCornerRadius = 3;
// Out of the 56-point cell to the strip's outer edge.
constexpr qreal markerShift = 8;

QFont titleFont()
{
    return TileFont::screen(titleSize, QFont::DemiBold);
}

// Rounded away from the panel edge, square against it.
QPainterPath markerShape(const QRectF& rect, Qt::Edge edge)
{
    // Qt counts arc angles counter-clockwise from three o'clock; a sweep of -90 therefore turns
    // clockwise, the way both outlines run. Each arc's box is 2r square. With r and the marker's
    // width both 3, the arcs take the whole width, and a rect narrower than r would make the
    // outline fold over itself.
    const qreal r = markerCornerRadius;
    QPainterPath path;
    if (edge == Qt::LeftEdge) {
        path.moveTo(rect.topLeft());
        path.lineTo(rect.right() - r, rect.top());
        path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
        path.lineTo(rect.right(), rect.bottom() - r);
        path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(rect.bottomLeft());
    } else {
        path.moveTo(rect.topRight());
        path.lineTo(rect.bottomRight());
        path.lineTo(rect.left() + r, rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
        path.lineTo(rect.left(), rect.top() + r);
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    }
    path.closeSubpath();
    return path;
}

TabBarCells::Options cellOptions()
{
    TabBarCells::Options options;
    options.tracksHover = true;
    options.cellShape = [](const QRectF& rect) { return GlassStyles::roundedShape(rect, cellCornerRadius); };
    options.addShape = [](const QRectF& rect) { return GlassStyles::roundedShape(rect, addCornerRadius); };
    options.pickerEdge = Qt::RightEdge;
    return options;
}

} // namespace

// The callbacks are read from given before inputs takes it over, since a base class is initialised
// ahead of the members.
PanelSideTabBar::PanelSideTabBar(
    Inputs given, Localization localization, Executor& executor, PanelAlertPresenter& alerts, QWidget* parent)
    : TabBarWidget(
          TabBarModel::Callbacks {given.onSelect, given.onAdd, given.onRename, given.onDelete, given.onSetSymbol},
          cellOptions(), std::move(localization), executor, alerts, parent)
    , inputs(std::move(given))
{
    setSizePolicy(QSizePolicy::Fixed, inputs.isFloating ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    // The tabs move on to barModel, which the later code asks for counts, titles and the active
    // tab. Clearing leaves the moved-from vector in a known, empty state.
    showTabs(std::move(inputs.tabs), inputs.activeID);
    inputs.tabs.clear();
}

int PanelSideTabBar::cellHeight() const
{
    const int titleLine = int(TileFont::lineHeight(titleFont()));
    return cellTopPadding + symbolFrame + cellSpacing + titleLine + cellBottomPadding;
}

// Must agree with layoutCells(). With three cells of 53 a docked strip needs 12 + 159 + 12 for the
// tabs, 6 after the last, 8 + 6 before the button, then 32 + 10: 245. Floating leaves out the 14
// and comes to 231. With no tabs the gap after the last one goes too.
int PanelSideTabBar::naturalHeight() const
{
    const int count = barModel->count();
    int height = topPadding + count * cellHeight() + std::max(0, count - 1) * spacing;
    if (count > 0)
        height += spacing;
    if (!inputs.isFloating)
        height += spacerMinimum + spacing;
    return height + addSide + bottomPadding;
}

QMargins PanelSideTabBar::shadowMargins() const
{
    if (!inputs.isFloating)
        return {};
    // The shadow falls 4 lower than the card, so that much room moves from the top to the bottom:
    // 15, 11, 15, 19 for left, top, right and bottom.
    const int offset = int(floatingShadowOffset);
    return {floatingShadowSpread, floatingShadowSpread - offset, floatingShadowSpread, floatingShadowSpread + offset};
}

QRect PanelSideTabBar::stripRect() const
{
    return rect().marginsRemoved(shadowMargins());
}

QSize PanelSideTabBar::sizeHint() const
{
    // stripRect() takes these margins off again, which leaves the strip 72 wide inside a widget of
    // 102 when floating.
    const QMargins margins = shadowMargins();
    return QSize(stripWidth, naturalHeight()).grownBy(margins);
}

QSize PanelSideTabBar::minimumSizeHint() const
{
    return sizeHint();
}

void PanelSideTabBar::layoutCells(bool glide)
{
    const auto& cells = interaction->cells();
    const int height = cellHeight();
    const QRect strip = stripRect();
    const int left = strip.left() + (stripWidth - cellWidth) / 2;
    int top = strip.top() + topPadding;
    std::optional<QRectF> activeRect;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        const QRect rect(left, top, cellWidth, height);
        cells[index]->setGeometry(rect);
        if (barModel->isActive(int(index)))
            activeRect = QRectF(rect);
        top += height + spacing;
    }
    const int addLeft = strip.left() + (stripWidth - addSide) / 2;
    // QRect::bottom() is the last row inside, hence the + 1. In a docked strip 400 high from 0 the
    // button sits at 400 - 10 - 32 = 358. With three cells of 53, top ends at 189, and a strip of
    // 200 puts the button at 203 rather than over the tabs.
    const int addTop = inputs.isFloating ? top : std::max(top + spacerMinimum + spacing, strip.bottom() + 1 - bottomPadding - addSide);
    interaction->addButton()->setGeometry(addLeft, addTop, addSide, addSide);
    pill->moveTo(activeRect, glide);
}

void PanelSideTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const bool isDark = ViewColors::isDark(colors);
    const QRectF strip(stripRect());
    const QColor black(Qt::black);
    const QColor white(Qt::white);

    if (inputs.isFloating) {
        const QPainterPath card = GlassStyles::roundedShape(strip, floatingCornerRadius);
        // Only around the card: under its see-through background it would darken the strip.
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        painter.setClipPath(outside.subtracted(card));
        GlassStyles::paintShadow(painter, card, ViewColors::withOpacity(black, 0.18), floatingShadowRadius,
            QPointF(0, floatingShadowOffset));
        // setClipPath() replaces the clip before it, so from here on drawing is held inside the
        // card, the pill's shadow included.
        painter.setClipPath(card);
    } else if (inputs.outerCornerRadius > 0) {
        // Rounded at the panel edge only: the inner side meets the panel's content square.
        const qreal radius = inputs.outerCornerRadius;
        // Widened by the radius on the inner side, the inner curves lie beyond the strip and the
        // intersection cuts them off: at the left edge with radius 20, the shape spans 0 to 92 and
        // its right-hand corners begin at 72.
        const QRectF widened = inputs.edge == Qt::LeftEdge ? strip.adjusted(0, 0, radius, 0) : strip.adjusted(-radius, 0, 0, 0);
        QPainterPath bounds;
        bounds.addRect(strip);
        painter.setClipPath(GlassStyles::roundedShape(widened, radius).intersected(bounds));
    }

    QLinearGradient gradient(strip.topLeft(), strip.bottomLeft());
    gradient.setColorAt(0, ViewColors::withOpacity(black, isDark ? 0.22 : 0.06));
    gradient.setColorAt(1, ViewColors::withOpacity(black, isDark ? 0.12 : 0.03));
    painter.fillRect(strip, gradient);

    if (!inputs.isFloating) {
        // QRectF::right() is the true edge, unlike QRect's: for a strip from 0 to 72 the line
        // fills 71 to 72.
        const qreal x = inputs.edge == Qt::LeftEdge ? strip.right() - 1 : strip.left();
        painter.fillRect(QRectF(x, strip.top(), 1, strip.height()),
            isDark ? ViewColors::withOpacity(white, 0.12) : ViewColors::withOpacity(black, 0.08));
    }

    const QColor primary = ViewColors::primary(colors);
    const QColor secondary = ViewColors::secondary(colors);
    const auto& cells = interaction->cells();
    for (std::size_t index = 0; index < cells.size(); ++index) {
        if (barModel->showsHoverFill(int(index)))
            painter.fillPath(GlassStyles::roundedShape(QRectF(cells[index]->geometry()), cellCornerRadius),
                ViewColors::withOpacity(primary, 0.08));
    }

    // The marker is placed from the pill's present rect, so the two move together, and without a
    // pill there is no marker.
    if (const std::optional<QRectF> pillAt = pill->rect()) {
        const QPainterPath shape = GlassStyles::roundedShape(*pillAt, cellCornerRadius);
        GlassStyles::paintShadow(painter, shape, ViewColors::withOpacity(black, 0.15), 6, QPointF(0, 4));
        painter.fillPath(shape, ViewColors::withOpacity(white, isDark ? 0.16 : 0.7));
        painter.setPen(QPen(isDark ? ViewColors::withOpacity(white, 0.22) : ViewColors::withOpacity(black, 0.08), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a point in, the outline of width 1 stays within the pill's fill; the radius shrinks
        // by the same half to keep the curves parallel.
        painter.drawPath(GlassStyles::roundedShape(pillAt->adjusted(0.5, 0.5, -0.5, -0.5), cellCornerRadius - 0.5));

        // For a pill from 8 to 64 the marker covers 0 to 3 at the left edge and 69 to 72 at the
        // right.
        const qreal markerLeft = inputs.edge == Qt::LeftEdge ? pillAt->left() - markerShift
                                                             : pillAt->right() + markerShift - markerWidth;
        const QRectF marker(markerLeft, pillAt->center().y() - markerHeight / 2, markerWidth, markerHeight);
        const QPainterPath markerPath = markerShape(marker, inputs.edge);
        const QColor accent = ViewColors::accent(colors);
        GlassStyles::paintShadow(painter, markerPath, ViewColors::withOpacity(accent, 0.7), 5, QPointF());
        painter.fillPath(markerPath, accent);
    }

    const QFont title = titleFont();
    const int titleLine = int(TileFont::lineHeight(title));
    for (std::size_t index = 0; index < cells.size(); ++index) {
        const QRectF cell(cells[index]->geometry());
        const QColor foreground = barModel->isActive(int(index)) ? primary : secondary;
        const QRectF symbolRect(cell.center().x() - symbolFrame / 2.0, cell.top() + cellTopPadding, symbolFrame, symbolFrame);
        TabBarPainting::paintSymbol(painter, barModel->symbol(int(index)), symbolSize, symbolRect, foreground);
        // Symbol and title use up cellHeight(): 8 + 22 + 4 + the line, with cellBottomPadding left
        // beneath.
        const QRectF titleRect(cell.center().x() - titleWidth / 2.0, symbolRect.bottom() + cellSpacing, titleWidth, titleLine);
        TabBarPainting::paintTitle(painter, barModel->title(int(index)), title, titleRect, foreground, titleMinimumScale,
            Qt::AlignHCenter | Qt::AlignVCenter);
    }

    const TabBarButton* add = interaction->addButton();
    const QRectF addRect(add->geometry());
    // The dimming of a disabled button covers outline and plus alike and ends with restore().
    painter.save();
    if (!add->isEnabled())
        painter.setOpacity(TabBarPainting::disabledOpacity);
    QPen dashed(ViewColors::withOpacity(secondary, 0.5), 1);
    dashed.setDashPattern({3, 3});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(GlassStyles::roundedShape(addRect.adjusted(0.5, 0.5, -0.5, -0.5), addCornerRadius - 0.5));
    TabBarPainting::paintSymbol(painter, QStringLiteral("plus"), addSymbolSize, addRect, secondary);
    painter.restore();
}

} // namespace lumenfly
