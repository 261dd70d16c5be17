/*
 * Builds a tab by moving its name, symbol and rows into observables, after which it asserts the
 * main thread.
 */
#include "model/PanelTab.h"

#include "runtime/Observation.h"

namespace lumenfly {

PanelTab::PanelTab(QUuid id, QString name, std::optional<QString> symbol, std::vector<std::shared_ptr<TabRow>> rows)
    : id(id)
    , name(std::move(name))
    , symbol(std::move(symbol))
    , rows(std::move(rows), neverEqual)
{
    assertOnMainThread();
}

} // namespace lumenfly
