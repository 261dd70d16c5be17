/*
 * Drives the application's dialogs on a real X server and checks both what shows on screen and
 * what reaches the store. The fixture starts an application for each test; the test replaces the
 * active tab's rows, opens a dialog from a row menu, a tile or a provider call, and then answers
 * it or takes the panel or the provider away beneath it. Server, window manager and application
 * run asynchronously, so a step waits through spinUntil for its target before it acts on it. A
 * failed ASSERT inside a helper leaves only that helper, so the tests check the outcome again
 * themselves.
 */
#include "OpenPanel.h"
#include "X11Session.h"
#include "Screenshot.h"

#include "XKeys.h"
#include "app/LumenflyApplication.h"
#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/OverlayView.h"
#include "rowviews/TabRowView.h"
#include "rowviews/TileStrip.h"
#include "platform/x11/XcbPointer.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginTrust.h"
#include "providers/files/CustomItemsProvider.h"
#include "providers/files/FolderProvider.h"
#include "providers/files/LauncherProvider.h"
#include "providers/ApplicationChooser.h"
#include "runtime/Localization.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "support/EventLoop.h"
#include "ui/DialogPresenter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t escapeKey = 0xff1b;

// The pointer and keyboard of the server, moved and pressed as a user would, through XTest.
class Hands {
public:
    // Keeps only a reference, so the connection has to outlive this object; in the fixture it
    // belongs to the session's server.
    explicit Hands(const XConnection& connection) : connection(connection) {}

    // Works in two steps, since a faked button press carries no position of its own: the pointer
    // is moved first, and the press then lands wherever it stands. The point is used directly as
    // root window pixels, so Qt's global coordinates have to match the server's one to one.
    void click(QPoint global, std::uint8_t button = 1)
    {
        xcb_test_fake_input(connection.handle(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection.root(), std::int16_t(global.x()),
            std::int16_t(global.y()), 0);
        // xcb only queues requests, so without this flush the motion could sit in the buffer
        // through the whole wait. The predicate below is never true, which makes that wait last
        // its full 50 ms while Qt handles events.
        xcb_flush(connection.handle());
        // The widget under the pointer learns of it before the press, as with a real hand.
        spinUntil([] { return false; }, 50ms);
        xcb_test_fake_input(connection.handle(), XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection.handle(), XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection.handle());
    }
    void click(QWidget& widget, std::uint8_t button = 1) { click(widget.mapToGlobal(widget.rect().center()), button); }
    // XTest fakes physical keys, not symbols, so the keysym is first looked up in the keymap; 0
    // means no key produces it. The key goes to whichever window has the keyboard, so the caller
    // has to wait until the right one is active.
    void tap(xcb_keysym_t keysym)
    {
        const xcb_keycode_t code = keycodeOf(connection, keysym);
        ASSERT_NE(code, 0);
        fakeKey(connection, XCB_KEY_PRESS, code);
        fakeKey(connection, XCB_KEY_RELEASE, code);
    }

private:
    const XConnection& connection;
};

// Accepts null, so the result of a failed cast or lookup can be passed straight in. Visibility
// alone is only Qt's side of the matter; the exposed state is asked of the top-level window,
// because a child widget normally has no window handle of its own.
bool isOnScreen(QWidget* widget)
{
    return widget && widget->isVisible() && widget->window()->windowHandle() && widget->window()->windowHandle()->isExposed();
}

// A popped-up menu is a top-level window of its own, so it is searched for there and not among the
// panel's children. The first one on screen wins, and null means none is.
QMenu* shownMenu()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(window); isOnScreen(menu))
            return menu;
    return nullptr;
}

// Counts by visibility and not by isOnScreen, so a dialog that was shown but is not exposed yet
// still counts as open. Dialogs of any kind are included.
int shownDialogs()
{
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += qobject_cast<QDialog*>(window) && window->isVisible();
    return count;
}

// Entries and buttons are matched by their displayed text, so the tests look that text up by key
// instead of spelling out one language.
QString text(const char* key)
{
    return Localization().localizedString(QString::fromLatin1(key));
}

// The user's whole desktop session: the application on a private X server with openbox, its
// active tab made of the rows a test names.
class DialogsOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and the test body does not run, so hands and application
        // stay empty and nothing may rely on them in that case.
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        hands.emplace(connection());
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        // The coordinator may still be null when the application has just been built, so the
        // predicate checks for it before asking whether it has started.
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
    }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }
    ConfigurationStore& store() const { return *application->scene().delegate().store(); }

    // The rows go into the store before the reload, so that the registry reads the new ones. The
    // pointers are shared: a test that keeps its own copy of a row can read later changes through
    // it. Providers fetched before this call may have been replaced by it.
    void useRows(std::vector<std::shared_ptr<TabRow>> rows)
    {
        store().activeTab()->rows = std::move(rows);
        store().save();
        coordinator()->registry().reload();
    }

    // Finds a provider by its row's position in the tab. A row out of range and a provider of
    // another type both give null, so callers that check the result cover both. Asking for
    // RowProvider takes whatever kind the row has.
    template <typename Provider>
    std::shared_ptr<Provider> provider(std::size_t row) const
    {
        const auto& providers = coordinator()->registry().providers();
        return row < providers.size() ? std::dynamic_pointer_cast<Provider>(providers[row]) : nullptr;
    }

    // The server's own word on the window: mapped where Qt puts it. The panel's window is kept
    // across openings, and Qt may not have heard yet that the last closing unmapped it, so a click
    // made on Qt's word alone may land on whatever was under it.
    bool isMappedWhereQtPutsIt(QWidget* window) const
    {
        // These are round trips to the server, so the answers do not depend on events Qt has yet
        // to process.
        xcb_connection_t* handle = connection().handle();
        const auto id = static_cast<xcb_window_t>(window->winId());
        const XcbPointer<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(handle, xcb_get_window_attributes(handle, id), nullptr));
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle, xcb_get_geometry(handle, id), nullptr));
        // A geometry reply gives the position relative to the parent window, which need not be the
        // root. Translating the window's own point (0, 0) to the root gives the position on the
        // screen.
        const XcbPointer<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(handle, xcb_translate_coordinates(handle, id, connection().root(), 0, 0), nullptr));
        // A failed request leaves a null reply and so counts as not there yet, which lets the
        // caller go on polling. If Qt puts the window at (100, 20) with 800 by 300 pixels while
        // the server still has it at (100, 0), the rectangles differ and the answer is false.
        // Frame geometry includes decorations, so this suits only a window without a frame.
        return attributes && geometry && origin && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height) == window->frameGeometry();
    }

    QWidget* openPanel()
    {
        // Toggling an open panel would close it, so this happens only when there is no overlay
        // window. Calling openPanel with the panel already open is therefore harmless.
        if (!coordinator()->overlay().window())
            coordinator()->toggle();
        // The view is looked up again on each pass because it may not exist at first. The result
        // of the wait is dropped: after a timeout the caller gets whatever view there is, possibly
        // null, and has to check it.
        spinUntil([&] { return isOnScreen(openPanelView()) && isMappedWhereQtPutsIt(openPanelView()->window()); }, 10s);
        return openPanelView();
    }

    // Waits for the view to be gone as well, so that a following openPanel starts from a closed
    // panel.
    void hidePanel()
    {
        coordinator()->hide();
        ASSERT_TRUE(spinUntil([] { return openPanelView() == nullptr; }, 10s));
    }

    // Opens the row's header menu and chooses the entry, by clicks on the server.
    void chooseFromRowMenu(int row, const QString& entry)
    {
        QWidget* view = openPanel();
        ASSERT_NE(view, nullptr);
        // Looked up afresh: a row renamed a moment ago is drawn anew.
        QWidget* title = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                // Title widgets are found by object name, counted from 0: the first row's is
                // "row.0.title".
                title = view->findChild<QWidget*>(QStringLiteral("row.%1.title").arg(row));
                return isOnScreen(title);
            },
            10s));
        hands->click(*title);
        QMenu* menu = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (menu = shownMenu()) != nullptr; }, 10s)) << "the row menu never showed";
        const auto actions = menu->actions();
        const auto found = std::ranges::find_if(actions, [&](QAction* action) { return action->text() == entry; });
        ASSERT_NE(found, actions.end()) << entry.toStdString();
        // Taken before the click, because the menu may be deleted as a result of it and a plain
        // pointer could not tell. The QPointer turns null by itself when that happens.
        const QPointer<QMenu> watched = menu;
        hands->click(menu->mapToGlobal(menu->actionGeometry(*found).center()));
        // The entry's handler returned at once: the menu closes and goes while the dialog is open.
        EXPECT_TRUE(spinUntil([&] { return watched == nullptr; }, 10s)) << "the menu is still there";
    }

    // Waits until the dialog registered under this kind is on screen. A dialog of another class
    // fails the cast and counts as none.
    template <typename Dialog>
    Dialog* waitForDialog(const QString& kind)
    {
        Dialog* dialog = nullptr;
        spinUntil(
            [&] {
                dialog = qobject_cast<Dialog*>(DialogPresenter::openDialog(kind));
                return isOnScreen(dialog);
            },
            10s);
        // Checked once more because the wait may have timed out with a dialog that exists but was
        // never exposed; the caller then gets null and not a half-shown window.
        return isOnScreen(dialog) ? dialog : nullptr;
    }

    bool waitUntilGone(const QString& kind)
    {
        // Both conditions are needed: the presenter has to have let go of the dialog, and no
        // dialog of any kind may still be visible. A leftover window would otherwise catch the
        // next step's clicks.
        return spinUntil([&] { return DialogPresenter::openDialog(kind) == nullptr && shownDialogs() == 0; }, 10s);
    }

    static QAbstractButton* acceptButton(QFileDialog& dialog)
    {
        // This button box is a child of Qt's own widget dialog; a native file dialog has none, and
        // the result is then null. The button is picked by its role, since its label can vary.
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!buttons)
            return nullptr;
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                return button;
        return nullptr;
    }

    // Clicks the file dialog's accepting button on the server.
    void acceptOnScreen(QFileDialog& dialog)
    {
        QAbstractButton* accept = acceptButton(dialog);
        ASSERT_NE(accept, nullptr);
        // A click on a disabled button would be swallowed without an error, so the wait makes that
        // case fail with a message.
        ASSERT_TRUE(spinUntil([&] { return accept->isEnabled(); }, 10s)) << "the chooser's button stays disabled";
        hands->click(*accept);
    }

    // Clicks the application by its name in the chooser's list on the server, then its Add button,
    // as a user picks one.
    void pickApplicationOnScreen(ApplicationChooser& chooser, const QString& name)
    {
        QListWidget* list = chooser.applicationList();
        QListWidgetItem* item = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                // Searched again on each pass, since the list may still be filling and an item
                // found earlier may have been replaced.
                const auto found = list->findItems(name, Qt::MatchExactly);
                item = found.isEmpty() ? nullptr : found.front();
                return item && isOnScreen(list);
            },
            10s))
            << "the chooser never listed " << name.toStdString();
        // An item outside the visible part has a rectangle outside the viewport, and a click there
        // would miss the list. Scrolling comes first, so that the rectangle computed next is
        // within view.
        list->scrollToItem(item);
        // Item rectangles are in the viewport's coordinates, not the list's, which also has a
        // frame around it.
        hands->click(list->viewport()->mapToGlobal(list->visualItemRect(item).center()));
        ASSERT_TRUE(spinUntil([&] { return item->isSelected() && chooser.addButton()->isEnabled(); }, 10s)) << "the click chose nothing";
        hands->click(*chooser.addButton());
    }

    std::shared_ptr<TabRow> folderRow(const QString& path)
    {
        auto row = std::make_shared<TabRow>(TabRowType::folder);
        row->folderPath = std::optional(path);
        return row;
    }

    // The file name is the lowercased name, so "Editor" becomes editor.desktop with Name=Editor
    // inside. That difference lets a test tell whether the chooser lists display names or file
    // names. An existing entry of the same name is overwritten, and the helper does not remove
    // what it writes.
    QString desktopEntry(const QString& name)
    {
        const QString folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name.toLower() + QStringLiteral(".desktop"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\n");
        return path;
    }

    // Members are destroyed in reverse order, so the application goes before the hands.
    std::optional<Hands> hands;
    std::unique_ptr<LumenflyApplication> application;
};

QStringList titles(const RowProvider& provider)
{
    QStringList found;
    for (const RowItem& item : provider.items())
        found << item.title;
    return found;
}

// "Choose Folder…" from the folder row's menu: the chooser opens above the panel once the menu
// has gone, and the folder chosen there is the row's.
TEST_F(DialogsOnX11, AFolderChosenFromTheFolderRowsMenuLands)
{
    QTemporaryDir first;
    QTemporaryDir second;
    // The temporary QFile creates an empty file and closes it at once. The first folder stays
    // empty, so this name among the row's titles proves that the second folder is the one being
    // read.
    QFile(second.filePath(QStringLiteral("scan 1.pdf"))).open(QIODevice::WriteOnly);
    useRows({folderRow(first.path())});

    chooseFromRowMenu(0, text("folder.chooseFolder"));
    auto* chooser = waitForDialog<QFileDialog>(FolderProvider::folderChooserKind);
    ASSERT_NE(chooser, nullptr) << "the chooser never showed";
    // The chooser has to be modal while the panel stays open behind it.
    EXPECT_EQ(QApplication::activeModalWidget(), chooser);
    EXPECT_NE(openPanelView(), nullptr) << "the panel stays while the chooser is open";
    // For people to look at: the chooser above the panel.
    saveScreenshot(QStringLiteral("folder-chooser-on-x11.png"));
    chooser->setDirectory(second.path());
    acceptOnScreen(*chooser);

    // The store is compared with the canonical path, since a temporary folder may be reached
    // through a symbolic link.
    const QString chosen = QFileInfo(second.path()).canonicalFilePath();
    EXPECT_TRUE(spinUntil([&] { return store().activeTab()->rows.get().front()->folderPath.get() == std::optional(chosen); }, 10s));
    EXPECT_TRUE(waitUntilGone(FolderProvider::folderChooserKind));
    const auto row = provider<FolderProvider>(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(spinUntil([&] { return titles(*row).contains(QStringLiteral("scan 1.pdf")); }, 10s)) << titles(*row).join(u',').toStdString();
    EXPECT_NE(openPanelView(), nullptr);
    // The open panel's row is titled after the new folder at once.
    const auto shownTitle = [] {
        // The view and the chip are looked up on each call, because the row may be drawn anew once
        // its folder changes.
        const auto* chip = openPanelView() ? openPanelView()->findChild<QWidget*>(QStringLiteral("row.0.title")) : nullptr;
        return chip ? chip->accessibleName() : QString();
    };
    EXPECT_TRUE(spinUntil([&] { return shownTitle() == QFileInfo(chosen).fileName(); }, 10s)) << shownTitle().toStdString();
    saveScreenshot(QStringLiteral("folder-row-renamed-on-x11.png"));
}

// "Add Application…" from the launcher row's menu: the application chosen there gets a tile.
TEST_F(DialogsOnX11, AnApplicationAddedFromTheLauncherRowsMenuLands)
{
    desktopEntry(QStringLiteral("Editor"));
    useRows({std::make_shared<TabRow>(TabRowType::launcher)});

    chooseFromRowMenu(0, text("launcher.addApp"));
    auto* chooser = waitForDialog<ApplicationChooser>(LauncherProvider::applicationChooserKind);
    ASSERT_NE(chooser, nullptr) << "the chooser never showed";
    // Where the applications are, by their names and icons.
    QStringList listed;
    for (int row = 0; row < chooser->applicationList()->count(); ++row)
        listed << chooser->applicationList()->item(row)->text();
    EXPECT_TRUE(listed.contains(QStringLiteral("Editor"))) << listed.join(u',').toStdString();
    // The entry's file name must not appear in place of its display name.
    EXPECT_FALSE(listed.contains(QStringLiteral("editor.desktop")));
    saveScreenshot(QStringLiteral("launcher-application-chooser-on-x11.png"));
    pickApplicationOnScreen(*chooser, QStringLiteral("Editor"));

    // The stored row is checked first and the provider's tiles after it, so a failure shows
    // whether the choice was not saved or only not displayed.
    EXPECT_TRUE(spinUntil([&] { return store().activeTab()->rows.get().front()->items.get().size() == 1; }, 10s));
    const auto row = provider<LauncherProvider>(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(spinUntil([&] { return titles(*row) == QStringList {QStringLiteral("Editor")}; }, 10s)) << titles(*row).join(u',').toStdString();
    EXPECT_TRUE(waitUntilGone(LauncherProvider::applicationChooserKind));
}

// Cancelled with Escape, then the panel closed and opened again: nothing changed, and the menu
// opens the chooser again.
TEST_F(DialogsOnX11, ACancelledChooserThenAReopenedPanelLeaveEverythingWorking)
{
    QTemporaryDir folder;
    useRows({folderRow(folder.path()), std::make_shared<TabRow>(TabRowType::launcher)});

    chooseFromRowMenu(1, text("launcher.addApp"));
    auto* applications = waitForDialog<ApplicationChooser>(LauncherProvider::applicationChooserKind);
    ASSERT_NE(applications, nullptr);
    // The key goes to the focused window, so an Escape sent before the chooser is active could
    // reach the panel instead.
    ASSERT_TRUE(spinUntil([&] { return applications->isActiveWindow(); }, 10s)) << "the chooser never got the keyboard";
    hands->tap(escapeKey);
    ASSERT_TRUE(waitUntilGone(LauncherProvider::applicationChooserKind));
    EXPECT_TRUE(store().activeTab()->rows.get()[1]->items.get().empty());

    hidePanel();
    ASSERT_NE(openPanel(), nullptr);
    chooseFromRowMenu(0, text("folder.chooseFolder"));
    auto* chooser = waitForDialog<QFileDialog>(FolderProvider::folderChooserKind);
    ASSERT_NE(chooser, nullptr) << "the chooser did not open again";
    // Rejected in the process this time; the Escape key has already been covered above.
    chooser->reject();
    EXPECT_TRUE(waitUntilGone(FolderProvider::folderChooserKind));
    EXPECT_EQ(store().activeTab()->rows.get()[0]->folderPath.get(), std::optional(folder.path()));
}

// The panel hides, or a reload replaces the row's provider, while its chooser is open: the
// chooser goes, nothing crashes, and the row's menu works again afterwards.
TEST_F(DialogsOnX11, AChooserEndsWithThePanelOrItsRowsProvider)
{
    QTemporaryDir folder;
    QTemporaryDir other;
    desktopEntry(QStringLiteral("Mail"));
    useRows({folderRow(folder.path()), std::make_shared<TabRow>(TabRowType::launcher)});

    struct Case {
        const char* label;
        int row;
        const char* entry;
        QString kind;
        bool hides;
    };
    const Case cases[] = {
        {"folder chooser, panel hidden", 0, "folder.chooseFolder", FolderProvider::folderChooserKind, true},
        {"folder chooser, provider replaced", 0, "folder.chooseFolder", FolderProvider::folderChooserKind, false},
        {"application chooser, panel hidden", 1, "launcher.addApp", LauncherProvider::applicationChooserKind, true},
        {"application chooser, provider replaced", 1, "launcher.addApp", LauncherProvider::applicationChooserKind, false},
    };
    // Each chooser is ended both ways, four passes in all. After a pass that hid the panel,
    // chooseFromRowMenu opens it again; after a reload it uses the panel as it stands.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        chooseFromRowMenu(c.row, text(c.entry));
        // The base class is enough here, since the two choosers are different dialogs and the test
        // only watches their lifetime.
        QPointer<QDialog> chooser = waitForDialog<QDialog>(c.kind);
        ASSERT_NE(chooser, nullptr);
        if (c.hides)
            hidePanel();
        else
            coordinator()->registry().reload();
        // Null means the dialog object was deleted, which is more than being hidden.
        EXPECT_TRUE(spinUntil([&] { return chooser == nullptr; }, 10s)) << "the chooser stayed";
        EXPECT_TRUE(waitUntilGone(c.kind));
    }

    // What the new providers ask for lands.
    chooseFromRowMenu(0, text("folder.chooseFolder"));
    auto* chooser = waitForDialog<QFileDialog>(FolderProvider::folderChooserKind);
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(other.path());
    acceptOnScreen(*chooser);
    const QString chosen = QFileInfo(other.path()).canonicalFilePath();
    EXPECT_TRUE(spinUntil([&] { return store().activeTab()->rows.get()[0]->folderPath.get() == std::optional(chosen); }, 10s));

    chooseFromRowMenu(1, text("launcher.addApp"));
    auto* applications = waitForDialog<ApplicationChooser>(LauncherProvider::applicationChooserKind);
    ASSERT_NE(applications, nullptr);
    pickApplicationOnScreen(*applications, QStringLiteral("Mail"));
    EXPECT_TRUE(spinUntil([&] { return store().activeTab()->rows.get()[1]->items.get().size() == 1; }, 10s));
}

// The rename, new-plugin and approval dialogs, opened in the process as the tile menus, links and
// tiles open them: each ends with the panel or its row's provider, and once answered, the answer
// lands. (A new plugin's answer would open it in the desktop's editor; its unit tests cover it.)
TEST_F(DialogsOnX11, TheRowsOtherDialogsEndWithTheirRowAndTheirAnswersLand)
{
    QTemporaryDir files;
    const QString report = files.filePath(QStringLiteral("report.pdf"));
    QFile(report).open(QIODevice::WriteOnly);
    QTemporaryDir pluginsFolder;
    const QString plugin = pluginsFolder.filePath(QStringLiteral("probe.1m.sh"));
    {
        QFile script(plugin);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/zsh\necho probe\n");
    }
    QFile::setPermissions(plugin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto custom = std::make_shared<TabRow>(TabRowType::customItems);
    auto plugins = std::make_shared<TabRow>(TabRowType::plugins);
    plugins->folderPath = std::optional(pluginsFolder.path());
    useRows({custom, plugins});
    // The rename needs an item to act on, so one is added through the provider rather than a drop
    // or a menu.
    provider<CustomItemsProvider>(0)->addItems({QUrl::fromLocalFile(report)});
    ASSERT_NE(openPanel(), nullptr);

    // Each of these lambdas fetches its provider when called, because the reloads below replace
    // the providers and one kept from earlier would be outdated. A failed ASSERT leaves only the
    // lambda; the missing dialog then fails the test.
    const auto askRename = [&] {
        const auto row = provider<CustomItemsProvider>(0);
        ASSERT_TRUE(row && !row->items().empty());
        row->perform(RowAction::rename, row->items().front());
    };
    const auto askNewPlugin = [&] { provider<RowProvider>(1)->handleRowMenuAction(RowMenuAction::Kind::newPlugin); };
    const auto askApproval = [&] {
        const auto row = provider<RowProvider>(1);
        // Refreshed first, so that the tile list includes the script before it is searched.
        row->refresh();
        const auto& tiles = row->items();
        // The user data is optional and is tested before its end is compared. The suffix is
        // enough, since the folder in front of the name is a temporary one.
        const auto tile = std::ranges::find_if(tiles, [](const RowItem& item) { return item.userData && item.userData->endsWith(u"probe.1m.sh"); });
        ASSERT_NE(tile, tiles.end());
        row->activate(*tile);
    };
    struct Case {
        const char* label;
        std::function<void()> ask;
        QString kind;
    };
    const Case cases[] = {
        {"rename", askRename, CustomItemsProvider::renameDialogKind},
        {"new plugin", askNewPlugin, SystemPluginAlertPresenter::newPluginKind},
        {"approval", askApproval, SystemPluginAlertPresenter::approvalKind},
    };
    for (const auto& c : cases) {
        // Three dialogs, each ended by hiding and by reloading, give six passes. The panel is
        // opened at the start of each, because the pass before may have closed it.
        for (const bool hides : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (hides ? ", panel hidden" : ", provider replaced"));
            ASSERT_NE(openPanel(), nullptr);
            c.ask();
            QPointer<QDialog> dialog = waitForDialog<QDialog>(c.kind);
            ASSERT_NE(dialog, nullptr);
            if (hides)
                hidePanel();
            else
                coordinator()->registry().reload();
            EXPECT_TRUE(spinUntil([&] { return dialog == nullptr; }, 10s)) << "the dialog stayed";
            EXPECT_TRUE(waitUntilGone(c.kind));
        }
    }

    ASSERT_NE(openPanel(), nullptr);
    askRename();
    auto* rename = waitForDialog<QInputDialog>(CustomItemsProvider::renameDialogKind);
    ASSERT_NE(rename, nullptr);
    rename->setTextValue(QStringLiteral("Quarterly"));
    rename->accept();
    // The row object created above is shared with the store, so the new name can be read from it
    // although the providers have been replaced since.
    EXPECT_TRUE(spinUntil([&] { return custom->items.get().front().displayName == u"Quarterly"; }, 10s));

    // The approval question was closed twice above without an answer. That it has to appear again
    // shows that closing it did not count as consent.
    askApproval();
    auto* question = waitForDialog<QMessageBox>(SystemPluginAlertPresenter::approvalKind);
    ASSERT_NE(question, nullptr);
    for (QAbstractButton* button : question->buttons())
        if (button->text() == text("plugins.approve.allow"))
            button->click();
    // The approval is looked up by the digest of the script's contents, not by its path, so the
    // file has to stay unchanged until this check.
    const auto digest = fileDigestText(plugin);
    ASSERT_TRUE(digest);
    EXPECT_TRUE(spinUntil([&] { return store().preferences().allowedPluginHashes.get().contains(*digest); }, 10s));
}

// A click on an untrusted plugin's tile asks for approval above the open panel, as the questions
// of its menus do; once allowed, the panel has the keyboard again and the plugin has run.
TEST_F(DialogsOnX11, ApprovingAPluginFromItsTileLeavesThePanelInFrontWithThePluginRun)
{
    QTemporaryDir pluginsFolder;
    const QString plugin = pluginsFolder.filePath(QStringLiteral("probe.1m.sh"));
    {
        QFile script(plugin);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/zsh\necho approved probe\n");
    }
    QFile::setPermissions(plugin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto plugins = std::make_shared<TabRow>(TabRowType::plugins);
    plugins->folderPath = std::optional(pluginsFolder.path());
    useRows({plugins});
    QWidget* view = openPanel();
    ASSERT_NE(view, nullptr);

    const auto row = provider<RowProvider>(0);
    ASSERT_NE(row, nullptr);
    const auto& tiles = row->items();
    const auto tile = std::ranges::find_if(tiles, [](const RowItem& item) { return item.userData && item.userData->endsWith(u"probe.1m.sh"); });
    ASSERT_NE(tile, tiles.end());
    // The position in the provider's items is used as the position in the strip, so the two have
    // to be in the same order.
    const int index = static_cast<int>(tile - tiles.begin());
    // There is only one row, so the first row view is its view; value(0) gives null instead of
    // failing when there is none.
    const auto* rowView = view->findChildren<TabRowView*>().value(0);
    ASSERT_NE(rowView, nullptr);
    TileStrip* strip = rowView->strip();
    // The strip may lag behind the provider, so a tile at index 0 is clicked only once the strip
    // holds at least one tile.
    ASSERT_TRUE(spinUntil([&] { return isOnScreen(strip) && index < static_cast<int>(strip->tiles().size()); }, 10s));
    // The tile's rectangle is relative to the strip's content widget and has to be mapped from
    // there, or a scrolled strip would be clicked in the wrong place.
    hands->click(strip->content()->mapToGlobal(strip->tileRect(index).center()));

    auto* question = waitForDialog<QMessageBox>(SystemPluginAlertPresenter::approvalKind);
    ASSERT_NE(question, nullptr) << "no approval question";
    EXPECT_EQ(openPanelView(), view) << "the panel hid under the question";
    saveScreenshot(QStringLiteral("plugin-approval-above-panel-on-x11.png"));
    QAbstractButton* allow = nullptr;
    for (QAbstractButton* button : question->buttons())
        if (button->text() == text("plugins.approve.allow"))
            allow = button;
    ASSERT_NE(allow, nullptr);
    // Clicked on the server, unlike the approval in the test before, because the return of the
    // keyboard to the panel is part of what is checked.
    hands->click(*allow);

    EXPECT_TRUE(waitUntilGone(SystemPluginAlertPresenter::approvalKind));
    // Compared with the view from before the question, so a panel that was closed and rebuilt as
    // another widget would not pass.
    EXPECT_TRUE(spinUntil([&] { return openPanelView() == view && QApplication::activeWindow() == view->window(); }, 10s))
        << "the panel did not come back to the front";
    // The title is the script's output and not its file name, so it can appear only after a run.
    // Starting the script takes longer than a redraw, hence 30 s where other waits have 10.
    EXPECT_TRUE(spinUntil([&] { return titles(*row).contains(QStringLiteral("approved probe")); }, 30s)) << titles(*row).join(u',').toStdString();
    saveScreenshot(QStringLiteral("plugin-approved-panel-on-x11.png"));
}

} // namespace

} // namespace lumenfly::test
