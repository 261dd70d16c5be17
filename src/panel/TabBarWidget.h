#pragma once

#include "model/Menu.h"
#include "panel/TabBarCells.h"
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

// What the top bar and the side strip share: the model, the press targets over it and the pill
// that glides to the active tab. A bar lays its cells out and paints them; nothing else.
class TabBarWidget : public QWidget {
public:
    ~TabBarWidget() override;

    // New tabs or a new active tab; the pill glides to it.
    void setTabs(std::vector<std::shared_ptr<PanelTab>> tabs, QUuid activeID);

    TabBarModel& model() { return *barModel; }
    const std::vector<TabBarButton*>& cells() const;
    TabBarButton* addButton() const;
    QWidget* pickerPopup() const;
    // Where the pill is drawn now and where it is heading.
    std::optional<QRectF> pillRect() const;
    std::optional<QRectF> pillDestination() const;

    // How a menu pops up at the pointer; tests may watch it.
    std::function<void(const Menu& menu)> popUpMenu;

protected:
    TabBarWidget(TabBarModel::Callbacks callbacks, TabBarCells::Options options, Localization localization,
        Executor& executor, PanelAlertPresenter& alerts, QWidget* parent);

    // The bar's first tabs, once it can lay them out: the end of its constructor.
    void showTabs(std::vector<std::shared_ptr<PanelTab>> tabs, QUuid activeID);
    // Places the cells and the add button, and moves the pill to the active cell.
    virtual void layoutCells(bool glide) = 0;
    void resizeEvent(QResizeEvent* event) override;

    std::unique_ptr<TabBarModel> barModel;
    TabBarCells* interaction = nullptr;
    std::unique_ptr<PillGlide> pill;

private:
    void modelChanged();

    QUuid shownActiveID;
};

} // namespace lumenfly
