/*
 * Builds the Dock's accessibility tree by injecting values into the simulated window system. The
 * process is launched first, because its pid is part of every element; the application element
 * then points to the list, and the list to the items.
 */
#include "platform/sim/SimDock.h"

#include "platform/sim/SimDesktop.h"

namespace lumenfly {

SimDock::SimDock(SimDesktop& desktop) : desktop(desktop)
{
    SimDesktop::LaunchSpec spec;
    spec.bundleIdentifier = QStringLiteral("com.apple.dock");
    spec.localizedName = QStringLiteral("Dock");
    spec.activationPolicy = ActivationPolicy::accessory;
    dockPID = desktop.launchApp(spec);

    auto& windows = desktop.windows();
    windows.injectValue(windows.applicationElement(dockPID), QStringLiteral("AXChildren"),
        AXAttributeValue::elements({listElement()}));
    windows.injectValue(listElement(), QStringLiteral("AXRole"), "AXList");
    // Gives the list an empty set of children, rather than no value at all.
    setItems({});
}

void SimDock::setItems(const std::vector<Item>& newItems)
{
    auto& windows = desktop.windows();
    items.clear();
    for (const auto& item : newItems) {
        // Numbers are not reused: the list is 1, a first set of two items gets 2 and 3, and the
        // next set starts at 4. An element kept from before thus never stands for a new item.
        const AXElement element {dockPID, nextNumber++};
        items.push_back(element);
        windows.injectValue(element, QStringLiteral("AXRole"), "AXDockItem");
        windows.injectValue(element, QStringLiteral("AXSubrole"), PValue(item.subrole));
        windows.injectValue(element, QStringLiteral("AXTitle"), PValue(item.title));
        // Comes after the push, since the label is set through the item's index.
        setStatusLabel(items.size() - 1, item.statusLabel);
    }
    windows.injectValue(listElement(), QStringLiteral("AXChildren"), AXAttributeValue::elements(items));
}

void SimDock::setStatusLabel(std::size_t index, std::optional<QString> label)
{
    // An injection cannot be taken back one by one; a null value reads as no value all the same.
    desktop.windows().injectValue(itemElement(index), QStringLiteral("AXStatusLabel"),
        label ? AXAttributeValue(PValue(*label)) : AXAttributeValue());
}

AXElement SimDock::itemElement(std::size_t index) const
{
    Q_ASSERT(index < items.size());
    return items.at(index);
}

} // namespace lumenfly
