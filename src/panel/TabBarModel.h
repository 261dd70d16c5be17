#pragma once

#include "model/Menu.h"
#include "panel/PanelAlert.h"
#include "runtime/Localization.h"
#include "runtime/Subscription.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class Executor;
class PanelTab;

// A tab's title: its name as the user typed it, else the numbered untitled title of its 1-based place.
QString tabTitle(const PanelTab& tab, int position, const Localization& localization);

// What the top and the side tab bars decide, shared so the twins cannot drift apart: each tab's
// title, symbol, identifier, help text and menu, the add limit, and the little state a bar keeps
// (a pending rename, the tab under the pointer, the tab whose symbol picker is open). The bars
// own no tabs; every command goes out through a callback. Main thread only.
class TabBarModel {
public:
    struct Callbacks {
        std::function<void(QUuid)> onSelect;
        std::function<void()> onAdd;
        // The text exactly as entered; empty is allowed.
        std::function<void(QUuid, QString)> onRename;
        // At once: the panel asks its confirmation itself.
        std::function<void(QUuid)> onDelete;
        // Nothing means the automatic symbol.
        std::function<void(QUuid, std::optional<QString>)> onSetSymbol;
    };

    static constexpr int tabLimit = 9;
    // The rename alert's buttons.
    static constexpr int cancelButton = 0;
    static constexpr int okButton = 1;

    TabBarModel(Callbacks callbacks, Localization localization, Executor& executor);
    ~TabBarModel();
    TabBarModel(const TabBarModel&) = delete;
    TabBarModel& operator=(const TabBarModel&) = delete;

    void setTabs(std::vector<std::shared_ptr<PanelTab>> tabs, QUuid activeID);
    const std::vector<std::shared_ptr<PanelTab>>& tabs() const { return shownTabs; }
    QUuid activeID() const { return active; }
    int count() const { return int(shownTabs.size()); }
    // -1 when no tab has the active id.
    int indexOf(QUuid id) const;
    std::optional<QUuid> idAt(int index) const;

    bool isActive(int index) const;
    // The name, or the numbered untitled title.
    QString title(int index) const;
    QString symbol(int index) const;
    static QString objectName(int index);
    QString helpText(int index) const;
    Menu contextMenu(int index);

    bool isAddEnabled() const;
    void select(int index);
    void add();

    void beginRename(QUuid id);
    std::optional<QUuid> renamingID() const;
    const QString& draftName() const { return draft; }
    void setDraftName(QString text);
    // Shown exactly while a rename is pending.
    PanelAlert renameAlert() const;
    void confirmRename();
    void cancelRename();
    // The alert's answer: OK confirms the field's text, anything else cancels.
    void answerRename(const PanelAlertAnswer& answer);

    std::optional<QUuid> hoveredID() const { return hovered; }
    void pointerEntered(QUuid id);
    // Moving straight into the next cell enters it before this leaves: that one stays.
    void pointerExited(QUuid id);
    // The active cell has its pill instead.
    bool showsHoverFill(int index) const;

    // The menu entry: the picker opens on the main queue's next turn, after the menu is gone.
    void openSymbolPicker(QUuid id);
    std::optional<QUuid> pickingSymbolFor() const { return picking; }
    void pickSymbol(const std::optional<QString>& symbol);
    // The picker closed without a pick; a picker for another tab opened meanwhile stays.
    void symbolPickerClosed(QUuid id);

    // Any change of what the bar shows or of its state.
    std::function<void()> onChange;

private:
    void changed();
    std::shared_ptr<PanelTab> tabWithID(QUuid id) const;

    Callbacks callbacks;
    Localization localization;
    Executor& executor;
    std::vector<std::shared_ptr<PanelTab>> shownTabs;
    QUuid active;
    std::shared_ptr<PanelTab> renaming;
    QString draft;
    std::optional<QUuid> hovered;
    std::optional<QUuid> picking;
    std::vector<Subscription> tabSubscriptions;
    // Work queued for later holds this weakly.
    std::shared_ptr<TabBarModel*> lifetime;
};

} // namespace lumenfly
