#pragma once

#include "model/Menu.h"
#include "panel/TabBarModel.h"
#include "runtime/Localization.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class Executor;
class PanelAlertPresenter;
class PanelTab;
class PillGlide;
class TabBarButton;
class TabBarCells;

// The tabs as a vertical strip along the panel's left or right edge: symbol over title per tab,
// a pill under the active one with an accent marker at the panel edge, and a dashed add button.
// It does not scale with the panel's size. Its sister, the top bar, behaves the same.
class PanelSideTabBar final : public QWidget {
public:
    struct Inputs {
        std::vector<std::shared_ptr<PanelTab>> tabs;
        QUuid activeID;
        std::function<void(QUuid)> onSelect;
        std::function<void()> onAdd;
        std::function<void(QUuid, QString)> onRename;
        std::function<void(QUuid)> onDelete;
        std::function<void(QUuid, std::optional<QString>)> onSetSymbol;
        // The floating panel style: the strip hugs its tabs as a card of its own.
        bool isFloating = false;
        // The panel edge the strip stands at: Qt::LeftEdge or Qt::RightEdge.
        Qt::Edge edge = Qt::LeftEdge;
    };

    static constexpr int stripWidth = 72;
    static constexpr int cellWidth = 56;
    static constexpr int addSide = 32;

    PanelSideTabBar(Inputs inputs, Localization localization, Executor& executor, PanelAlertPresenter& alerts,
        QWidget* parent = nullptr);
    ~PanelSideTabBar() override;

    // New tabs or a new active tab; the pill glides to it.
    void setTabs(std::vector<std::shared_ptr<PanelTab>> tabs, QUuid activeID);

    TabBarModel& model() { return *barModel; }
    const std::vector<TabBarButton*>& cells() const;
    TabBarButton* addButton() const;
    QWidget* pickerPopup() const;
    // Where the pill is drawn now and where it is heading.
    std::optional<QRectF> pillRect() const;
    std::optional<QRectF> pillDestination() const;

    // A floating strip is a card whose shadow falls around it: the widget is larger than the
    // strip by these margins then, nothing otherwise.
    QMargins shadowMargins() const;
    QRect stripRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How a menu pops up at the pointer; tests may watch it.
    std::function<void(const Menu& menu)> popUpMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int cellHeight() const;
    int naturalHeight() const;
    void modelChanged();
    void layoutCells(bool glide);

    Inputs inputs;
    std::unique_ptr<TabBarModel> barModel;
    TabBarCells* interaction = nullptr;
    std::unique_ptr<PillGlide> pill;
    QUuid shownActiveID;
};

} // namespace lumenfly
