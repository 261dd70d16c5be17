#pragma once

#include "runtime/Subscription.h"
#include "settings/ClipboardSettings.h"
#include "providers/ApplicationChooser.h"
#include "settings/SettingsContext.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace lumenfly {

// The clipboard pane: the limit picker, paste on select, the excluded applications and clearing
// the history. Every preference change is saved at once through the store.
class ClipboardSettingsView : public QWidget {
    Q_OBJECT

public:
    ClipboardSettingsView(const SettingsContext& context, const SettingsCallbacks& callbacks, QWidget* parent = nullptr);
    ~ClipboardSettingsView() override;

    ClipboardSettings& settings() { return model; }

    // Opens the chooser; its Add button adds what is selected.
    void chooseExcludedApps();
    // Asks before clearing the whole history.
    void confirmClear();

    // The open chooser, if any.
    ApplicationChooser* chooser() const { return openChooser; }

private:
    void showExcludedApps();
    void showStoreProblem();
    QWidget* excludedAppRow(const QString& bundleID);

    const SettingsContext context;
    ClipboardSettings model;
    QComboBox* limitPicker;
    QCheckBox* pasteOnSelectToggle;
    QVBoxLayout* excludedRows;
    QLabel* storeProblem;
    QPointer<ApplicationChooser> openChooser;
    Subscription pasteOnSelectChanged;
    Subscription excludedChanged;
    Subscription storeProblemChanged;
};

} // namespace lumenfly
