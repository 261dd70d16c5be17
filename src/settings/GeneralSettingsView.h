#pragma once

#include "settings/GeneralSettings.h"
#include "settings/SettingsContext.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QPushButton;

namespace lumenfly {

class ShortcutRecorder;

// The general pane: the panel shortcut, search, the screen the panel opens on, launch at login
// and the import of the older version, in that order, as a grouped form on a GeneralSettings.
class GeneralSettingsView : public QWidget {
    Q_OBJECT

public:
    GeneralSettingsView(SettingsContext& context, SettingsCallbacks callbacks, QWidget* parent = nullptr);

    GeneralSettings& settings() { return controller; }

    ShortcutRecorder* shortcutRecorder() const { return recorder; }
    QCheckBox* activateOnModifierReleaseToggle() const { return activateOnModifierRelease; }
    QComboBox* hotCornerPicker() const { return hotCorner; }
    QCheckBox* typeToSearchToggle() const { return typeToSearch; }
    QComboBox* monitorModePicker() const { return monitorMode; }
    QComboBox* screenPicker() const { return screen; }
    // Whether the screen picker's row is offered.
    bool isScreenPickerShown() const;
    QCheckBox* launchAtLoginToggle() const { return launchAtLogin; }
    QPushButton* importButton() const { return importOlder; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The controls as the preferences hold them now; the screens as they are connected now.
    void refresh();
    void fillScreens();
    void presentAlert(const QString& title, const QString& message);

    SettingsContext& context;
    GeneralSettings controller;
    ShortcutRecorder* recorder = nullptr;
    QCheckBox* activateOnModifierRelease = nullptr;
    QComboBox* hotCorner = nullptr;
    QCheckBox* typeToSearch = nullptr;
    QComboBox* monitorMode = nullptr;
    QFormLayout* monitorSection = nullptr;
    QComboBox* screen = nullptr;
    QCheckBox* launchAtLogin = nullptr;
    QPushButton* importOlder = nullptr;
    std::vector<Subscription> preferenceChanges;
};

} // namespace lumenfly
