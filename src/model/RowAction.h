#pragma once

namespace lumenfly {

// The commands a provider offers for one item.
enum class RowAction {
    quitApp,
    closeWindow,
    removeFromList,
    openInFinder,
    togglePin,
    reloadWidget,
    editWidget,
    removeWidget,
    rename,
};

} // namespace lumenfly
