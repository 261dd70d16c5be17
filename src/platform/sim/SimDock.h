#pragma once

#include "platform/Accessibility.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumenfly {

class SimDesktop;

// The Dock as other applications see it: a running accessory process whose accessibility tree is
// one "AXList" of items, each with a subrole, a title and, when it shows a badge, a status label.
class SimDock {
public:
    static constexpr auto applicationItem = "AXApplicationDockItem";

    struct Item {
        QString title;
        std::optional<QString> statusLabel;
        QString subrole = QString::fromLatin1(applicationItem);
    };

    // Launches the Dock with no items.
    explicit SimDock(SimDesktop& desktop);
    SimDock(const SimDock&) = delete;
    SimDock& operator=(const SimDock&) = delete;

    std::int32_t pid() const { return dockPID; }
    AXElement listElement() const { return {dockPID, listNumber}; }

    // In the Dock's order. Every item is a new element, as after the Dock rebuilt its list.
    void setItems(const std::vector<Item>& items);
    void setStatusLabel(std::size_t index, std::optional<QString> label);
    AXElement itemElement(std::size_t index) const;

private:
    static constexpr std::uint64_t listNumber = 1;

    SimDesktop& desktop;
    std::int32_t dockPID = 0;
    std::vector<AXElement> items;
    std::uint64_t nextNumber = listNumber + 1;
};

} // namespace lumenfly
