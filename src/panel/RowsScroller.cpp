/*
 * Shows the rows in a viewport whose height a callback decides, and scrolls them with a separate
 * thin bar beside it. The scroll area's own bar is hidden but still holds range and value; the
 * visible bar mirrors it in both directions. Layout changes run through fitRows, which sizes the
 * list, then places the bar, then applies a pending reveal. That request outlives its first use
 * and is dropped when the user scrolls.
 */
#include "panel/RowsScroller.h"

#include "panel/PanelMetrics.h"
#include "panel/RowsList.h"
#include "rowviews/TabRowView.h"
#include "rowviews/ViewColors.h"

#include <QEvent>

namespace lumenfly {

namespace {

constexpr int indicatorWidth = 6;

QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 2);
}

} // namespace

RowsScroller::RowsScroller(RowsList* rows, std::function<int(int)> viewportHeight, int trailingRoom, QWidget* parent)
    : QScrollArea(parent), rowsList(rows), viewportHeight(std::move(viewportHeight)), trailingRoom(trailingRoom)
{
    setObjectName(QStringLiteral("panel.rows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Arrow keys belong to the panel's selection.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The list's size is set by fitRows alone, not by the scroll area.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setWidget(rowsList);
    // setWidget fills the content's background; the panel's surface shows through instead.
    rowsList->setAutoFillBackground(false);
    rowsList->installEventFilter(this);

    // Made a child of the parent, since a child of the scroller would be clipped to its area and
    // could not stand beside it.
    bar = new QScrollBar(Qt::Vertical, parent ? parent : this);
    bar->setObjectName(QStringLiteral("panel.rows.scrollBar"));
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    styleIndicator();
    QScrollBar* own = verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, [this] { placeIndicator(); });
    // The two connections do not loop: setValue emits valueChanged only when the value really
    // changes, so the echo ends there.
    connect(own, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    connect(bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    connect(own, &QScrollBar::valueChanged, this, [this] { rowsList->reportFrames(); });
    // A wheel, a drag of the bar or a click beside its handle: the user now decides what shows.
    connect(own, &QScrollBar::actionTriggered, this, [this] { pendingReveal.reset(); });
    connect(bar, &QScrollBar::actionTriggered, this, [this] { pendingReveal.reset(); });
}

RowsScroller::~RowsScroller()
{
    rowsList->removeEventFilter(this);
    // The bar lives in the parent, so it has to be deleted here. The pointer is null if the parent
    // already destroyed it, and a bar parented to the scroller goes with its children.
    if (bar && bar->parent() != this)
        delete bar.data();
}

void RowsScroller::reveal(int index, int margin)
{
    pendingReveal = Reveal {index, margin};
    applyReveal();
}

int RowsScroller::heightForWidth(int width) const
{
    // The callback is called unchecked, so the constructor must be given a non-empty function.
    return viewportHeight(rowsList->heightForWidth(width));
}

QSize RowsScroller::sizeHint() const
{
    const int hintWidth = rowsList->sizeHint().width();
    return {hintWidth, heightForWidth(width() > 0 ? width() : hintWidth)};
}

QSize RowsScroller::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void RowsScroller::fitRows()
{
    const int width = viewport()->width();
    const QSize size(width, rowsList->heightForWidth(width));
    if (rowsList->size() != size)
        rowsList->resize(size);
    // Order matters: resizing the list updates the scroll range and the rows' geometry, which the
    // next two calls read.
    placeIndicator();
    applyReveal();
}

void RowsScroller::applyReveal()
{
    if (!pendingReveal)
        return;
    const auto& rows = rowsList->rows();
    // The request stays pending for an index out of range, so it can still take effect in a later
    // layout that has such a row.
    if (pendingReveal->index < 0 || pendingReveal->index >= static_cast<int>(rows.size()))
        return;
    const QRect row = rows[static_cast<std::size_t>(pendingReveal->index)]->geometry();
    QScrollBar* own = verticalScrollBar();
    // Uses top plus height because QRect::bottom() is one less: a row at 68 with height 80 ends at
    // 148, not 147. setValue then keeps the result within the scroll range.
    own->setValue(PanelMetrics::revealOffset(row.top(), row.top() + row.height(), viewport()->height(), own->value(), pendingReveal->margin));
}

void RowsScroller::placeIndicator()
{
    const QScrollBar* own = verticalScrollBar();
    // The range goes first, because setValue clamps to the range in force.
    bar->setRange(own->minimum(), own->maximum());
    bar->setPageStep(own->pageStep());
    bar->setSingleStep(own->singleStep());
    bar->setValue(own->value());
    const QRect area = geometry();
    // right() is the last column inside the area, hence the + 1. The bar is centred in the
    // trailing room: with 14 there, (14 - 6) / 2 leaves 4 on each side.
    bar->setGeometry(area.right() + 1 + (trailingRoom - indicatorWidth) / 2, area.top(), indicatorWidth, area.height());
    bar->setVisible(own->maximum() > own->minimum());
    bar->raise();
}

void RowsScroller::styleIndicator()
{
    // A thin capsule with no track or arrows, in the text's colour, as the glass chips are drawn.
    const QColor text = ViewColors::primary(palette());
    // The radius is half the width, 3 of 6, which rounds the handle's ends fully.
    bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: %1px; margin: 0px; border: none; }"
                                      "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: 32px; }"
                                      "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %4; }"
                                      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }"
                                      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                           .arg(indicatorWidth)
                           .arg(rgba(ViewColors::withOpacity(text, 0.22)))
                           .arg(indicatorWidth / 2)
                           .arg(rgba(ViewColors::withOpacity(text, 0.42))));
}

void RowsScroller::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitRows();
}

void RowsScroller::moveEvent(QMoveEvent* event)
{
    QScrollArea::moveEvent(event);
    // The bar is normally a sibling, so it does not move along with the scroller.
    placeIndicator();
}

bool RowsScroller::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rowsList) {
        // A row grew or shrank, or the rows were replaced: the viewport may need another height.
        if (event->type() == QEvent::LayoutRequest) {
            // The filter runs before the list handles the event itself. updateGeometry asks the
            // layout above for a new viewport height, and fitRows adapts to the present one
            // meanwhile.
            updateGeometry();
            fitRows();
        }
    }
    // The base class must still see the event: QScrollArea filters its content widget too, to
    // update the scroll range when that is resized.
    return QScrollArea::eventFilter(watched, event);
}

void RowsScroller::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // The style sheet contains fixed colour values, so it has to be built again from the new
    // palette.
    if (event->type() == QEvent::PaletteChange)
        styleIndicator();
}

} // namespace lumenfly
