#include "settings/AppearanceSettings.h"
#include "settings/AppearanceSettingsView.h"

#include "ui/ApplyAppearance.h"
#include "ui/LocalizedRoot.h"

#include "settings/SettingsWorld.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>

#include <cstdlib>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The system prefers British English; the pane's look changes and the links it opens are logged
// instead of made.
class AppearanceWorld : public SettingsWorld {
public:
    AppearanceWorld() { desktop.setPreferredLanguages({QStringLiteral("en-GB")}); }

    std::unique_ptr<AppearanceSettingsView> makeView()
    {
        auto view = std::make_unique<AppearanceSettingsView>(context, callbacks);
        view->settings().applyAppearance = [this](Preferences::Appearance) { log("applyAppearance"); };
        view->settings().openURL = [this](const QUrl& url) { opened.push_back(url); };
        return view;
    }

    std::vector<QUrl> opened;
};

void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST(AppearanceSettingsTest, ChoosingALanguageSwitchesTheOpenWindowWithoutSaving)
{
    AppearanceWorld world;
    UserDefaults& defaults = world.desktop.defaults().standard();
    int announcements = 0;
    const Subscription counting = world.notifications.addObserver(lumenFlyLanguageChanged(), [&](const PValue&) { ++announcements; });
    LocalizedRoot root(world.notifications, world.localization, [&] { return world.makeView().release(); });
    const auto pane = [&] { return static_cast<AppearanceSettingsView*>(root.content()); };
    EXPECT_EQ(pane()->languagePicker()->currentIndex(), 0);
    EXPECT_EQ(pane()->languagePicker()->itemText(0), QStringLiteral("System Language"));

    emit pane()->languagePicker()->activated(2);
    EXPECT_EQ(defaults.string(QStringLiteral("interfaceLanguage")), QStringLiteral("de"));
    EXPECT_EQ(defaults.stringArray(QStringLiteral("AppleLanguages")), QStringList {QStringLiteral("de")});
    EXPECT_EQ(announcements, 1);
    // Built anew in German, showing the language just chosen.
    EXPECT_EQ(root.languageCode(), QStringLiteral("de"));
    EXPECT_EQ(pane()->languagePicker()->currentIndex(), 2);
    EXPECT_EQ(pane()->languagePicker()->itemText(0), world.localization.localizedString(QStringLiteral("language.system")));
    EXPECT_NE(pane()->languagePicker()->itemText(0), QStringLiteral("System Language"));
    EXPECT_EQ(pane()->dimLabel()->text(), QStringLiteral("0\u00A0%"));

    emit pane()->languagePicker()->activated(2);
    EXPECT_EQ(announcements, 1);

    emit pane()->languagePicker()->activated(0);
    EXPECT_FALSE(defaults.object(QStringLiteral("interfaceLanguage")));
    EXPECT_FALSE(defaults.object(QStringLiteral("AppleLanguages")));
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(root.languageCode(), QStringLiteral("en"));
    EXPECT_EQ(world.saves(), 0);
    EXPECT_TRUE(world.events.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(AppearanceSettingsTest, LanguageNamesOtherThanTheSystemEntryAreTheSameInEveryLanguage)
{
    AppearanceWorld world;
    AppearanceSettings settings(world.context, world.callbacks);
    std::vector<QString> english;
    for (const AppLanguage language : AppLanguage::allCases)
        english.push_back(settings.languageName(language));
    AppLanguage::setCurrent(world.desktop.defaults().standard(), AppLanguage::ja);
    for (std::size_t index = 0; index < AppLanguage::allCases.size(); ++index) {
        const AppLanguage language = AppLanguage::allCases[index];
        SCOPED_TRACE(language.rawValue().toStdString());
        EXPECT_EQ(settings.languageName(language) == english[index], language != AppLanguage::system);
    }
    EXPECT_EQ(settings.languageName(AppLanguage::ptBR), QStringLiteral("Português (Brasil)"));
}

// Where no font writes a language, its own name would show as empty boxes: its English name goes
// beside it, so the user still finds it. Where a font does, the name stands alone.
TEST(AppearanceSettingsTest, ALanguageNoFontWritesIsNamedInEnglishBesideItsOwnName)
{
    struct Case {
        AppLanguage language;
        const char* withoutFont;
    };
    const Case cases[] = {
        {AppLanguage::ja, "日本語 (Japanese)"},
        {AppLanguage::uk, "Українська (Ukrainian)"},
        {AppLanguage::de, "Deutsch (German)"},
    };
    AppearanceWorld world;
    AppearanceSettings settings(world.context, world.callbacks);
    const QString system = settings.languageName(AppLanguage::system);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withoutFont);
        settings.hasFontFor = [](AppLanguage) { return true; };
        const QString own = settings.languageName(c.language);
        EXPECT_EQ(own + QStringLiteral(" ("), QString::fromUtf8(c.withoutFont).section(QStringLiteral(" ("), 0, 0) + QStringLiteral(" ("));
        settings.hasFontFor = [written = c.language](AppLanguage language) { return language != written; };
        EXPECT_EQ(settings.languageName(c.language), QString::fromUtf8(c.withoutFont));
        EXPECT_EQ(settings.languageName(AppLanguage::system), system);
    }
}

TEST(AppearanceSettingsTest, TheDimSliderSavesOncePerDragAndAtOnceForAStep)
{
    AppearanceWorld world;
    world.prefs().backgroundDim.set(0.2);
    auto view = world.makeView();
    QSlider* slider = view->dimSlider();
    ASSERT_EQ(slider->value(), 4);
    std::vector<double> stored;
    const Subscription storing = world.prefs().backgroundDim.observe([&](double dim) { stored.push_back(dim); });

    slider->setSliderDown(true);
    EXPECT_TRUE(world.events.empty());
    for (int position = 5; position <= 12; ++position)
        slider->setSliderPosition(position);
    EXPECT_EQ(stored, (std::vector<double> {0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6}));
    EXPECT_EQ(world.events.size(), 8u);
    EXPECT_EQ(world.events.back(), "panelStyleChanged after 0 saves");
    slider->setSliderDown(false);
    EXPECT_EQ(world.saves(), 1);
    EXPECT_EQ(view->dimLabel()->text(), AppearanceSettings::percentText(0.6, view->locale()));

    // A step from the keyboard is a whole edit.
    pressKey(slider, Qt::Key_Right);
    EXPECT_EQ(world.prefs().backgroundDim.get(), 0.65);
    EXPECT_EQ(world.events.back(), "panelStyleChanged after 1 saves");
    EXPECT_EQ(world.saves(), 2);
    pressKey(slider, Qt::Key_End);
    EXPECT_EQ(world.prefs().backgroundDim.get(), 0.8);
    EXPECT_EQ(view->dimLabel()->text(), AppearanceSettings::percentText(0.8, view->locale()));
    EXPECT_EQ(world.saves(), 3);
}

TEST(AppearanceSettingsTest, ThePercentageIsWholeAndInTheLocalesForm)
{
    struct Case {
        double dim;
        QLocale locale;
        QString text;
    };
    const Case cases[] = {
        {0.0, QLocale(QLocale::English), QStringLiteral("0%")},
        {0.35, QLocale(QLocale::English), QStringLiteral("35%")},
        {0.8, QLocale(QLocale::English), QStringLiteral("80%")},
        {0.35, QLocale(QLocale::German), QStringLiteral("35\u00A0%")},
        {0.05, QLocale(QLocale::Japanese), QStringLiteral("5%")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AppearanceSettings::percentText(c.dim, c.locale), c.text);
    }
}

TEST(AppearanceSettingsTest, PanelChoicesSaveAndRunTheirFollowUpsEvenWhenUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(AppearanceSettingsView&)> chooseStored;
        std::vector<std::string> events;
    };
    const auto clickChecked = [](QButtonGroup* (AppearanceSettingsView::*picker)() const) {
        return [picker](AppearanceSettingsView& view) { (view.*picker)()->checkedButton()->click(); };
    };
    const Case cases[] = {
        // The window takes on the new look before the configuration is written.
        {"appearance", clickChecked(&AppearanceSettingsView::appearancePicker), {"applyAppearance after 0 saves"}},
        {"panel size", clickChecked(&AppearanceSettingsView::panelSizePicker), {}},
        {"panel style", [](AppearanceSettingsView& view) { emit view.panelStylePicker()->activated(view.panelStylePicker()->currentIndex()); },
            {"panelStyleChanged after 1 saves"}},
        {"tabs placement", clickChecked(&AppearanceSettingsView::tabsPlacementPicker), {}},
        {"tab icons", [](AppearanceSettingsView& view) { view.settings().setShowTabIcons(false); }, {}},
        {"previews", [](AppearanceSettingsView& view) { view.settings().setShowPreviews(false); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppearanceWorld world;
        auto view = world.makeView();
        c.chooseStored(*view);
        EXPECT_EQ(world.saves(), 1);
        EXPECT_EQ(world.events, c.events);
    }
}

TEST(AppearanceSettingsTest, ControlsWriteTheirFields)
{
    AppearanceWorld world;
    auto view = world.makeView();
    view->appearancePicker()->button(1)->click();
    EXPECT_EQ(world.prefs().appearance.get(), Preferences::Appearance::dark);
    view->panelSizePicker()->button(4)->click();
    EXPECT_EQ(world.prefs().panelSize.get(), Preferences::PanelSize::fullWidth);
    emit view->panelStylePicker()->activated(1);
    EXPECT_EQ(world.prefs().panelStyle.get(), Preferences::PanelStyle::floating);
    view->showPreviewsToggle()->click();
    EXPECT_TRUE(world.prefs().showPreviews.get());
    EXPECT_EQ(world.saves(), 4);
    EXPECT_TRUE(view->appearancePicker()->button(1)->isChecked());
    EXPECT_TRUE(view->panelSizePicker()->button(4)->isChecked());
}

TEST(AppearanceSettingsTest, TheTabIconsToggleIsOfferedOnlyForTabsOnTopAndKeepsItsValue)
{
    AppearanceWorld world;
    auto view = world.makeView();
    view->show();
    ASSERT_TRUE(view->isShowTabIconsShown());
    view->showTabIconsToggle()->click();
    EXPECT_TRUE(world.prefs().showTabIcons.get());

    view->tabsPlacementPicker()->button(1)->click();
    EXPECT_EQ(world.prefs().tabsPlacement.get(), Preferences::TabsPlacement::side);
    EXPECT_FALSE(view->isShowTabIconsShown());
    EXPECT_TRUE(world.prefs().showTabIcons.get());

    view->tabsPlacementPicker()->button(0)->click();
    EXPECT_TRUE(view->isShowTabIconsShown());
    EXPECT_TRUE(view->showTabIconsToggle()->isChecked());
    EXPECT_EQ(world.saves(), 3);
}

TEST(AppearanceSettingsTest, TheLanguageAndRegionButtonIsThereOnlyWhereTheSystemHasThatPage)
{
    AppearanceWorld world;
    EXPECT_EQ(world.makeView()->languageSettingsButton(), nullptr);

    world.context.canOpenSystemSettings = true;
    auto view = world.makeView();
    ASSERT_NE(view->languageSettingsButton(), nullptr);
    view->languageSettingsButton()->click();
    EXPECT_EQ(world.opened, (std::vector<QUrl> {QUrl(AppearanceSettings::languageSettingsLink)}));
    EXPECT_EQ(world.saves(), 0);
}

// The chosen segment of each segmented picker is the accent colour, its neighbours are not: a
// pressed-in look was a shade away from them in the dark look.
TEST(AppearanceSettingsTest, TheChosenSegmentStandsOutInBothLooks)
{
    AppearanceWorld world;
    world.store.preferences().panelSize.set(Preferences::PanelSize::large);
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        applyAppearance(appearance);
        auto view = world.makeView();
        view->resize(700, 600);
        view->show();
        QApplication::processEvents();
        for (QButtonGroup* picker : {view->appearancePicker(), view->panelSizePicker(), view->tabsPlacementPicker()}) {
            for (QAbstractButton* button : picker->buttons()) {
                SCOPED_TRACE(testing::Message() << button->text().toStdString() << (appearance == Appearance::dark ? ", dark" : ", light"));
                // Beside the title, inside the edge.
                const QColor fill = button->grab().toImage().pixelColor(4, button->height() / 2);
                const QColor accent = button->palette().color(QPalette::Highlight);
                const int distance = std::abs(fill.red() - accent.red()) + std::abs(fill.green() - accent.green())
                    + std::abs(fill.blue() - accent.blue());
                if (button->isChecked())
                    EXPECT_LE(distance, 12);
                else
                    EXPECT_GE(distance, 120);
            }
        }
    }
    applyAppearance(Appearance::automatic);
}
