/*
 * Builds the line above a row's tiles and turns clicks, drags and the delete question into calls
 * of the callbacks held in the current fields. apply() carries those fields into the widgets; it
 * runs from the constructor, from setFields() and after a palette change. The chip opens the row
 * menu, and both that menu's delete entry and the delete button lead to confirmDelete(). The
 * handle measures a drag itself and passes it to reorderChanged() and reorderEnded(). Callbacks
 * are copied before they run, because running one may replace the fields or destroy the header.
 */
#include "rowviews/TabRowHeader.h"

#include "rowviews/GlassStyles.h"
#include "rowviews/RowMenu.h"
#include "rowviews/ViewColors.h"
#include "rowviews/ViewMetrics.h"
#include "ui/MenuPresenter.h"
#include "ui/Symbols.h"
#include "ui/WindowDragBlocker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace lumenfly {

namespace {

// Symbol sizes of the caption and body text they stand in for.
constexpr qreal captionSymbolSize = 10;
constexpr qreal bodySymbolSize = 13;

// Without a focus policy a click leaves keyboard focus where it was, as it does on the chip and
// the handle.
QToolButton* makeBorderlessButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

// The row's name and a chevron in a glass capsule; only the capsule takes clicks.
class TabRowHeader::TitleChip final : public QAbstractButton {
public:
    explicit TitleChip(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        new WindowDragBlocker(this);
    }

    // The size policy is fixed, so the layout takes sizeHint() as it is; updateGeometry() makes it
    // ask again after the font and the paddings have changed.
    void setChrome(qreal scale)
    {
        chrome = scale;
        QFont font = QApplication::font();
        font.setPixelSize(ViewMetrics::scaled(11, chrome));
        font.setWeight(QFont::DemiBold);
        setFont(font);
        updateGeometry();
        update();
    }

    // With measures of 4, 8, 10 and 3, a name 40.3 wide and 13 high gives 41 + 4 + 8 = 53 for the
    // label, then 53 + 20 = 73 by 13 + 6 = 19 with the padding.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        const int chevron = ViewMetrics::scaled(8, chrome);
        const qreal labelWidth = std::ceil(metrics.horizontalAdvance(text())) + ViewMetrics::scaled(4, chrome) + chevron;
        const qreal labelHeight = std::max<qreal>(std::ceil(metrics.height()), chevron);
        return QSize(int(labelWidth) + 2 * ViewMetrics::scaled(10, chrome), int(labelHeight) + 2 * ViewMetrics::scaled(3, chrome));
    }

    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // QAbstractButton asks this before it takes a press, so the corners of the widget outside the
    // capsule do not open the menu.
    bool hitButton(const QPoint& position) const override { return GlassStyles::capsuleShape(QRectF(rect())).contains(position); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(rect());
        const QColor primary = ViewColors::primary(palette());
        // The colour is captured by value. The outline is inset by 0.5, half its width of 1, so
        // that the whole stroke falls inside the area and is not cut at the widget's edge.
        const GlassStyles::GlassChip chip {[primary](QPainter& target, const QRectF& area) {
            target.fillPath(GlassStyles::capsuleShape(area), ViewColors::withOpacity(primary, 0.08));
            target.strokePath(GlassStyles::capsuleShape(area.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(ViewColors::withOpacity(primary, 0.1), 1));
        }};
        chip.paintBackground(painter, frame);

        const QColor secondary = ViewColors::secondary(palette());
        const QFontMetricsF metrics(font());
        const int chevron = ViewMetrics::scaled(8, chrome);
        // The same rounding and the same paddings as in sizeHint(); change them together, or the
        // name is cut off or the chevron leaves its place.
        const qreal textWidth = std::ceil(metrics.horizontalAdvance(text()));
        const qreal left = ViewMetrics::scaled(10, chrome);
        painter.setFont(font());
        painter.setPen(secondary);
        painter.drawText(QRectF(left, 0, textWidth, frame.height()), Qt::AlignLeft | Qt::AlignVCenter, text());

        const QPixmap symbol = Symbols::pixmap(QStringLiteral("chevron.down"), chevron, secondary, devicePixelRatioF());
        if (symbol.isNull())
            return;
        // Set after the name is drawn, so the chevron alone is fainter.
        painter.setOpacity(0.6);
        const QPointF symbolOrigin(left + textWidth + ViewMetrics::scaled(4, chrome), (frame.height() - chevron) / 2);
        painter.drawPixmap(QRectF(symbolOrigin, QSizeF(chevron, chevron)), symbol, QRectF(symbol.rect()));
    }

private:
    qreal chrome = 1.0;
};

// Reports a drag only once it is a real one, in global terms, so the row may move under the
// pointer while it follows it.
class TabRowHeader::DragHandle final : public QWidget {
public:
    explicit DragHandle(TabRowHeader* header) : QWidget(header), header(header)
    {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        new WindowDragBlocker(this);
    }

    void setChrome(qreal scale)
    {
        chrome = scale;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // The symbol keeps its size at every scale and the padding around it grows: with a padding
        // of 6 the side is 10 + 12 = 22. paintEvent() uses the same inset to keep it centred.
        const int side = int(captionSymbolSize) + 2 * ViewMetrics::scaled(6, chrome);
        return QSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap symbol = Symbols::pixmap(QStringLiteral("line.3.horizontal"), captionSymbolSize,
            ViewColors::tertiary(palette()), devicePixelRatioF());
        if (symbol.isNull())
            return;
        QPainter painter(this);
        const qreal inset = ViewMetrics::scaled(6, chrome);
        painter.drawPixmap(QRectF(inset, inset, captionSymbolSize, captionSymbolSize), symbol, QRectF(symbol.rect()));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // A position local to the handle would shift whenever the row moves, and the distance
        // would then feed back into itself.
        pressLocation = event->globalPosition();
        isPressed = true;
        isDragging = false;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!isPressed)
            return;
        const QPointF translation = event->globalPosition() - pressLocation;
        if (!isDragging) {
            // A move of (2, 2) is about 2.83 long and stays silent, while (0, 3) starts the drag.
            // Once started the distance is no longer tested, so coming back near the press is
            // still reported.
            if (std::hypot(translation.x(), translation.y()) < reorderMinimumDistance)
                return;
            isDragging = true;
        }
        // Last: the callback may rebuild the rows, this handle with them.
        header->reorderChanged(event->globalPosition(), translation.y());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !isPressed)
            return;
        // The state is cleared before the callback, which may delete this handle. A press that
        // never became a drag ends without a report.
        const bool wasDragging = isDragging;
        isPressed = false;
        isDragging = false;
        if (wasDragging)
            header->reorderEnded();
    }

private:
    // Also the parent widget, so it outlives the handle.
    TabRowHeader* header;
    qreal chrome = 1.0;
    QPointF pressLocation;
    bool isPressed = false;
    bool isDragging = false;
};

// Creates the four controls once, from left to right; later changes go through apply(), which
// needs all of them to exist and is therefore called last.
TabRowHeader::TabRowHeader(Fields fields, Localization localization, QWidget* parent)
    : QWidget(parent)
    , current(std::move(fields))
    , localization(std::move(localization))
{
    layout = new QHBoxLayout(this);

    titleChip = new TitleChip(this);
    connect(titleChip, &QAbstractButton::clicked, this, [this] { showRowMenu(); });
    layout->addWidget(titleChip, 0, Qt::AlignVCenter);

    layout->addStretch(1);

    addButton = makeBorderlessButton(this);
    addButton->setIconSize(QSize(int(captionSymbolSize), int(captionSymbolSize)));
    connect(addButton, &QToolButton::clicked, this, [this] {
        // Read at the click, so fields set later count. The local copy keeps the function alive if
        // the call replaces the fields or deletes this header.
        const auto run = current.onAdd;
        if (run)
            run();
    });
    layout->addWidget(addButton, 0, Qt::AlignVCenter);

    dragHandle = new DragHandle(this);
    layout->addWidget(dragHandle, 0, Qt::AlignVCenter);

    deleteButton = makeBorderlessButton(this);
    deleteButton->setIconSize(QSize(int(bodySymbolSize), int(bodySymbolSize)));
    connect(deleteButton, &QToolButton::clicked, this, [this] { confirmDelete(); });
    layout->addWidget(deleteButton, 0, Qt::AlignVCenter);

    apply();
}

// An open question is a child of the header and would otherwise be deleted by QWidget's
// destructor, after the members its handler uses are gone.
TabRowHeader::~TabRowHeader()
{
    // The question must not report back into a header half torn down.
    if (confirmation) {
        confirmation->disconnect(this);
        delete confirmation.data();
    }
}

// A delete question left open picks up the new onDelete, since the callback is read when the
// answer comes.
void TabRowHeader::setFields(Fields fields)
{
    current = std::move(fields);
    apply();
}

void TabRowHeader::setCoordinateReference(QWidget* widget)
{
    reference = widget;
}

QWidget* TabRowHeader::coordinateReference() const
{
    // The reference is held weakly, so a deleted widget falls back to the window just as null
    // does.
    return reference ? reference.data() : window();
}

void TabRowHeader::apply()
{
    const qreal s = current.chrome;
    // Gives the chip and the handle object names such as "row.2.title" and "row.2.handle", which
    // follow the row's index when the fields change.
    const QString row = QStringLiteral("row.") + QString::number(current.rowIndex);
    const QString name = RowMenu::rowName(current.nameOverride, current.displayNameKey, localization);

    titleChip->setObjectName(row + QStringLiteral(".title"));
    titleChip->setText(name);
    titleChip->setAccessibleName(name);
    titleChip->setChrome(s);

    const QString addText = localization.localizedString(QStringLiteral("customItems.add"));
    addButton->setIcon(Symbols::icon(QStringLiteral("plus")));
    addButton->setToolTip(addText);
    addButton->setAccessibleName(addText);
    // A hidden button takes no room in the layout, so the handle and the delete button stay at the
    // right edge.
    addButton->setVisible(bool(current.onAdd));

    const QString reorderText = localization.localizedString(QStringLiteral("reorderTabRow"));
    dragHandle->setObjectName(row + QStringLiteral(".handle"));
    dragHandle->setToolTip(reorderText);
    dragHandle->setAccessibleName(reorderText);
    dragHandle->setChrome(s);

    const QString removeText = localization.localizedString(QStringLiteral("removeTabRow"));
    deleteButton->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill"), ViewColors::secondary(palette())));
    deleteButton->setToolTip(removeText);
    deleteButton->setAccessibleName(removeText);

    layout->setContentsMargins(ViewMetrics::scaled(12, s), ViewMetrics::scaled(6, s), ViewMetrics::scaled(12, s), 0);
}

void TabRowHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The delete symbol is drawn in the palette's secondary colour.
    if (event->type() == QEvent::PaletteChange)
        apply();
}

QMenu* TabRowHeader::showRowMenu()
{
    // Each entry runs a copy of today's callback: the header may be gone by the time one is chosen.
    RowMenu::Choices choices;
    choices.currentType = current.currentType;
    choices.tileSize = current.tileSize;
    choices.tint = current.tint;
    choices.rowMenuActions = current.rowMenuActions;
    choices.onChangeType = [run = current.onChangeType](TabRowType type) {
        if (run)
            run(type);
    };
    choices.onChangeTileSize = [run = current.onChangeTileSize](TileSize size) {
        if (run)
            run(size);
    };
    choices.onChangeTint = [run = current.onChangeTint](RowTint tint) {
        if (run)
            run(tint);
    };
    // Passed on without a wrapper: an empty callback has to stay empty for the menu to leave the
    // entry out, and a lambda around it would never be empty.
    choices.onApplyTintToAll = current.onApplyTintToAll;
    choices.onRowMenuAction = [run = current.onRowMenuAction](const RowMenuAction& action) {
        if (run)
            run(action);
    };
    // Unlike the other entries this one needs the header itself, to ask first, so it holds a weak
    // pointer and does nothing once the header is gone.
    choices.onDeleteRequested = [header = QPointer<TabRowHeader>(this)] {
        if (header)
            header->confirmDelete();
    };
    const Menu menu = RowMenu::make(choices, localization);
    return MenuPresenter::showFromAnchor(menu, titleChip);
}

// One question at a time: asking again while it is open brings the existing box forward instead of
// stacking a second one.
void TabRowHeader::confirmDelete()
{
    if (confirmation) {
        confirmation->raise();
        confirmation->activateWindow();
        return;
    }
    isConfirming = true;

    auto* box = new QMessageBox(this);
    const QString question = localization.localizedString(QStringLiteral("tabRow.delete.confirm"));
    box->setWindowTitle(question);
    box->setText(question);
    QPushButton* remove = box->addButton(localization.localizedString(QStringLiteral("tabRow.menu.delete")), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(localization.localizedString(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    // Return and Escape both land on cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    confirmation = box;

    // Runs for every way the box closes. Having the header as context object ends the connection
    // with the header.
    connect(box, &QDialog::finished, this, [this, box, remove] {
        const bool isConfirmed = box->clickedButton() == remove;
        // The state is reset before onDelete runs, because no member may be touched after that
        // call.
        isConfirming = false;
        confirmation = nullptr;
        // Deleting the row deletes this header; the box is still inside its own signal then.
        box->setParent(nullptr);
        box->deleteLater();
        if (!isConfirmed)
            return;
        const auto run = current.onDelete;
        if (run)
            run();
    });
    // Shows the box and returns at once; the answer arrives through the handler above.
    box->open();
}

void TabRowHeader::reorderChanged(QPointF globalLocation, qreal translationY)
{
    // Only the location is mapped. The vertical distance stays as measured on the screen, so it
    // does not depend on the reference.
    const QPointF location = coordinateReference()->mapFromGlobal(globalLocation);
    const auto run = current.onReorderChanged;
    if (run)
        run(location, translationY);
}

void TabRowHeader::reorderEnded()
{
    const auto run = current.onReorderEnded;
    if (run)
        run();
}

} // namespace lumenfly
