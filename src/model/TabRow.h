#pragma once

#include "model/CustomItemData.h"
#include "model/FolderSort.h"
#include "model/RowTint.h"
#include "model/TabRowType.h"
#include "model/TileSize.h"
#include "runtime/Observable.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace lumenfly {

// One row of a tab, shared by the store, the provider serving it and the views. Each field tells
// its own observers, and only when it really changes. Main thread only.
class TabRow {
public:
    explicit TabRow(TabRowType type, QUuid id = QUuid::createUuid());
    TabRow(const TabRow&) = delete;
    TabRow& operator=(const TabRow&) = delete;

    const QUuid id;
    Observable<TabRowType> type;
    // The row's own title; empty shows the kind's localized title.
    Observable<QString> name;
    Observable<TileSize> tileSize {TileSize::medium};
    Observable<RowTint> tint {RowTint::none};
    // The folder a folder, plugins or widgets row works on.
    Observable<std::optional<QString>> folderPath;
    Observable<FolderSort> folderSort {FolderSort::dateAdded};
    // The entries of a customItems or shelf row and the applications of a launcher row.
    Observable<std::vector<CustomItemData>> items;
};

} // namespace lumenfly
