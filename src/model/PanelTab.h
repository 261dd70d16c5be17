#pragma once

#include "model/TabRow.h"
#include "runtime/Observable.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// One tab of the panel; it owns its rows. Main thread only.
class PanelTab {
public:
    explicit PanelTab(QUuid id = QUuid::createUuid(), QString name = {}, std::optional<QString> symbol = std::nullopt,
        std::vector<std::shared_ptr<TabRow>> rows = {});
    PanelTab(const PanelTab&) = delete;
    PanelTab& operator=(const PanelTab&) = delete;

    const QUuid id;
    // As the user typed it; may be empty.
    Observable<QString> name;
    // A system symbol; absent lets the views choose.
    Observable<std::optional<QString>> symbol;
    // Rows have no equality, so every assignment notifies.
    Observable<std::vector<std::shared_ptr<TabRow>>> rows;
};

} // namespace lumenfly
