#pragma once

#include "settings/AppearanceSettings.h"
#include "settings/SettingsContext.h"

#include <QWidget>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSlider;

namespace lumenfly {

// The appearance pane: the interface language, then the panel's look, as a grouped form on an
// AppearanceSettings. The segmented pickers are rows of buttons, one checked, whose ids are the
// positions of their choices.
class AppearanceSettingsView : public QWidget {
    Q_OBJECT

public:
    // Slider positions: the dim in steps of 0.05, from none to 0.8.
    static constexpr int dimPositions = 16;

    AppearanceSettingsView(SettingsContext& context, SettingsCallbacks callbacks, QWidget* parent = nullptr);

    AppearanceSettings& settings() { return controller; }

    QComboBox* languagePicker() const { return language; }
    // Only where the system has language settings to open; null otherwise.
    QPushButton* languageSettingsButton() const { return openLanguageRegion; }
    QButtonGroup* appearancePicker() const { return appearance; }
    QButtonGroup* panelSizePicker() const { return panelSize; }
    QComboBox* panelStylePicker() const { return panelStyle; }
    QSlider* dimSlider() const { return dim; }
    QLabel* dimLabel() const { return dimPercent; }
    QButtonGroup* tabsPlacementPicker() const { return tabsPlacement; }
    QCheckBox* showTabIconsToggle() const { return showTabIcons; }
    bool isShowTabIconsShown() const;
    QCheckBox* showPreviewsToggle() const { return showPreviews; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The controls as the preferences hold them now.
    void refresh();

    AppearanceSettings controller;
    QComboBox* language = nullptr;
    QPushButton* openLanguageRegion = nullptr;
    QFormLayout* panelSection = nullptr;
    QButtonGroup* appearance = nullptr;
    QButtonGroup* panelSize = nullptr;
    QComboBox* panelStyle = nullptr;
    QSlider* dim = nullptr;
    QLabel* dimPercent = nullptr;
    QButtonGroup* tabsPlacement = nullptr;
    QCheckBox* showTabIcons = nullptr;
    QCheckBox* showPreviews = nullptr;
    std::vector<Subscription> preferenceChanges;
};

} // namespace lumenfly
