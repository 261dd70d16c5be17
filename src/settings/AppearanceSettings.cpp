#include "settings/AppearanceSettings.h"

#include "model/ConfigurationStore.h"
#include "runtime/Localization.h"
#include "runtime/NotificationCenter.h"
#include "ui/ApplyAppearance.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QLocale>

#include <cmath>

namespace lumenfly {

namespace {

// Languages that write a space between the number and the percent sign ("35 %").
bool separatesPercentSign(QLocale::Language language)
{
    switch (language) {
    case QLocale::German:
    case QLocale::Spanish:
    case QLocale::French:
    case QLocale::Russian:
    case QLocale::Swedish:
    case QLocale::NorwegianBokmal:
    case QLocale::Danish:
    case QLocale::Finnish:
    case QLocale::Czech:
    case QLocale::Slovak:
        return true;
    default:
        return false;
    }
}

QFontDatabase::WritingSystem writingSystemOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::uk: return QFontDatabase::Cyrillic;
    case AppLanguage::ja: return QFontDatabase::Japanese;
    default: return QFontDatabase::Latin;
    }
}

} // namespace

AppearanceSettings::AppearanceSettings(SettingsContext& context, SettingsCallbacks callbacks)
    : applyAppearance([](Preferences::Appearance appearance) { lumenfly::applyAppearance(appearance); })
    , openURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , hasFontFor([](AppLanguage language) { return !QFontDatabase::families(writingSystemOf(language)).isEmpty(); })
    , context(context)
    , callbacks(std::move(callbacks))
    , shownLanguage(AppLanguage::current(context.defaults))
{
}

Preferences& AppearanceSettings::prefs() const
{
    return context.store.preferences();
}

void AppearanceSettings::changed()
{
    context.store.save();
}

void AppearanceSettings::panelStyleChanged()
{
    if (callbacks.onPanelStyleChanged)
        callbacks.onPanelStyleChanged();
}

void AppearanceSettings::applyLanguage(AppLanguage language)
{
    if (language == shownLanguage)
        return;
    shownLanguage = language;
    AppLanguage::setCurrent(context.defaults, language);
    // Every localized root rebuilds its content in the new language before this returns.
    context.notifications.post(lumenFlyLanguageChanged());
}

QString AppearanceSettings::languageName(AppLanguage language) const
{
    const QString own = [language, this] {
        switch (language) {
        case AppLanguage::system: return context.localization.localizedString(QStringLiteral("language.system"));
        case AppLanguage::en: return QStringLiteral("English");
        case AppLanguage::de: return QStringLiteral("Deutsch");
        case AppLanguage::es: return QStringLiteral("Español");
        case AppLanguage::fr: return QStringLiteral("Français");
        case AppLanguage::it: return QStringLiteral("Italiano");
        case AppLanguage::nl: return QStringLiteral("Nederlands");
        case AppLanguage::pl: return QStringLiteral("Polski");
        case AppLanguage::ptBR: return QStringLiteral("Português (Brasil)");
        case AppLanguage::uk: return QStringLiteral("Українська");
        case AppLanguage::ja: return QStringLiteral("日本語");
        }
        Q_UNREACHABLE();
    }();
    if (language == AppLanguage::system || !hasFontFor || hasFontFor(language))
        return own;
    // Empty boxes alone would leave the user guessing which language they are.
    return own + QStringLiteral(" (") + QLocale::languageToString(QLocale(language.rawValue()).language()) + u')';
}

void AppearanceSettings::openLanguageSettings()
{
    const QUrl url(languageSettingsLink, QUrl::StrictMode);
    if (url.isValid() && openURL)
        openURL(url);
}

void AppearanceSettings::setAppearance(Preferences::Appearance appearance)
{
    prefs().appearance.set(appearance);
    // The settings window changes its look before the configuration is written.
    if (applyAppearance)
        applyAppearance(appearance);
    changed();
}

void AppearanceSettings::setPanelSize(Preferences::PanelSize size)
{
    prefs().panelSize.set(size);
    changed();
}

void AppearanceSettings::setPanelStyle(Preferences::PanelStyle style)
{
    prefs().panelStyle.set(style);
    changed();
    panelStyleChanged();
}

void AppearanceSettings::setBackgroundDim(double dim)
{
    prefs().backgroundDim.set(dim);
    panelStyleChanged();
}

void AppearanceSettings::backgroundDimEditEnded()
{
    changed();
}

void AppearanceSettings::setTabsPlacement(Preferences::TabsPlacement placement)
{
    prefs().tabsPlacement.set(placement);
    changed();
}

bool AppearanceSettings::isTabIconsToggleShown() const
{
    return prefs().tabsPlacement.get() == Preferences::TabsPlacement::top;
}

void AppearanceSettings::setShowTabIcons(bool isOn)
{
    prefs().showTabIcons.set(isOn);
    changed();
}

void AppearanceSettings::setShowPreviews(bool isOn)
{
    prefs().showPreviews.set(isOn);
    changed();
}

QString AppearanceSettings::percentText(double dim, const QLocale& locale)
{
    const QString number = locale.toString(static_cast<int>(std::lround(dim * 100)));
    if (separatesPercentSign(locale.language()))
        return number + QChar(0x00A0) + locale.percent();
    return number + locale.percent();
}

} // namespace lumenfly
