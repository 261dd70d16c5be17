#pragma once

#include "model/FolderSort.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace lumenfly {

// The commands of a row's header menu beyond kind, size, tint and delete.
class RowMenuAction {
public:
    enum class Kind {
        chooseFolder,
        clearShelf,
        openPluginsFolder,
        getMorePlugins,
        writingPlugins,
        newPlugin,
        addPlugin,
        howPluginsWork,
        newWidget,
        addWidget,
        openWidgetsFolder,
        getWidgets,
        howWidgetsWork,
        addApp,
        // Carries a sort key and whether that key is the one in force; made with sortFolder().
        sortFolder,
    };

    // sortFolder made this way sorts by dateAdded, not selected.
    constexpr RowMenuAction(Kind kind) : actionKind(kind) {}
    static constexpr RowMenuAction sortFolder(FolderSort sort, bool selected) { return RowMenuAction(sort, selected); }

    constexpr Kind kind() const { return actionKind; }
    // Meaningful for sortFolder only.
    constexpr FolderSort sort() const { return sortKey; }
    constexpr bool selected() const { return isSelected; }

    constexpr bool operator==(const RowMenuAction& other) const
    {
        if (actionKind != other.actionKind)
            return false;
        return actionKind != Kind::sortFolder || (sortKey == other.sortKey && isSelected == other.isSelected);
    }

    // The case's ordinal, and for sortFolder the sort key's raw string and the flag.
    std::size_t hash() const
    {
        if (actionKind != Kind::sortFolder)
            return qHashMulti(0, static_cast<int>(actionKind));
        return qHashMulti(0, static_cast<int>(actionKind), rawValue(sortKey), isSelected);
    }

private:
    constexpr RowMenuAction(FolderSort sort, bool selected) : actionKind(Kind::sortFolder), sortKey(sort), isSelected(selected) {}

    Kind actionKind;
    FolderSort sortKey = FolderSort::dateAdded;
    bool isSelected = false;
};

} // namespace lumenfly

template <>
struct std::hash<lumenfly::RowMenuAction> {
    std::size_t operator()(const lumenfly::RowMenuAction& action) const { return action.hash(); }
};
