#pragma once

#include "model/PanelTab.h"
#include "model/TabRowType.h"
#include "runtime/Subscription.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace lumenfly {

class ConfigurationStore;
class Localization;
struct SettingsCallbacks;
struct SettingsContext;

// Edits the rows of the active tab: each edit goes through the store, which saves, and is followed
// by onConfigsChanged so the running panel rebuilds its rows. It keeps no state of its own and
// follows the store: the tab list, the active tab, its name, its rows and their kinds. Main
// thread only; the store outlives it.
class TabRowsEditor {
public:
    TabRowsEditor(const SettingsContext& context, const SettingsCallbacks& callbacks);
    TabRowsEditor(const TabRowsEditor&) = delete;
    TabRowsEditor& operator=(const TabRowsEditor&) = delete;

    // The first tab whose id is the store's activeTabID, else the first tab.
    std::shared_ptr<PanelTab> activeTab() const;
    // The active tab's name, else its untitled name by its position.
    QString tabTitle() const;
    // The line naming the active tab.
    QString activeTabText() const;
    std::vector<std::shared_ptr<TabRow>> rows() const;

    void addRow();
    void removeRow(const QUuid& rowID);
    // Nothing for the kind the row already has.
    void changeRowType(const QUuid& rowID, TabRowType type);
    // As a list reports a drag: the positions moved and the position they go before.
    void moveRows(const std::set<int>& sources, int destination);

    // Told after anything the editor shows changed.
    [[nodiscard]] Subscription observe(std::function<void()> onChange);

private:
    void followActiveTab();
    void followRows();
    void changed();

    ConfigurationStore& store;
    const Localization& localization;
    std::function<void()> onConfigsChanged;
    SubscriberList<> observers;
    std::shared_ptr<PanelTab> followedTab;
    std::vector<Subscription> tabSubscriptions;
    std::vector<Subscription> rowSubscriptions;
    Subscription tabsChanged;
    Subscription activeTabChanged;
};

} // namespace lumenfly
