#include "ui/WidgetQuickLookPanel.h"

#include "ui/QuickLookWindow.h"

namespace lumenfly {

WidgetQuickLookPanel::WidgetQuickLookPanel() = default;

WidgetQuickLookPanel::~WidgetQuickLookPanel() = default;

bool WidgetQuickLookPanel::exists() const
{
    return previewWindow != nullptr;
}

bool WidgetQuickLookPanel::isVisible() const
{
    return previewWindow && previewWindow->isVisible();
}

void WidgetQuickLookPanel::setItems(std::vector<QUrl> newItems)
{
    if (!previewWindow)
        previewWindow = std::make_unique<QuickLookWindow>();
    items = std::move(newItems);
    isCurrentShown = false;
}

void WidgetQuickLookPanel::reloadData()
{
    isCurrentShown = false;
}

void WidgetQuickLookPanel::setCurrentIndex(int index)
{
    if (index != current)
        isCurrentShown = false;
    current = index;
    showCurrent();
}

void WidgetQuickLookPanel::orderFront()
{
    if (!previewWindow)
        return;
    showCurrent();
    previewWindow->show();
    previewWindow->raise();
}

void WidgetQuickLookPanel::orderOut()
{
    if (previewWindow)
        previewWindow->hide();
}

void WidgetQuickLookPanel::showCurrent()
{
    if (isCurrentShown || !previewWindow || current < 0 || std::size_t(current) >= items.size())
        return;
    previewWindow->showFile(items[std::size_t(current)]);
    isCurrentShown = true;
}

} // namespace lumenfly
