/*
 * Joins model, pointer handling and pill into one widget: model changes arrive in modelChanged(),
 * which updates the cells, lays them out and repaints. The cells refer to the model by reference,
 * so they are created after it and deleted before it.
 */
#include "panel/TabBarWidget.h"

#include "ui/MenuPresenter.h"

#include <QCursor>

namespace lumenfly {

TabBarWidget::TabBarWidget(TabBarModel::Callbacks callbacks, TabBarCells::Options options, Localization localization,
    Executor& executor, PanelAlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
{
    popUpMenu = [](const Menu& menu) { MenuPresenter::popUp(menu, QCursor::pos()); };
    barModel = std::make_unique<TabBarModel>(std::move(callbacks), localization, executor);
    // Reads popUpMenu at each call, so a presenter assigned after construction is used too.
    options.popUpMenu = [this](const Menu& menu) {
        if (popUpMenu)
            popUpMenu(menu);
    };
    interaction = new TabBarCells(this, *barModel, alerts, std::move(localization), std::move(options));
    pill = std::make_unique<PillGlide>(this);
}

TabBarWidget::~TabBarWidget()
{
    // Cut off first, so nothing that happens during teardown reaches modelChanged().
    barModel->onChange = nullptr;
    // Before the model: the picker it holds reports its closing to the model.
    delete interaction;
}

void TabBarWidget::showTabs(std::vector<std::shared_ptr<PanelTab>> tabs, QUuid activeID)
{
    barModel->onChange = [this] { modelChanged(); };
    // Set before the tabs are handed over, so modelChanged() sees no change of selection and the
    // pill does not glide in.
    shownActiveID = activeID;
    barModel->setTabs(std::move(tabs), activeID);
}

void TabBarWidget::setTabs(std::vector<std::shared_ptr<PanelTab>> tabs, QUuid activeID)
{
    barModel->setTabs(std::move(tabs), activeID);
}

const std::vector<TabBarButton*>& TabBarWidget::cells() const
{
    return interaction->cells();
}

TabBarButton* TabBarWidget::addButton() const
{
    return interaction->addButton();
}

QWidget* TabBarWidget::pickerPopup() const
{
    return interaction->pickerPopup();
}

std::optional<QRectF> TabBarWidget::pillRect() const
{
    return pill->rect();
}

std::optional<QRectF> TabBarWidget::pillDestination() const
{
    return pill->destination();
}

void TabBarWidget::modelChanged()
{
    // Compared before shownActiveID is overwritten: only a new active tab asks for a glide, while
    // a rename or hover does not.
    const bool glide = barModel->activeID() != shownActiveID;
    shownActiveID = barModel->activeID();
    // Comes before the layout, which needs one cell per tab.
    interaction->sync();
    updateGeometry();
    layoutCells(glide);
    update();
}

void TabBarWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells(false);
}

} // namespace lumenfly
