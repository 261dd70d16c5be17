/*
 * Drives the general settings pane and the settings object behind it, and checks what an action
 * does to the preferences, the saves, the callbacks and the system services. Each test builds a
 * SettingsWorld, hands its context and callbacks to the view or to GeneralSettings, then acts
 * through a control, a picker signal or a setter. The world counts saves and logs callbacks in
 * events, so the tests can check order as well as outcome. Pickers are driven by emitting
 * activated, Qt's signal for a user's choice, which does not move the picker's own index.
 */
#include "settings/GeneralSettings.h"
#include "settings/GeneralSettingsView.h"

#include "model/Lumenfly5ImportSource.h"

#include "settings/SettingsWorld.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Built from the world's own paths, so the file a test writes here is the one that the import run
// in the same world looks for.
QString oldStateFile(const SettingsWorld& world)
{
    return Lumenfly5ImportSource::defaultFileURL(world.home.paths);
}

// The identifier equals the visible name, so a stored specificScreenID can be compared directly
// with the picker's texts. Each screen is 1920 wide, so x values of 0, 1920 and 3840 put three of
// them side by side without overlap.
Screen screenNamed(const char* name, double x)
{
    const RectF frame {x, 0, 1920, 1080};
    return {.identifier = QString::fromUtf8(name), .localizedName = QString::fromUtf8(name), .frame = frame, .visibleFrame = frame};
}

// Keeps the picker's order, because the tests also check currentIndex against positions in this
// list.
QStringList itemsOf(const QComboBox& picker)
{
    QStringList items;
    for (int index = 0; index < picker.count(); ++index)
        items << picker.itemText(index);
    return items;
}

} // namespace

// Each case changes a field through its control, then stores the same value again through the
// setter. The repeat must save once more but must not notify observers.
TEST(GeneralSettingsTest, EveryControlStoresItsFieldAndSavesEvenWhenTheValueStays)
{
    struct Case {
        const char* name;
        // Through the pane's control: a new value.
        std::function<void(GeneralSettingsView&)> change;
        // For the toggles this returns the field itself, so it passes only if one click turned the
        // field on.
        std::function<bool(const Preferences&)> isChanged;
        // Through the setter: the value already stored.
        std::function<void(GeneralSettings&, const Preferences&)> repeat;
        std::function<Subscription(Preferences&, int&)> observe;
    };
    // The parameter is auto because the fields hold different types. The returned function
    // captures the caller's counter by reference, so the counter has to outlive the subscription.
    const auto counting = [](auto member) {
        return [member](Preferences& prefs, int& count) { return (prefs.*member).observe([&count](const auto&) { ++count; }); };
    };
    // The screen case needs two steps: index 2 of the mode picker selects the specific screen
    // mode, and only then is index 0 of the screen picker chosen.
    const Case cases[] = {
        {"activate on modifier release", [](GeneralSettingsView& view) { view.activateOnModifierReleaseToggle()->click(); },
            [](const Preferences& prefs) { return prefs.activateOnModifierRelease.get(); },
            [](GeneralSettings& settings, const Preferences& prefs) { settings.setActivateOnModifierRelease(prefs.activateOnModifierRelease); },
            counting(&Preferences::activateOnModifierRelease)},
        {"type to search", [](GeneralSettingsView& view) { view.typeToSearchToggle()->click(); },
            [](const Preferences& prefs) { return prefs.typeToSearch.get(); },
            [](GeneralSettings& settings, const Preferences& prefs) { settings.setTypeToSearch(prefs.typeToSearch); },
            counting(&Preferences::typeToSearch)},
        {"screen", [](GeneralSettingsView& view) { emit view.monitorModePicker()->activated(2); emit view.screenPicker()->activated(0); },
            [](const Preferences& prefs) { return prefs.specificScreenID.get() == QStringLiteral("Built-in Display"); },
            [](GeneralSettings& settings, const Preferences& prefs) { settings.setSpecificScreen(*prefs.specificScreenID.get()); },
            counting(&Preferences::specificScreenID)},
        {"launch at login", [](GeneralSettingsView& view) { view.launchAtLoginToggle()->click(); },
            [](const Preferences& prefs) { return prefs.launchAtLogin.get(); },
            [](GeneralSettings& settings, const Preferences& prefs) { settings.setLaunchAtLogin(prefs.launchAtLogin); },
            counting(&Preferences::launchAtLogin)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWorld world;
        GeneralSettingsView view(world.context, world.callbacks);
        c.change(view);
        EXPECT_TRUE(c.isChanged(world.prefs()));
        // At least one, not exactly one, because the screen case goes through two pickers. The
        // exact check below is therefore relative to this number.
        const int saves = world.saves();
        EXPECT_GE(saves, 1);

        // Declared before the subscription so that it is destroyed after it. Observing starts only
        // now, so the change made through the control is not counted.
        int notifications = 0;
        const Subscription subscription = c.observe(world.prefs(), notifications);
        c.repeat(view.settings(), world.prefs());
        EXPECT_EQ(world.saves(), saves + 1);
        EXPECT_EQ(notifications, 0);
        // None of these settings triggers a callback that the world logs, unlike the hot corner in
        // the next test.
        EXPECT_TRUE(world.events.empty());
    }
}

// Choosing the same corner twice saves and applies twice, but the preference's observers hear of
// it once, since the value changed only the first time.
TEST(GeneralSettingsTest, AHotCornerIsSavedThenAppliedOnceEachEvenWhenUnchanged)
{
    SettingsWorld world;
    GeneralSettingsView view(world.context, world.callbacks);
    int notifications = 0;
    const Subscription counting = world.prefs().hotCorner.observe([&](HotCorner) { ++notifications; });

    emit view.hotCornerPicker()->activated(2);
    EXPECT_EQ(world.prefs().hotCorner.get(), HotCorner::topRight);
    emit view.hotCornerPicker()->activated(2);
    // Each entry carries the number of saves made when the callback ran. "after 1 saves" for the
    // first choice therefore proves that the save came before the callback.
    EXPECT_EQ(world.events, (std::vector<std::string> {"hotCornerChanged after 1 saves", "hotCornerChanged after 2 saves"}));
    EXPECT_EQ(notifications, 1);
    // Emitting the signal left the index alone, so a 2 here means the picker took it from the
    // stored preference.
    EXPECT_EQ(view.hotCornerPicker()->currentIndex(), 2);
}

TEST(GeneralSettingsTest, TheLoginToggleSpringsBackWhenTheSystemRefuses)
{
    SettingsWorld world;
    GeneralSettingsView view(world.context, world.callbacks);
    QCheckBox* toggle = view.launchAtLoginToggle();

    // Arms a single failure: the first click is refused and the second one, further down, goes
    // through.
    world.desktop.loginItem().failNextWith(QStringLiteral("The login item could not be registered."));
    toggle->click();
    // The click itself checked the box, so it is unchecked here only because the refusal was
    // carried back to the control.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(world.prefs().launchAtLogin.get());
    // A refused attempt still saves, which is why the successful one below brings the count to 2.
    EXPECT_EQ(world.saves(), 1);

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(world.prefs().launchAtLogin.get());
    EXPECT_EQ(world.desktop.loginItem().status(), LoginItemStatus::enabled);
    // Two registrations and no unregistration: setting the toggle back after the refusal must not
    // reach the system as a request of its own.
    EXPECT_EQ(world.desktop.loginItem().calls(), (QStringList {"register", "register"}));
    EXPECT_EQ(world.saves(), 2);
    EXPECT_TRUE(world.events.empty());
}

// Runs the import against different states of the old file and numbers of tabs. Each run must end
// in exactly one alert, and only a successful one may add a tab, save or call back.
TEST(GeneralSettingsTest, TheImportShowsItsOutcomeUnderTheButtonsTitle)
{
    // Two rows: the active applications and a custom row with two files. KEPT is replaced by the
    // path of a file that exists, while the other path does not, which gives "2 rows with 1 items
    // (1 skipped)".
    const QByteArray oldState = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>kTabRowProviderStatesKey</key><array>
<dict><key>TabRowProviderClassNameKey</key><string>ActiveApplicationsProvider</string></dict>
<dict><key>TabRowProviderClassNameKey</key><string>CustomProvider</string>
  <key>TabRowProviderStateKey</key><dict><key>CustomProviderNameKey</key><string>Desk</string>
  <key>ItemDetailsKey</key><array>
    <dict><key>ItemClassNameKey</key><string>FileItem</string><key>ItemStateKey</key><dict><key>Path</key><string>KEPT</string></dict></dict>
    <dict><key>ItemClassNameKey</key><string>FileItem</string><key>ItemStateKey</key><dict><key>Path</key><string>/nowhere/gone.txt</string></dict></dict>
  </array></dict></dict>
</array></dict></plist>
)";
    // folder puts a directory where the file should be, so something exists at the path but cannot
    // be read as a file. That reaches the general failure message rather than "not found".
    enum class OldFile { none, valid, garbage, folder };
    struct Case {
        const char* name;
        int tabs;
        OldFile file;
        const char* message;
        int tabsAfter;
    };
    // With nine tabs the limit is reported even though the file is garbage, so the limit takes
    // precedence over the malformed file. Eight tabs still leave room for one more.
    const Case cases[] = {
        {"done", 1, OldFile::valid, "Imported 2 rows with 1 items (1 skipped).", 2},
        {"not found", 1, OldFile::none, "No saved state of Lumenfly 5 was found.", 1},
        {"malformed", 1, OldFile::garbage, "The saved state of Lumenfly 5 could not be read.", 1},
        {"nine tabs, even with a malformed file", 9, OldFile::garbage, "There are already 9 tabs. Delete a tab to import another one.", 9},
        {"eight tabs make a ninth", 8, OldFile::valid, "Imported 2 rows with 1 items (1 skipped).", 9},
        {"other failure", 1, OldFile::folder, "The import failed: ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWorld world({.tabs = std::vector<TabSpec>(std::size_t(c.tabs))});
        const QString kept = world.home.path(QStringLiteral("Notes.txt"));
        writeFile(kept, "notes");
        switch (c.file) {
        case OldFile::none: break;
        // Replaces in a copy, because QByteArray::replace changes the array it is called on and
        // later cases need the placeholder again.
        case OldFile::valid: writeFile(oldStateFile(world), QByteArray(oldState).replace("KEPT", kept.toUtf8())); break;
        case OldFile::garbage: writeFile(oldStateFile(world), "garbage"); break;
        case OldFile::folder: ASSERT_TRUE(QDir().mkpath(oldStateFile(world))); break;
        }
        GeneralSettings settings(world.context, world.callbacks);
        std::vector<std::pair<QString, QString>> alerts;
        // Takes the place of the message box and logs into the same list as the callbacks, so the
        // alert's position among them can be checked.
        settings.showAlert = [&](const QString& title, const QString& message) {
            world.events.push_back("alert");
            alerts.emplace_back(title, message);
        };

        settings.importOlderVersion();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].first, world.text("settings.general.import.lf5"));
        // Compares only the beginning, since the "other failure" case goes on with a reason that
        // is not fixed here.
        EXPECT_TRUE(alerts[0].second.startsWith(QString::fromUtf8(c.message))) << alerts[0].second.toStdString();
        EXPECT_EQ(world.store.tabs().size(), static_cast<std::size_t>(c.tabsAfter));
        const bool isDone = c.tabsAfter > c.tabs;
        // A successful import rebuilds the providers before its alert; a failed one touches nothing.
        const std::vector<std::string> expected = isDone ? std::vector<std::string> {"configsChanged after 1 saves", "alert"} : std::vector<std::string> {"alert"};
        EXPECT_EQ(world.events, expected);
        EXPECT_EQ(world.saves(), isDone ? 1 : 0);
        if (isDone) {
            // The imported tab is appended at the end and becomes the active one.
            EXPECT_EQ(world.store.activeTabID(), world.store.tabs().back()->id);
        }
    }
}

// The alert is modal to the pane's window only if that window is both shown and active. In the
// other two cases it is application modal and has to be found among the top-level widgets.
TEST(GeneralSettingsTest, TheImportAlertIsASheetOnTheActiveWindowAndStandsAloneOtherwise)
{
    SettingsWorld world;
    struct Case {
        const char* name;
        bool isShown;
        bool isActive;
    };
    for (const Case c : {Case {"active", true, true}, Case {"shown behind another", true, false}, Case {"hidden", false, false}}) {
        SCOPED_TRACE(c.name);
        const bool isSheet = c.isShown && c.isActive;
        QWidget window;
        // The window owns the view and deletes it at the end of the iteration.
        auto* view = new GeneralSettingsView(world.context, world.callbacks, &window);
        QWidget other;
        if (c.isShown) {
            window.show();
            other.show();
            QApplication::setActiveWindow(c.isActive ? &window : &other);
        }
        // Taken after both windows exist, so the standalone alert is recognised as the widget that
        // was not there before the click.
        const auto before = QApplication::topLevelWidgets();
        view->importButton()->click();

        QMessageBox* alert = isSheet ? window.findChild<QMessageBox*>() : nullptr;
        if (!isSheet)
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (!before.contains(widget))
                    alert = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), isSheet ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(alert->text(), world.text("settings.general.import.lf5"));
        // The world has no old state file, so the import ends in "not found" and leaves nothing
        // behind that could affect the next case.
        EXPECT_EQ(alert->informativeText(), world.text("settings.general.import.notFound"));
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons().front()->text(), world.text("common.ok"));
        alert->buttons().front()->click();
        // No event loop runs here, so deletions requested with deleteLater would otherwise stay
        // pending into the next iteration.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(GeneralSettingsTest, TheScreenPickerKeepsAStoredScreenThatIsNotConnected)
{
    SettingsWorld world;
    world.desktop.setScreens({screenNamed("HDMI-1", 0), screenNamed("DP-2", 1920)});
    // Set directly on the preference, which does not save, so the counts below start from zero.
    world.prefs().specificScreenID.set(QStringLiteral("DP-3"));
    QWidget window;
    auto* view = new GeneralSettingsView(world.context, world.callbacks, &window);
    window.show();
    EXPECT_FALSE(view->isScreenPickerShown());

    emit view->monitorModePicker()->activated(2);
    EXPECT_EQ(world.prefs().monitorMode.get(), Preferences::MonitorMode::specific);
    EXPECT_EQ(world.saves(), 1);
    ASSERT_TRUE(view->isScreenPickerShown());
    QComboBox* picker = view->screenPicker();
    EXPECT_EQ(itemsOf(*picker), (QStringList {"HDMI-1", "DP-2"}));
    // DP-3 is not in the list, so nothing is selected. The stored identifier must survive this, or
    // the choice would be lost while the screen is unplugged.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(world.prefs().specificScreenID.get(), QStringLiteral("DP-3"));

    // Choosing the mode already shown changes nothing.
    emit view->monitorModePicker()->activated(2);
    EXPECT_EQ(world.saves(), 1);

    // Plugged back in: the pane shows it chosen the next time it is shown.
    world.desktop.setScreens({screenNamed("HDMI-1", 0), screenNamed("DP-2", 1920), screenNamed("DP-3", 3840)});
    // Showing the pane again is what reads the screens anew; DP-3 then appears third and is
    // selected at index 2.
    window.hide();
    window.show();
    EXPECT_EQ(itemsOf(*picker), (QStringList {"HDMI-1", "DP-2", "DP-3"}));
    EXPECT_EQ(picker->currentIndex(), 2);

    emit picker->activated(0);
    EXPECT_EQ(world.prefs().specificScreenID.get(), QStringLiteral("HDMI-1"));
    EXPECT_EQ(world.saves(), 2);

    // The picker shows the mode it was built with, whatever happens to the preference meanwhile.
    world.prefs().monitorMode.set(Preferences::MonitorMode::primary);
    EXPECT_EQ(view->monitorModePicker()->currentIndex(), 2);
    // The preference is now primary while the picker still shows index 2. Choosing index 0 must
    // store activeScreen all the same and hide the screen picker.
    emit view->monitorModePicker()->activated(0);
    EXPECT_EQ(world.prefs().monitorMode.get(), Preferences::MonitorMode::activeScreen);
    EXPECT_FALSE(view->isScreenPickerShown());
    EXPECT_TRUE(world.events.empty());
}
