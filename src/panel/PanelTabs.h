#pragma once

#include "model/Menu.h"
#include "panel/PanelChange.h"
#include "runtime/Clock.h"
#include "runtime/Localization.h"

#include <QUuid>

#include <map>
#include <optional>

namespace lumenfly {

class ConfigurationStore;
class Executor;
class PanelAlertPresenter;
class PanelLifetime;
class PanelRowEditing;
class PanelSearch;
class PanelSelection;
class RowRegistry;

// The tabs while the panel is open: switching, with each tab's selection remembered and the rows
// sliding in from the new tab's side; adding; renaming and deleting after a question; and the
// picker of a tab's symbol.
class PanelTabs {
public:
    struct Services {
        ConfigurationStore& store;
        RowRegistry& registry;
        // Its main queue runs the slide's second step and opens the symbol picker.
        Executor& executor;
        PanelAlertPresenter& alerts;
        const Localization& localization;
    };

    // What a tab switch touches beside the tabs: it keeps each tab's selection and ends a search and a drag.
    struct Parts {
        PanelSelection& selection;
        PanelSearch& search;
        PanelRowEditing& rows;
    };

    // How the rows are drawn while a tab switch slides them in; with an animation, the view
    // eases from what it shows to these values.
    struct RowsAppearance {
        double opacity = 1;
        qreal offset = 0;
        std::optional<Seconds> animation;
    };

    static constexpr Seconds slideDuration {0.2};
    static constexpr qreal slideDistance = 24;
    static constexpr Seconds symbolPickerDelay {0.1};

    PanelTabs(Services services, Parts parts, const PanelLifetime& lifetime, PanelChanged changed);

    // The tab's place in the list; -1 without such a tab.
    int positionOf(const QUuid& tabID) const;
    int activeTabPosition() const;

    Menu tabMenu();
    void selectTab(const QUuid& tabID);
    void addTab();
    void deleteTab(const QUuid& tabID);
    void selectTabNumber(int number);
    void selectAdjacentTab(int delta);
    void promptRenameTab(const QUuid& tabID);
    void confirmDeleteTab(const QUuid& tabID);
    void renameTab(const QUuid& tabID, const QString& name);
    void setTabSymbol(const QUuid& tabID, const std::optional<QString>& symbol);
    const RowsAppearance& rowsAppearance() const { return appearance; }

    void openSymbolPickerForActiveTab();
    std::optional<QUuid> symbolPickerTabID() const { return pickerTabID; }
    // The picker closed without a pick.
    void dismissSymbolPicker();
    void applyPickedSymbol(const std::optional<QString>& symbol);

private:
    struct SelectionMemory {
        QUuid rowID;
        std::optional<QString> itemID;
    };

    void storeSelection();
    void restoreSelection();
    void slideRowsIn(int oldIndex);

    Services services;
    Parts parts;
    const PanelLifetime& lifetime;
    PanelChanged changed;
    std::map<QUuid, SelectionMemory> rememberedSelections;
    RowsAppearance appearance;
    std::optional<QUuid> pickerTabID;
};

} // namespace lumenfly
