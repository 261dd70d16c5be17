#include "platform/sim/SimQuickLookPanel.h"

namespace lumenfly {

void SimQuickLookPanel::setItems(std::vector<QUrl> items)
{
    received.push_back(Call::setItems);
    isMade = true;
    shownItems = std::move(items);
}

void SimQuickLookPanel::reloadData()
{
    received.push_back(Call::reloadData);
}

void SimQuickLookPanel::setCurrentIndex(int newIndex)
{
    received.push_back(Call::setCurrentIndex);
    index = newIndex;
}

void SimQuickLookPanel::orderFront()
{
    received.push_back(Call::orderFront);
    isMade = true;
    isShown = true;
}

void SimQuickLookPanel::orderOut()
{
    received.push_back(Call::orderOut);
    isShown = false;
}

} // namespace lumenfly
