/*
 * Stacks the tab's rows by hand and keeps them in step with the controller's drag, highlight and
 * slide. The controller owns those states; each of the `...Changed` methods reads its own and
 * updates the list. Drag, slide, resizing and new rows all end in placeRows, which sets the
 * geometries and then reports the cards' frames back to the controller. Outlines are painted by a
 * child widget that has to stay above the rows, so it is raised again whenever the stacking may
 * have changed.
 */
#include "panel/RowsList.h"

#include "model/TabRow.h"
#include "panel/OverlayController.h"
#include "rowviews/TabRowHeader.h"
#include "rowviews/TabRowView.h"
#include "rowviews/ViewColors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <map>

namespace lumenfly {

namespace {

constexpr qreal dropOutlineRadius = 14;
constexpr qreal highlightRadius = 18;
constexpr qreal draggedOpacity = 0.8;

} // namespace

// Above the rows and transparent to the pointer: the outlines only show.
class RowsList::Outlines : public QWidget {
public:
    explicit Outlines(RowsList* list) : QWidget(list), list(list) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = ViewColors::accent(palette());
        const auto& controller = list->controller;
        for (int index = 0; index < static_cast<int>(list->rowViews.size()); ++index) {
            // Taken from the row's actual geometry, so the outline follows the drag and the slide,
            // unlike the frames sent by reportFrames.
            const QRectF frame = list->rowViews[index]->geometry().marginsRemoved(list->rowInsets);
            if (controller.showsDropOutline(index)) {
                // Centred on the edge.
                painter.setPen(QPen(accent, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(frame, dropOutlineRadius, dropOutlineRadius);
            }
            const auto row = controller.row(index);
            if (list->highlightOpacity > 0 && row && row->id == list->highlightedRow) {
                // Inside the edge.
                painter.setOpacity(list->highlightOpacity);
                painter.setPen(QPen(accent, 2));
                painter.setBrush(Qt::NoBrush);
                // A pen of width 2 reaches 1 to each side of its path, so moving the path in by 1
                // puts the stroke's outer side on the card's edge. The radius shrinks by the same
                // 1, to 17, to keep the corners concentric.
                painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), highlightRadius - 1, highlightRadius - 1);
                // Otherwise the fade would carry over to the outlines of the rows after this one.
                painter.setOpacity(1);
            }
        }
    }

private:
    RowsList* list;
};

RowsList::RowsList(OverlayController& controller, int spacing, QMargins rowInsets, QWidget* coordinateSpace, QWidget* parent)
    : QWidget(parent), controller(controller), spacing(spacing), rowInsets(rowInsets), coordinateSpace(coordinateSpace)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outlines = new Outlines(this);
    fade = new QGraphicsOpacityEffect(this);
    // An effect renders offscreen; only a slide needs one.
    fade->setEnabled(false);
    setGraphicsEffect(fade);
    slide = new QVariantAnimation(this);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    highlightFade = new QVariantAnimation(this);
    connect(highlightFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlightOpacity = value.toReal();
        outlines->update();
    });
    // A list built between the two steps of a slide starts out hidden and shifted, ready for the
    // animated step.
    const auto& appearance = controller.rowsAppearance();
    offset = appearance.offset;
    setOpacity(appearance.opacity);
    // A rebuilt list keeps an outline that is still showing.
    if (const auto& highlight = controller.highlight(); highlight.rowID) {
        highlightedRow = *highlight.rowID;
        highlightOpacity = 1;
    }
}

RowsList::~RowsList() = default;

void RowsList::setRows(std::vector<TabRowView*> rows)
{
    for (TabRowView* old : rowViews) {
        // Hidden at once, because the old rows remain children of the list until their deferred
        // deletion.
        old->hide();
        // A row's own callback may have led here.
        old->deleteLater();
    }
    rowViews = std::move(rows);
    // The list becomes the rows' parent and with that their owner.
    for (TabRowView* row : rowViews) {
        row->setParent(this);
        row->header()->setCoordinateReference(coordinateSpace);
        row->show();
    }
    // Newly parented rows stack on top of their older siblings, so the outlines must come up
    // again.
    outlines->raise();
    updateGeometry();
    placeRows();
}

int RowsList::advance(int rowHeight) const
{
    // The gap is kept between cards, so the shadows of neighbours may overlap. With height 80,
    // insets of 10 above and below and spacing 8 the step is 68: the first card ends at 70 and the
    // next begins at 68 + 10 = 78.
    return rowHeight - rowInsets.top() - rowInsets.bottom() + spacing;
}

int RowsList::heightForWidth(int width) const
{
    int height = 0;
    for (const TabRowView* row : rowViews) {
        const int rowHeight = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        // The last row counts in full, with its lower inset and no spacing after it: two rows of
        // 80 with a step of 68 make 148. Without rows the loop never runs, so `back()` is not
        // reached and the height is 0.
        height += row == rowViews.back() ? rowHeight : advance(rowHeight);
    }
    return height;
}

QSize RowsList::sizeHint() const
{
    int width = 0;
    for (const TabRowView* row : rowViews)
        width = std::max(width, row->sizeHint().width());
    // The height is asked for at the current width if there is one, otherwise at the widest row's
    // hint.
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize RowsList::minimumSizeHint() const
{
    return {0, heightForWidth(width())};
}

void RowsList::placeRows()
{
    const auto dragged = controller.draggedRow();
    int y = 0;
    for (int index = 0; index < static_cast<int>(rowViews.size()); ++index) {
        TabRowView* row = rowViews[index];
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width()) : row->sizeHint().height();
        const bool isDragged = dragged == index;
        // The lift moves only the dragged row; `y` goes on without it, so the others keep their
        // places.
        const int lift = isDragged ? qRound(controller.dragTranslation()) : 0;
        row->setGeometry(qRound(offset), y + lift, width(), height);
        if (isDragged)
            row->raise();
        y += advance(height);
    }
    outlines->setGeometry(rect());
    // Has to follow the loop, where raising a dragged row puts it above the outlines.
    outlines->raise();
    outlines->update();
    // Comes last because it reads the heights just set.
    reportFrames();
}

void RowsList::reportFrames()
{
    // The pointer clears itself when the widget is destroyed, and then there is nothing to measure
    // against.
    if (!coordinateSpace)
        return;
    // Where the rows stand in the layout: the dragged row's lift and the slide are not counted.
    std::map<int, QRectF> frames;
    int y = 0;
    for (int index = 0; index < static_cast<int>(rowViews.size()); ++index) {
        const int height = rowViews[index]->geometry().height();
        // mapTo needs coordinateSpace to be an ancestor of the list. The mapping includes the
        // list's own position, which is why scrolling calls for a fresh report even though no row
        // moved within the list.
        const QPoint origin = mapTo(coordinateSpace, QPoint(0, y));
        frames[index] = QRectF(origin, QSizeF(width(), height)).marginsRemoved(QMarginsF(rowInsets));
        y += advance(height);
    }
    controller.setRowFrames(std::move(frames));
}

void RowsList::setOpacity(double value)
{
    opacity = value;
    fade->setOpacity(value);
    fade->setEnabled(value < 1);
}

void RowsList::dragChanged()
{
    const auto dragged = controller.draggedRow();
    for (int index = 0; index < static_cast<int>(rowViews.size()); ++index) {
        QWidget* row = rowViews[index];
        const bool isDragged = dragged == index;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
        // The effect doubles as the mark of a row already dimmed, so repeated calls during one
        // drag create it just once.
        if (isDragged && !effect) {
            effect = new QGraphicsOpacityEffect(row);
            effect->setOpacity(draggedOpacity);
            row->setGraphicsEffect(effect);
        } else if (!isDragged && effect) {
            // The widget owns its effect, and setting null deletes it.
            row->setGraphicsEffect(nullptr);
        }
    }
    // A row no longer dragged has no lift, so this also returns it to its slot.
    placeRows();
}

void RowsList::highlightChanged()
{
    const auto& highlight = controller.highlight();
    highlightFade->stop();
    if (highlight.rowID)
        highlightedRow = *highlight.rowID;
    // Starts from what is showing now, so a fade interrupted at 0.4 goes on from 0.4 without a
    // jump. When rowID is empty, highlightedRow keeps its old value and gives the outline a row to
    // fade out on.
    highlightFade->setStartValue(highlightOpacity);
    highlightFade->setEndValue(highlight.rowID ? 1.0 : 0.0);
    highlightFade->setDuration(static_cast<int>(highlight.fade.count() * 1000));
    highlightFade->setEasingCurve(highlight.rowID ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    if (highlight.fade.count() > 0) {
        highlightFade->start();
    } else {
        // Without a fade the animation never starts, so the final value is set and painted here.
        highlightOpacity = highlight.rowID ? 1 : 0;
        outlines->update();
    }
}

void RowsList::appearanceChanged()
{
    const auto& target = controller.rowsAppearance();
    slide->stop();
    if (!target.animation) {
        offset = target.offset;
        setOpacity(target.opacity);
        placeRows();
        return;
    }
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    slide->setDuration(static_cast<int>(target.animation->count() * 1000));
    // The slide begins wherever the rows are, even halfway through an earlier one.
    const double startOpacity = opacity;
    const qreal startOffset = offset;
    // The previous run's handler captured other start values; left connected, it would set opacity
    // and offset on each tick as well.
    disconnect(slide, &QVariantAnimation::valueChanged, this, nullptr);
    connect(slide, &QVariantAnimation::valueChanged, this, [this, startOpacity, startOffset](const QVariant& value) {
        const qreal progress = value.toReal();
        // The end is read anew on each tick. From opacity 0 and offset 24 to 1 and 0, an eased
        // progress of 0.5 gives opacity 0.5 and offset 12.
        const auto& end = controller.rowsAppearance();
        setOpacity(startOpacity + (end.opacity - startOpacity) * progress);
        offset = startOffset + (end.offset - startOffset) * progress;
        placeRows();
    });
    slide->start();
}

void RowsList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

bool RowsList::event(QEvent* event)
{
    // A row that grew or shrank asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeRows();
    }
    return QWidget::event(event);
}

} // namespace lumenfly
