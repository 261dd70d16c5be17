#pragma once

#include "model/Menu.h"
#include "runtime/Localization.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace lumenfly {

class SymbolPickerPopup;

class PanelAlertPresenter;
class TabBarModel;

// A press target of a tab bar: one tab or the add button. The bar paints everything itself, so a
// pill can glide under the cells; these only take the pointer inside their shape, carry the
// identifier, help text and accessible name, and keep the window from moving on a press.
class TabBarButton final : public QAbstractButton {
public:
    explicit TabBarButton(QWidget* bar);

    std::function<QPainterPath(const QRectF& rect)> shape;
    std::function<void()> onDoubleClick;
    std::function<void()> onContextMenu;
    std::function<void()> onPointerEntered;
    std::function<void()> onPointerExited;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// What both bars do with the pointer, over their model: one press target per tab and the add
// button, the context menu, the rename alert and the symbol picker popup beside its cell. The bar
// lays the targets out and paints; call sync() after every change of the model.
class TabBarCells final : public QObject {
public:
    struct Options {
        // The side bar highlights the tab under the pointer; the top bar does not.
        bool tracksHover = false;
        std::function<QPainterPath(const QRectF& rect)> cellShape;
        std::function<QPainterPath(const QRectF& rect)> addShape;
        // The side of the cell the picker opens on; it flips when the screen ends there.
        Qt::Edge pickerEdge = Qt::RightEdge;
        std::function<void(const Menu& menu)> popUpMenu;
    };

    TabBarCells(QWidget* bar, TabBarModel& model, PanelAlertPresenter& alerts, Localization localization, Options options);
    ~TabBarCells() override;

    // In the order of the model's tabs.
    const std::vector<TabBarButton*>& cells() const { return cellButtons; }
    TabBarButton* addButton() const { return add; }
    // The window holding the symbol picker while one is open.
    QWidget* pickerPopup() const;

    void sync();

private:

    int indexOf(const TabBarButton* cell) const;
    TabBarButton* makeCell();
    void syncAlert();
    void syncPicker();
    void openPicker(int index);
    void closePicker();

    QWidget* bar;
    TabBarModel& model;
    PanelAlertPresenter& alerts;
    Localization localization;
    Options options;
    std::vector<TabBarButton*> cellButtons;
    std::vector<QUuid> cellIDs;
    TabBarButton* add = nullptr;
    bool isPresentingRename = false;
    QPointer<SymbolPickerPopup> popup;
    QUuid popupID;
};

// Moves the selection pill (and the side bar's edge marker with it) from the old active cell to
// the new one, easing out as a well-damped spring would.
class PillGlide {
public:
    static constexpr int durationMilliseconds = 280;

    explicit PillGlide(QWidget* view);

    // Glides when asked, on screen and coming from somewhere; else it jumps there.
    void moveTo(std::optional<QRectF> target, bool glide);
    std::optional<QRectF> rect() const { return current; }
    std::optional<QRectF> destination() const { return target; }
    bool isGliding() const { return animation.state() == QAbstractAnimation::Running; }

private:
    QWidget* view;
    QVariantAnimation animation;
    std::optional<QRectF> current;
    std::optional<QRectF> target;
};

// Shapes and strokes both bars draw with.
namespace TabBarPainting {

// Rounded by half its shorter side, so a narrow one stays round too.
QPainterPath capsule(const QRectF& rect);
// A symbol of `size` centred in `frame`.
void paintSymbol(QPainter& painter, const QString& name, qreal size, const QRectF& frame, const QColor& color);
// On one line: shrunk down to `minimumScale` of the font's size to fit, then cut at the tail.
void paintTitle(QPainter& painter, const QString& text, const QFont& font, const QRectF& frame, const QColor& color,
    qreal minimumScale, Qt::Alignment alignment);
// The title's width as drawn by paintTitle without shrinking or cutting.
qreal titleWidth(const QString& text, const QFont& font);
// Dimmed like a disabled control.
inline constexpr qreal disabledOpacity = 0.35;

} // namespace TabBarPainting

} // namespace lumenfly
