/*
 * Wraps a tab symbol picker in a popup window and places it in global coordinates next to an
 * anchor widget. A close by the user and a close by the owner both end in hideEvent(), and whether
 * onHidden is still set there decides if the owner is told.
 */
#include "panel/SymbolPickerPopup.h"

#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenfly {

namespace {

constexpr int gap = 6;

} // namespace

SymbolPickerPopup::SymbolPickerPopup(QWidget* parent, std::optional<QString> selected, TabSymbolPicker::OnPick onPick, Localization localization)
    : QWidget(parent, Qt::Popup)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TabSymbolPicker(std::move(selected), std::move(onPick), std::move(localization), this));
}

void SymbolPickerPopup::showBeside(const QWidget& anchorWidget, Qt::Edge edge)
{
    // The placement below reads width() and height(), so the popup must have its final size before
    // it is shown.
    adjustSize();
    const QRect anchor(anchorWidget.mapToGlobal(QPoint(0, 0)), anchorWidget.size());
    const QScreen* screen = anchorWidget.screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QPoint origin;
    if (edge == Qt::BottomEdge) {
        // QRect::bottom() is the last row inside the rectangle, hence the 1: an anchor at y 100
        // with height 30 has bottom 129, so the popup starts at 136 with 6 free rows between.
        origin = QPoint(anchor.center().x() - width() / 2, anchor.bottom() + 1 + gap);
        if (available.isValid() && origin.y() + height() > available.bottom())
            origin.setY(anchor.top() - gap - height());
    } else {
        origin = QPoint(anchor.right() + 1 + gap, anchor.center().y() - height() / 2);
        if (available.isValid() && origin.x() + width() > available.right())
            origin.setX(anchor.left() - gap - width());
    }
    if (available.isValid()) {
        // The inner max keeps the upper bound from falling below the lower one when the popup is
        // wider than the screen, which std::clamp does not allow; the left edge then wins.
        origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - width())));
        origin.setY(std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() - height())));
    }
    move(origin);
    show();
}

void SymbolPickerPopup::dismiss()
{
    // Cleared first, because hide() runs hideEvent(), which would call it.
    onHidden = nullptr;
    hide();
    // The pick that closes it runs inside its own button.
    deleteLater();
}

void SymbolPickerPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (const auto run = std::exchange(onHidden, nullptr))
        run();
}

} // namespace lumenfly
