#pragma once

#include "model/RowAction.h"
#include "panel/PanelChange.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace lumenfly {

class Executor;
class PanelSelection;
class RowProvider;
struct RowItem;
struct SearchResult;

// What the panel hands to the outside world: an item to its row, a search hit to the launcher, the
// settings window, and closing. What is brought forward comes after the panel has hidden, so it
// does not land behind it.
class PanelActivation {
public:
    struct Callbacks {
        // May release the panel, and with it this object.
        std::function<void()> onClose;
        std::function<void(const QUrl& application)> onLaunchApp;
        std::function<void()> openSettings;
    };

    PanelActivation(PanelSelection& selection, Executor& executor, Callbacks callbacks, PanelChanged changed);

    void activate(const RowItem& item, const std::shared_ptr<RowProvider>& provider);
    // Nothing without a selected item.
    void activateSelected();
    void launch(const SearchResult& result);
    // On the selected item, where its row offers the action.
    void perform(RowAction action);
    void openSettingsWindow();
    void close();

private:
    PanelSelection& selection;
    Executor& executor;
    Callbacks callbacks;
    PanelChanged changed;
};

} // namespace lumenfly
