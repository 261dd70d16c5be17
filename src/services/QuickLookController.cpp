#include "services/QuickLookController.h"

#include "platform/QuickLookPanel.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace lumenfly {

namespace {

QuickLookPanel* installedPanel = nullptr;

// Stands in when start-up installed no panel: nothing ever shows.
class AbsentQuickLookPanel final : public QuickLookPanel {
public:
    bool exists() const override { return false; }
    bool isVisible() const override { return false; }
    void setItems(std::vector<QUrl>) override {}
    void reloadData() override {}
    void setCurrentIndex(int) override {}
    void orderFront() override {}
    void orderOut() override {}
};

} // namespace

QuickLookController::QuickLookController(QuickLookPanel& panel) : panel(panel) {}

QuickLookController& QuickLookController::shared()
{
    static AbsentQuickLookPanel absent;
    Q_ASSERT(installedPanel);
    static QuickLookController controller(installedPanel ? *installedPanel : absent);
    return controller;
}

void QuickLookController::installSharedPanel(QuickLookPanel& panel)
{
    installedPanel = &panel;
}

void QuickLookController::toggle(const std::vector<QUrl>& urls, int index)
{
    if (isVisible()) {
        panel.orderOut();
        return;
    }
    if (urls.empty())
        return;
    show(urls, index);
    panel.orderFront();
}

void QuickLookController::update(const std::vector<QUrl>& urls, int index)
{
    if (!isVisible())
        return;
    if (urls.empty()) {
        panel.orderOut();
        return;
    }
    show(urls, index);
}

bool QuickLookController::isVisible() const
{
    return panel.exists() && panel.isVisible();
}

void QuickLookController::close()
{
    if (panel.exists())
        panel.orderOut();
}

void QuickLookController::show(const std::vector<QUrl>& urls, int index)
{
    const int last = int(std::min<std::size_t>(urls.size(), std::size_t(std::numeric_limits<int>::max()))) - 1;
    panel.setItems(urls);
    panel.reloadData();
    panel.setCurrentIndex(std::clamp(index, 0, last));
}

} // namespace lumenfly
