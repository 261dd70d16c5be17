#pragma once

#include "runtime/Subscription.h"
#include "settings/TabRowsEditor.h"

#include "settings/SettingsContext.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace lumenfly {


// The rows of the active tab as a list: drag to reorder, a kind picker and a delete button per
// row, and a button that adds a row of hand-picked items. It follows the store.
class TabRowsSettingsView : public QWidget {
    Q_OBJECT

public:
    TabRowsSettingsView(const SettingsContext& context, const SettingsCallbacks& callbacks, QWidget* parent = nullptr);
    ~TabRowsSettingsView() override;

    TabRowsEditor& editor() { return model; }
    QListWidget* rowList() const { return list; }

private:
    void showRows();
    QWidget* rowView(const std::shared_ptr<TabRow>& row);

    const SettingsContext context;
    TabRowsEditor model;
    QLabel* activeTabLabel;
    QListWidget* list;
    Subscription editorChanged;
};

} // namespace lumenfly
