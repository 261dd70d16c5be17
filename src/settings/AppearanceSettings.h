#pragma once

#include "model/Preferences.h"
#include "platform/AppLanguage.h"
#include "settings/SettingsContext.h"

#include <QString>
#include <QUrl>

#include <functional>

class QLocale;

namespace lumenfly {

// The appearance pane's rules: the interface language, which lives in the user defaults and
// switches the open windows at once, and the panel's look, saved in the configuration. Every
// panel edit stores its field, then runs its follow-ups even when the value did not change.
// Main thread only.
class AppearanceSettings {
public:
    static constexpr double maximumBackgroundDim = 0.8;
    static inline const QString languageSettingsLink = QStringLiteral("x-apple.systempreferences:com.apple.Localization-Settings.extension");

    AppearanceSettings(SettingsContext& context, SettingsCallbacks callbacks);

    Preferences& prefs() const;

    // The language the picker shows: seeded from the stored choice when the pane is made.
    AppLanguage language() const { return shownLanguage; }
    // A real change stores the choice and announces it; the same language again does nothing.
    void applyLanguage(AppLanguage language);
    // The system entry in the interface language; every other language in its own, always, with
    // its English name beside it where no font can draw its own.
    QString languageName(AppLanguage language) const;
    // Where the system keeps its language settings, when it has any.
    void openLanguageSettings();

    void setAppearance(Preferences::Appearance appearance);
    void setPanelSize(Preferences::PanelSize size);
    void setPanelStyle(Preferences::PanelStyle style);
    // Each value of a drag: a shown panel's backdrop follows, nothing is saved yet.
    void setBackgroundDim(double dim);
    // The drag or other edit of the dim is complete: saves.
    void backgroundDimEditEnded();
    void setTabsPlacement(Preferences::TabsPlacement placement);
    // Offered only while the tabs are on top; the stored value stays otherwise.
    bool isTabIconsToggleShown() const;
    void setShowTabIcons(bool isOn);
    void setShowPreviews(bool isOn);

    // The dim as a whole percentage in the locale's percent form ("35%", "35 %").
    static QString percentText(double dim, const QLocale& locale);

    // Replaceable so a test can see when the application's look changes.
    std::function<void(Preferences::Appearance)> applyAppearance;
    // Replaceable so a test can see what would be opened.
    std::function<void(const QUrl&)> openURL;
    // Whether a font on this system writes the language; by default, whether fontconfig found one
    // for its script.
    std::function<bool(AppLanguage)> hasFontFor;

private:
    void changed();
    void panelStyleChanged();

    SettingsContext& context;
    SettingsCallbacks callbacks;
    AppLanguage shownLanguage;
};

} // namespace lumenfly
