/*
 * Switches the running application between light and dark through its own settings and measures,
 * in pictures of its windows, whether text and field edges stay readable. The helpers find the
 * settings window, click a look and work out which widgets can be measured; expectReadable then
 * checks one window. The test first opens the settings, the panel, two dialogs and the About
 * panel, and keeps pointers to them across the changes, so it is the same live windows that must
 * follow. At the end it reopens one dialog to see that new ones get the current look.
 */
#include "OpenPanel.h"
#include "Screenshot.h"
#include "ServedApplication.h"

#include "model/ConfigurationStore.h"
#include "model/Menu.h"
#include "model/RowMenuAction.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/OverlayController.h"
#include "panel/OverlayView.h"
#include "platform/ApplicationObject.h"
#include "plugins/PluginApproval.h"
#include "runtime/Localization.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/SettingsScene.h"
#include "shell/AppDelegate.h"
#include "support/Contrast.h"
#include "ui/DialogPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;
using AppearanceOnX11 = ServedApplicationTest;

// Segments are found by the words they show, so this must give the same language as the running
// application.
QString text(const char* key)
{
    return Localization().localizedString(QString::fromLatin1(key));
}

// Null is allowed and counts as not shown, so the result of a lookup can be passed in directly.
// Being visible is not enough: the window is exposed only once the window system has it on screen.
bool isShown(const QWidget* window)
{
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

// Null until a settings window is on screen, so callers poll it.
SettingsScene* settingsScene()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* scene = window->findChild<SettingsScene*>(); scene && isShown(window))
            return scene;
    return nullptr;
}

// The look chosen as a user chooses it: a click on its segment in the settings' appearance pane.
bool chooseLook(SettingsScene& scene, const char* key)
{
    for (auto* pane : scene.findChildren<AppearanceSettingsView*>())
        for (auto* segment : pane->findChildren<QAbstractButton*>())
            if (segment->text() == text(key)) {
                // The click runs its handlers before it returns. Leaving at once means the list of
                // children, which a change of look may outdate, is not walked any further.
                segment->click();
                return true;
            }
    // No segment shows the text, which callers assert on rather than waiting for a look that was
    // not chosen.
    return false;
}

// Where a widget shows whole in its window's picture; nothing for one its scroll area cuts.
QRect shownArea(QWidget& widget)
{
    // A widget on a hidden pane fails the first test, a cut one the second: if a scroll area hides
    // the lower 10 pixels of a 200 by 30 label, its visible bounds are 200 by 20 and differ from
    // its rect.
    if (!widget.isVisibleTo(widget.window()) || widget.visibleRegion().boundingRect() != widget.rect())
        return {};
    // The window's coordinates are those used to look into its picture.
    return widget.rect().translated(widget.mapTo(widget.window(), QPoint()));
}

// Every text of the window and every empty field's edge stands off what is behind it as far as the
// appearance test asks of the controls, and the window itself has the look asked for.
void expectReadable(QWidget& window, bool isDark, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    const QImage picture = window.grab().toImage();
    const QColor ground = dominantColor(picture, picture.rect());
    // Lightness runs from 0 to 255, so 128 parts dark from light. The check does not end the
    // function, so the texts are still measured when the ground is wrong.
    EXPECT_EQ(ground.lightness() < 128, isDark) << "the window's own colour has lightness " << ground.lightness();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Disabled controls are left out of the contrast demand.
        if (!widget->isEnabled())
            continue;
        QString shown;
        // A label that shows a picture has no text to measure. Widgets that are neither label nor
        // button keep an empty text and can only be checked as a field below.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown = button->text();
        const QRect area = shownArea(*widget);
        if (area.isEmpty())
            continue;
        if (!shown.trimmed().isEmpty()) {
            SCOPED_TRACE(shown.toStdString());
            // The text is measured against the main colour of its own area, not the window's, so a
            // button with a fill is judged on that fill.
            EXPECT_GE(contrastIn(picture, area, dominantColor(picture, area)), readableContrast);
        }
        if (auto* field = qobject_cast<QLineEdit*>(widget); field && field->text().isEmpty()) {
            SCOPED_TRACE("an empty field");
            // A 3 by 3 patch at the middle of the left edge holds the border and a little of the
            // inside. The strip it is compared with lies outside and leaves one pixel between: for
            // a field starting at x = 20 the patch covers 20 to 22 and the strip 16 to 18.
            const QRect edge(area.left(), area.center().y() - 1, 3, 3);
            const QRect behind = QRect(area.left() - 4, area.top(), 3, area.height()).intersected(picture.rect());
            EXPECT_GE(contrastIn(picture, edge, dominantColor(picture, behind)), readableContrast);
        }
    }
}

// Switching the look from the settings turns every window of the application to it at once: the
// settings window's cards, the dialogs the panel and its rows open, the About panel. Both ways.
TEST_F(AppearanceOnX11, AChangeOfLookReachesEveryWindowAndDialogAtOnce)
{
    ConfigurationStore& store = *application->scene().delegate().store();
    QTemporaryDir pluginsFolder;
    auto plugins = std::make_shared<TabRow>(TabRowType::plugins);
    plugins->folderPath = std::optional(pluginsFolder.path());
    // The plugins row is the tab's only row, because the test later takes the registry's first
    // provider and asks it for a new plugin.
    store.activeTab()->rows = {plugins};
    store.save();
    coordinator()->registry().reload();

    application->scene().openSettings();
    SettingsScene* scene = nullptr;
    // The condition also stores what it finds, so scene is set once the wait succeeds.
    ASSERT_TRUE(spinUntil([&] { return (scene = settingsScene()) != nullptr; }, 10s));

    // Everything is made in the light look, then the look changes under it, and back.
    ASSERT_TRUE(chooseLook(*scene, "settings.general.appearance.light"));
    // The light look was chosen first, whatever was set before, so the first change in the loop
    // below is a real one.
    coordinator()->toggle();
    OverlayView* panel = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (panel = openPanelView()) != nullptr && isShown(panel->window()); }, 10s));
    panel->controller().promptRenameTab(store.activeTabID());
    QDialog* rename = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The dialog is picked out by its object name among all top-level windows, and counts only
        // once it is on screen.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QStringLiteral("panelTab.rename") && isShown(window))
                rename = qobject_cast<QDialog*>(window);
        return rename != nullptr;
    }, 10s));
    ASSERT_FALSE(coordinator()->registry().providers().empty());
    coordinator()->registry().providers().front()->handleRowMenuAction(RowMenuAction::Kind::newPlugin);
    QDialog* newPlugin = nullptr;
    ASSERT_TRUE(spinUntil([&] { return isShown(newPlugin = DialogPresenter::openDialog(SystemPluginAlertPresenter::newPluginKind)); }, 10s));
    // The menu is kept in a local because the iterator found next points into its items.
    const Menu menu = application->scene().menu();
    const auto about = std::ranges::find(menu.items, QStringLiteral("menubar.about"), &MenuItem::identifier);
    ASSERT_NE(about, menu.items.end());
    about->handler();
    QWidget* aboutPanel = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QStringLiteral("aboutPanel") && isShown(window))
                aboutPanel = window;
        return aboutPanel != nullptr;
    }, 10s));

    struct Change {
        const char* to;
        bool isDark;
    };
    // Dark comes first and light second, so each step changes the look the windows have at that
    // moment.
    for (const Change& change : {Change {"settings.general.appearance.dark", true}, Change {"settings.general.appearance.light", false}}) {
        SCOPED_TRACE(change.to);
        ASSERT_TRUE(chooseLook(*scene, change.to));
        // The application's palette reaches its windows on a later turn of the event loop.
        const auto hasLook = [&](const QWidget* window) { return (window->palette().color(QPalette::Window).lightness() < 128) == change.isDark; };
        // The wait is not asserted: if a window never takes the look, the checks below fail and
        // name that window.
        spinUntil([&] { return hasLook(scene->window()) && hasLook(rename) && hasLook(newPlugin) && hasLook(aboutPanel); }, 10s);

        // Only the current pane's widgets are visible, so each pane is brought to the front before
        // it is measured.
        for (int index = 0; index < scene->tabs()->count(); ++index) {
            scene->tabs()->setCurrentIndex(index);
            expectReadable(*scene->window(), change.isDark, QStringLiteral("settings, pane %1").arg(index));
        }
        expectReadable(*rename, change.isDark, QStringLiteral("rename tab"));
        expectReadable(*newPlugin, change.isDark, QStringLiteral("new plugin"));
        expectReadable(*aboutPanel, change.isDark, QStringLiteral("about"));
        saveScreenshot(QStringLiteral("look-change-to-%1-on-x11.png").arg(change.isDark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    // Dialogs opened after a change come in the new look too.
    newPlugin->reject();
    rename->reject();
    // The old dialog must be gone first, or the lookup by kind further down could return it
    // instead of the new one.
    ASSERT_TRUE(spinUntil([] { return DialogPresenter::openDialog(SystemPluginAlertPresenter::newPluginKind) == nullptr; }, 10s));
    // The loop ended in the light look, so this is a change again.
    ASSERT_TRUE(chooseLook(*scene, "settings.general.appearance.dark"));
    ASSERT_TRUE(spinUntil([&] { return scene->window()->palette().color(QPalette::Window).lightness() < 128; }, 10s));
    coordinator()->registry().providers().front()->handleRowMenuAction(RowMenuAction::Kind::newPlugin);
    ASSERT_TRUE(spinUntil([&] { return isShown(newPlugin = DialogPresenter::openDialog(SystemPluginAlertPresenter::newPluginKind)); }, 10s));
    expectReadable(*newPlugin, true, QStringLiteral("new plugin, opened in the dark look"));
    // What is still open is closed here, the panel last.
    newPlugin->reject();
    aboutPanel->close();
    coordinator()->hide();
}

} // namespace

} // namespace lumenfly::test
