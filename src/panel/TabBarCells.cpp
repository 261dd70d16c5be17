/*
 * Turns pointer input on a tab bar into calls on its TabBarModel, and brings buttons, rename alert
 * and symbol picker back in line with the model in sync(). Input changes the model, the model's
 * change leads the bar to call sync(), and sync() may change the model again, so the state that
 * guards the alert and the picker is updated before any call that can re-enter. Cells belong to
 * positions, not to tabs, which is why handlers look up their index when they run. The pill
 * animation and the painting helpers at the end hold no tab state.
 */
#include "panel/TabBarCells.h"

#include "panel/SymbolPickerPopup.h"

#include "model/PanelTab.h"
#include "panel/PanelAlert.h"
#include "panel/TabBarModel.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/TabSymbolPicker.h"
#include "ui/Symbols.h"
#include "ui/WindowDragBlocker.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumenfly {

namespace {

// Between a cell and the picker beside it.

} // namespace

TabBarButton::TabBarButton(QWidget* bar) : QAbstractButton(bar)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    new WindowDragBlocker(this);
}

void TabBarButton::paintEvent(QPaintEvent*) {}

bool TabBarButton::hitButton(const QPoint& position) const
{
    if (!shape)
        return rect().contains(position);
    // Tests the centre of the pixel rather than its top left corner, so that pixels on opposite
    // edges of a rounded shape are treated alike.
    return shape(QRectF(rect())).contains(QPointF(position) + QPointF(0.5, 0.5));
}

void TabBarButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair has already selected the tab; this one only renames.
    if (event->button() != Qt::LeftButton || !hitButton(event->position().toPoint()) || !onDoubleClick) {
        event->ignore();
        return;
    }
    event->accept();
    // Runs a copy, so the callable stays alive even if the handler replaces onDoubleClick or
    // destroys this button.
    const auto run = onDoubleClick;
    run();
}

void TabBarButton::contextMenuEvent(QContextMenuEvent* event)
{
    if (!onContextMenu || !hitButton(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    const auto run = onContextMenu;
    run();
}

void TabBarButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (const auto run = onPointerEntered)
        run();
}

void TabBarButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (const auto run = onPointerExited)
        run();
}

TabBarCells::TabBarCells(QWidget* bar, TabBarModel& model, PanelAlertPresenter& alerts, Localization localization, Options options)
    : QObject(bar)
    , bar(bar)
    , model(model)
    , alerts(alerts)
    , localization(std::move(localization))
    , options(std::move(options))
{
    add = new TabBarButton(bar);
    // Read through this->, since the parameter of the same name has already been moved from.
    add->shape = this->options.addShape;
    const QString addText = this->localization.localizedString(QStringLiteral("panelTab.add"));
    add->setToolTip(addText);
    add->setAccessibleName(addText);
    connect(add, &QAbstractButton::clicked, this, [this] { this->model.add(); });
}

TabBarCells::~TabBarCells()
{
    // The popup is a child of the bar, not of this object, so it has to be deleted here. Its
    // callback goes first so that nothing is reported to the model during teardown.
    if (popup) {
        popup->onHidden = nullptr;
        delete popup.data();
    }
}

QWidget* TabBarCells::pickerPopup() const
{
    return popup.data();
}

int TabBarCells::indexOf(const TabBarButton* cell) const
{
    const auto found = std::find(cellButtons.begin(), cellButtons.end(), cell);
    return found == cellButtons.end() ? -1 : int(found - cellButtons.begin());
}

TabBarButton* TabBarCells::makeCell()
{
    auto* cell = new TabBarButton(bar);
    cell->shape = options.cellShape;
    // Looked up at the event: cells stay while the tabs under them change.
    connect(cell, &QAbstractButton::clicked, this, [this, cell] { model.select(indexOf(cell)); });
    cell->onDoubleClick = [this, cell] {
        // A cell already dropped from the list has index -1, for which idAt() returns nothing, so
        // a late event does no harm to another tab.
        if (const auto id = model.idAt(indexOf(cell)))
            model.beginRename(*id);
    };
    cell->onContextMenu = [this, cell] {
        const Menu menu = model.contextMenu(indexOf(cell));
        if (!menu.items.empty() && options.popUpMenu)
            options.popUpMenu(menu);
    };
    if (options.tracksHover) {
        cell->onPointerEntered = [this, cell] {
            if (const auto id = model.idAt(indexOf(cell)))
                model.pointerEntered(*id);
        };
        cell->onPointerExited = [this, cell] {
            // The id the cell showed when the pointer was in it.
            const int index = indexOf(cell);
            if (index >= 0 && std::size_t(index) < cellIDs.size())
                model.pointerExited(cellIDs[std::size_t(index)]);
        };
    }
    cell->show();
    return cell;
}

void TabBarCells::sync()
{
    // Cells are added and removed only at the end and then relabelled. When the first of three
    // tabs goes, the third button is dropped and the other two take over the names and ids of the
    // remaining tabs.
    const int count = model.count();
    while (int(cellButtons.size()) < count)
        cellButtons.push_back(makeCell());
    while (int(cellButtons.size()) > count) {
        // It may be the one whose click is being handled.
        TabBarButton* gone = cellButtons.back();
        cellButtons.pop_back();
        // deleteLater() waits for the event loop, so the button is hidden now to stop it from
        // taking the pointer until then.
        gone->hide();
        gone->deleteLater();
    }
    cellIDs.assign(std::size_t(count), QUuid());
    for (int index = 0; index < count; ++index) {
        TabBarButton* cell = cellButtons[std::size_t(index)];
        // A null entry in the model's list gets a null id, which keeps cellIDs the same length as
        // cellButtons.
        cellIDs[std::size_t(index)] = model.idAt(index).value_or(QUuid());
        cell->setObjectName(TabBarModel::objectName(index));
        cell->setAccessibleName(model.title(index));
        cell->setToolTip(model.helpText(index));
    }
    add->setEnabled(model.isAddEnabled());
    syncAlert();
    syncPicker();
}

void TabBarCells::syncAlert()
{
    if (!model.renamingID() || isPresentingRename)
        return;
    // Set before present(), so a sync() that runs while the alert is up, or from inside that call,
    // does not present a second one.
    isPresentingRename = true;
    alerts.present(model.renameAlert(), [cells = QPointer<TabBarCells>(this)](const PanelAlertAnswer& answer) {
        if (!cells)
            return;
        // Cleared before the answer goes to the model, whose change notification can run sync()
        // again; a rename started from there must be able to show its alert.
        cells->isPresentingRename = false;
        cells->model.answerRename(answer);
    });
}

void TabBarCells::syncPicker()
{
    const std::optional<QUuid> picking = model.pickingSymbolFor();
    const int index = picking ? model.indexOf(*picking) : -1;
    // A click outside also ends up here: the popup hides, onHidden clears the model's pick, the
    // resulting sync() finds a popup without a pick, and closePicker() schedules the hidden window
    // for deletion.
    if (popup && (!picking || *picking != popupID || index < 0)) {
        // Copied because closePicker() resets popupID.
        const QUuid closed = popupID;
        closePicker();
        // Its tab is gone: nothing is left to pick for.
        if (picking == closed)
            model.symbolPickerClosed(closed);
        return;
    }
    if (!popup && index >= 0)
        openPicker(index);
}

void TabBarCells::openPicker(int index)
{
    if (index < 0 || std::size_t(index) >= cellButtons.size())
        return;
    const std::shared_ptr<PanelTab> tab = model.tabs()[std::size_t(index)];
    if (!tab)
        return;
    const QUuid id = tab->id;
    TabBarModel* pickerModel = &model;
    // Remembers which tab the popup was opened for, so that syncPicker() can tell when the model's
    // pick no longer matches it.
    popupID = id;
    popup = new SymbolPickerPopup(bar, tab->symbol.get(),
        [pickerModel](const std::optional<QString>& symbol) { pickerModel->pickSymbol(symbol); }, localization);
    // Keeps the id by value, so the model can ignore the report if its pick has moved to another
    // tab by then.
    popup->onHidden = [cells = QPointer<TabBarCells>(this), id] {
        if (cells)
            cells->model.symbolPickerClosed(id);
    };
    popup->showBeside(*cellButtons[std::size_t(index)], options.pickerEdge);
}

void TabBarCells::closePicker()
{
    // Both members are cleared before the popup is dismissed, so a sync() entered while it hides
    // sees no open picker.
    SymbolPickerPopup* closing = popup;
    popup = nullptr;
    popupID = QUuid();
    if (closing)
        closing->dismiss();
}

PillGlide::PillGlide(QWidget* view) : view(view)
{
    animation.setDuration(durationMilliseconds);
    animation.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&animation, &QVariantAnimation::valueChanged, view, [this](const QVariant& value) {
        current = value.toRectF();
        this->view->update();
    });
}

void PillGlide::moveTo(std::optional<QRectF> destination, bool glide)
{
    // Layout may pass the same rectangle again and again. If the pill is already there or on its
    // way, nothing is restarted or repainted; two empty targets also end here.
    if (destination == target && (isGliding() || current == target))
        return;
    target = destination;
    // No destination means no pill: it disappears at once, and the next moveTo() has no start
    // point and therefore jumps.
    if (!target) {
        animation.stop();
        current.reset();
        view->update();
        return;
    }
    if (isGliding() && !glide) {
        // Laid out anew mid-glide: it keeps going, to the cell's new place.
        animation.setEndValue(*target);
        return;
    }
    // Starts from where the pill is drawn, not from its previous target. If it is at x 60 on its
    // way from 0 to 100 and is sent to 200, it glides from 60 to 200 over a full new duration,
    // without a jump.
    if (glide && current && *current != *target && view->isVisible()) {
        animation.stop();
        animation.setStartValue(*current);
        animation.setEndValue(*target);
        animation.start();
        return;
    }
    // Stopped before current is set, or a running animation would overwrite the new position at
    // its next step.
    animation.stop();
    current = target;
    view->update();
}

namespace TabBarPainting {

QPainterPath capsule(const QRectF& rect)
{
    return GlassStyles::roundedShape(rect, std::min(rect.width(), rect.height()) / 2);
}

void paintSymbol(QPainter& painter, const QString& name, qreal size, const QRectF& frame, const QColor& color)
{
    // The pixmap is requested for the device's pixel ratio and then drawn into a rectangle in
    // logical units, so it stays sharp on dense screens without growing.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap glyph = Symbols::pixmap(name, size, color, ratio);
    if (glyph.isNull())
        return;
    const QRectF target(frame.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
    painter.drawPixmap(target, glyph, QRectF(glyph.rect()));
}

qreal titleWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

void paintTitle(QPainter& painter, const QString& text, const QFont& font, const QRectF& frame, const QColor& color,
    qreal minimumScale, Qt::Alignment alignment)
{
    QFont shown = font;
    const qreal natural = titleWidth(text, font);
    // With a natural width of 120, a frame of 90 and a minimum scale of 0.8, the needed 0.75 is
    // raised to 0.8, and a 13 pixel font becomes floor(10.4) = 10 pixels. The font must be sized
    // in pixels: pixelSize() is -1 for one sized in points, which would end as 1 pixel here.
    if (natural > frame.width() && minimumScale < 1 && natural > 0) {
        const qreal scale = std::max(minimumScale, frame.width() / natural);
        shown.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    }
    // Measured with the shrunken font, so text is cut only if it is still too wide after scaling.
    const QString fitted = QFontMetricsF(shown).elidedText(text, Qt::ElideRight, frame.width());
    painter.save();
    painter.setFont(shown);
    painter.setPen(color);
    painter.drawText(frame, int(alignment | Qt::TextSingleLine), fitted);
    painter.restore();
}

} // namespace TabBarPainting

} // namespace lumenfly
