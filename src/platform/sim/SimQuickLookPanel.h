#pragma once

#include "platform/QuickLookPanel.h"

#include <vector>

namespace lumenfly {

// The panel's state and the calls that made it, in order.
class SimQuickLookPanel final : public QuickLookPanel {
public:
    enum class Call { setItems, reloadData, setCurrentIndex, orderFront, orderOut };

    bool exists() const override { return isMade; }
    bool isVisible() const override { return isShown; }
    void setItems(std::vector<QUrl> items) override;
    void reloadData() override;
    void setCurrentIndex(int index) override;
    void orderFront() override;
    void orderOut() override;

    const std::vector<QUrl>& items() const { return shownItems; }
    int currentIndex() const { return index; }
    const std::vector<Call>& calls() const { return received; }
    void clearCalls() { received.clear(); }

private:
    std::vector<QUrl> shownItems;
    std::vector<Call> received;
    int index = 0;
    bool isMade = false;
    bool isShown = false;
};

} // namespace lumenfly
