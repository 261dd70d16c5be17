#include "OpenPanel.h"
#include "X11Session.h"
#include "Screenshot.h"

#include "TestClient.h"
#include "XKeys.h"
#include "app/LumenflyApplication.h"
#include "app/SingleInstance.h"
#include "clipboard/ClipboardEntry.h"
#include "clipboard/ModelContext.h"
#include "model/ConfigurationStore.h"
#include "model/Preferences.h"
#include "model/RowRegistry.h"
#include "panel/OverlayController.h"
#include "panel/OverlayView.h"
#include "platform/GlobalShortcuts.h"
#include "platform/ModifierFlags.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/x11/XProperties.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/LogCaptureSink.h"
#include "settings/SettingsScene.h"
#include "settings/ShortcutRecorder.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelShortcut.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>


#include <gtest/gtest.h>

#include <algorithm>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t altKey = 0xffe9;
constexpr xcb_keysym_t tabKey = 0xff09;
constexpr xcb_keysym_t returnKey = 0xff0d;

// Keys pressed on the server as a user would, through XTest.
class Keyboard {
public:
    explicit Keyboard(const XConnection& connection) : connection(connection) {}

    void press(xcb_keysym_t keysym) { fake(XCB_KEY_PRESS, keysym); }
    void release(xcb_keysym_t keysym) { fake(XCB_KEY_RELEASE, keysym); }
    void tap(xcb_keysym_t keysym)
    {
        press(keysym);
        release(keysym);
    }

private:
    void fake(std::uint8_t type, xcb_keysym_t keysym)
    {
        const xcb_keycode_t code = keycodeOf(connection, keysym);
        ASSERT_NE(code, 0) << "no key for keysym " << keysym;
        fakeKey(connection, type, code);
    }

    const XConnection& connection;
};

class LumenflyOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        ASSERT_TRUE(client.isRunning());
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
    }

    void TearDown() override
    {
        // Nothing of the test's keys stays down for the next test.
        keyboard.release(tabKey);
        keyboard.release(altKey);
        application.reset();
    }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }

    xcb_window_t activeWindow() const
    {
        return XProperties::windows(XProperties::read(connection(), connection().root(), connection().atoms().netActiveWindow))
            .value_or(std::vector<xcb_window_t> {})
            .front();
    }

    bool waitForActive(xcb_window_t window) const
    {
        return spinUntil([&] { return activeWindow() == window; }, 10s);
    }

    int windowsRow() const
    {
        const auto& providers = coordinator()->registry().providers();
        const auto found = std::ranges::find_if(providers, [](const auto& provider) { return provider->id() == TabRowType::windows; });
        return found == providers.end() ? -1 : int(found - providers.begin());
    }

    // Until the window module has taken in windows just opened, which it learns of a moment later.
    bool waitUntilListed(const QStringList& titles) const
    {
        return windowsRow() >= 0 && spinUntil(
                   [&] {
                       RowProvider& row = *coordinator()->registry().providers()[std::size_t(windowsRow())];
                       row.refresh();
                       return std::ranges::all_of(titles, [&](const QString& title) {
                           return std::ranges::any_of(row.items(), [&](const RowItem& item) { return item.title == title; });
                       });
                   },
                   10s);
    }

    OverlayView* waitForPanel() const
    {
        spinUntil([] { return openPanelView() != nullptr; }, 10s);
        return openPanelView();
    }

    // The client copies the text, which the clipboard row records, and copies something else;
    // then the panel opens over the application in front and the text's tile is chosen with Return.
    void pasteFromTheClipboardRow(const QString& text)
    {
        ASSERT_TRUE(client.request(QStringLiteral("copy ") + text, QStringLiteral("copied")));
        const auto isRecorded = [&] {
            const auto entries = application->scene().delegate().container()->fetch();
            return entries && std::ranges::any_of(*entries, [&](const auto& entry) { return entry->textPayload == text; });
        };
        ASSERT_TRUE(spinUntil(isRecorded, 10s)) << "the copy never reached the clipboard history";
        // What is pasted from here on can only come from the application's own copy.
        ASSERT_TRUE(client.request(QStringLiteral("copy something else"), QStringLiteral("copied")));

        // Opened as the tray menu opens it.
        coordinator()->toggle();
        OverlayView* view = waitForPanel();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(spinUntil([&] { return activeWindow() == static_cast<xcb_window_t>(view->window()->winId()); }, 10s));
        // The application hears of it a little after the server says so; until then it would still take
        // the target for active and paste before the target had its focus back, as no user is quick enough to.
        const Workspace& workspace = application->platform().platform().workspace;
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto front = workspace.frontmostApplication();
                return front && front->pid == QCoreApplication::applicationPid();
            },
            10s));
        const auto& providers = coordinator()->registry().providers();
        const auto clipboardRow = std::ranges::find_if(providers, [](const auto& provider) { return provider->id() == TabRowType::clipboard; });
        ASSERT_NE(clipboardRow, providers.end());
        const auto& tiles = (*clipboardRow)->items();
        const auto tile = std::ranges::find_if(tiles, [&](const RowItem& item) { return item.title.contains(text); });
        ASSERT_NE(tile, tiles.end());
        view->controller().selectItem(tile->id, int(clipboardRow - providers.begin()));
        keyboard.tap(returnKey);
    }

    TestClient client;
    Keyboard keyboard {connection()};
    std::unique_ptr<LumenflyApplication> application;
};

// The panel as a user meets it: Alt+Tab opens it on top of the client's windows with their titles
// and takes the keyboard, Tab again moves on, and letting go of Alt brings the chosen window up.
TEST_F(LumenflyOnX11, AltTabListsTheClientsWindowsAndLettingGoActivatesTheChosenOne)
{
    const auto notes = client.open(QStringLiteral("notes"), QStringLiteral("title=Meeting notes width=500 height=400 colour=#3060a0"));
    const auto sketch = client.open(QStringLiteral("sketch"), QStringLiteral("title=Sketch board width=600 height=350 colour=#a06030"));
    ASSERT_TRUE(notes && sketch);
    ASSERT_TRUE(waitForActive(*sketch));

    ASSERT_TRUE(waitUntilListed({QStringLiteral("Meeting notes"), QStringLiteral("Sketch board")}));
    application->scene().delegate().store()->preferences().activateOnModifierRelease.set(true);

    Preferences& preferences = application->scene().delegate().store()->preferences();
    const auto placement = std::pair(preferences.overlayFractionX.get(), preferences.overlayFractionY.get());

    keyboard.press(altKey);
    keyboard.tap(tabKey);
    OverlayView* view = waitForPanel();
    ASSERT_NE(view, nullptr);
    QWidget* panelWindow = view->window();
    const auto panel = static_cast<xcb_window_t>(panelWindow->winId());

    // Mapped, on every desktop, above the client's windows, with the keyboard.
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == panel; }, 10s)) << "the panel never became the active window";
    const XcbPointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection().handle(), xcb_get_window_attributes(connection().handle(), panel), nullptr));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    const auto desktop = XProperties::cardinal(XProperties::read(connection(), panel, connection().atoms().netWmDesktop));
    EXPECT_EQ(desktop, 0xFFFFFFFFu);
    const auto stacking = XProperties::windows(XProperties::read(connection(), connection().root(), connection().atoms().netClientListStacking));
    ASSERT_TRUE(stacking);
    const auto position = [&](xcb_window_t window) { return std::ranges::find(*stacking, window) - stacking->begin(); };
    EXPECT_GT(position(panel), position(*notes));
    EXPECT_GT(position(panel), position(*sketch));
    const XcbPointer<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection().handle(), xcb_get_input_focus(connection().handle()), nullptr));
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->focus, panel);

    // The windows row's tiles carry the client's titles.
    QStringList titles;
    ASSERT_TRUE(spinUntil(
        [&] {
            titles.clear();
            for (QWidget* tile : view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^row\\.%1\\.tile\\.").arg(windowsRow()))))
                titles << tile->accessibleName();
            return titles.contains(QStringLiteral("Meeting notes")) && titles.contains(QStringLiteral("Sketch board"));
        },
        10s))
        << titles.join(QStringLiteral(", ")).toStdString();

    // For people to look at.
    saveScreenshot(QStringLiteral("panel-on-x11.png"));

    // The windows row is not the first of the default tab: the selection starts on its first tile,
    // as arrow keys would bring it there.
    OverlayController& controller = view->controller();
    const auto& windowTiles = coordinator()->registry().providers()[std::size_t(windowsRow())]->items();
    controller.selectItem(windowTiles.front().id, windowsRow());
    const int first = controller.selectedItemIndex();
    keyboard.tap(tabKey);
    ASSERT_TRUE(spinUntil([&] { return controller.selectedItemIndex() == first + 1; }, 10s));
    const auto chosen = controller.selectedItem(windowsRow());
    ASSERT_TRUE(chosen);
    const auto chosenWindow = static_cast<xcb_window_t>(chosen->section(QLatin1Char('-'), -1).toUInt());
    ASSERT_TRUE(chosenWindow == *notes || chosenWindow == *sketch) << chosen->toStdString();

    keyboard.release(altKey);
    EXPECT_TRUE(waitForActive(chosenWindow)) << "the chosen window did not become active";
    EXPECT_TRUE(spinUntil([&] { return coordinator()->overlay().window() == nullptr; }, 10s));
    // Where the window manager put the panel was where we asked: nothing taken for a user's move.
    EXPECT_EQ(std::pair(preferences.overlayFractionX.get(), preferences.overlayFractionY.get()), placement);
}

// Another client's copy lands in the clipboard row, and choosing it there pastes it back into
// that client: our own copy goes on the clipboard, the client comes forward and gets Ctrl+V.
TEST_F(LumenflyOnX11, AnotherClientsCopyIsRecordedAndPastedBackIntoIt)
{
    const auto editor = client.open(QStringLiteral("editor"), QStringLiteral("title=Draft width=500 height=300"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitForActive(*editor));
    const QString text = QStringLiteral("three words here");
    pasteFromTheClipboardRow(text);
    const auto pasted = client.waitForLine(QStringLiteral("pasted"));
    ASSERT_TRUE(pasted) << "the client was never sent Ctrl+V";
    EXPECT_EQ(*pasted, QStringLiteral("pasted editor ") + text);
    EXPECT_EQ(activeWindow(), *editor);
}

// A terminal takes Ctrl+V as a key for the program inside it: the entry arrives there as typed
// text through the primary selection and Shift+Insert.
TEST_F(LumenflyOnX11, AClipboardEntryPastedIntoXtermArrivesAsTypedText)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "no xterm on this machine (scripts/install-deps.sh installs it)";
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString typed = folder.filePath(QStringLiteral("typed"));
    QProcess terminal;
    // Without line editing, cat takes each character as it comes, no Return needed.
    terminal.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("stty -icanon; cat > \"$0\""), typed});
    ASSERT_TRUE(terminal.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess*)> ends(&terminal, [](QProcess* process) {
        process->kill();
        process->waitForFinished();
    });
    const Workspace& workspace = application->platform().platform().workspace;
    const auto isFront = [&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == std::int32_t(terminal.processId());
    };
    ASSERT_TRUE(spinUntil(isFront, 10s)) << "xterm never came to the front";
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(typed); }, 10s)) << "the shell in xterm never started";

    const QString text = QStringLiteral("echo 'in a terminal'");
    pasteFromTheClipboardRow(text);
    const auto content = [&] {
        QFile file(typed);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(spinUntil([&] { return content() == text; }, 10s)) << content().toStdString();
    EXPECT_TRUE(isFront());
}

// A shortcut another program holds is refused and said so, and the tray's way in still works.
TEST_F(LumenflyOnX11, AShortcutAnotherProgramHoldsIsReportedAndTheTrayStillOpensThePanel)
{
    const KeyShortcut taken {Qt::Key_J, ModifierFlag::command | ModifierFlag::option};
    const xcb_keycode_t code = keycodeOf(connection(), 'j');
    ASSERT_NE(code, 0);
    const auto grab = xcb_grab_key_checked(connection().handle(), 1, connection().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
        code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(XcbPointer<xcb_generic_error_t>(xcb_request_check(connection().handle(), grab)), nullptr);
    const std::unique_ptr<void, std::function<void(void*)>> letGo(this, [&](void*) {
        xcb_ungrab_key(connection().handle(), code, connection().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        xcb_flush(connection().handle());
    });

    GlobalShortcuts& shortcuts = application->seams().shortcuts;
    const ShortcutName& name = toggleLumenfly();
    ASSERT_EQ(shortcuts.refusal(name), std::nullopt) << "the default shortcut is free on this server";
    shortcuts.setShortcut(name, taken);
    // Known once the server has answered the grab.
    ASSERT_TRUE(spinUntil([&] { return shortcuts.refusal(name).has_value(); }, 10s));
    const auto refusal = shortcuts.refusal(name);
    EXPECT_TRUE(refusal->contains(QStringLiteral("Ctrl+Alt+J"))) << refusal->toStdString();

    coordinator()->toggle();
    EXPECT_NE(waitForPanel(), nullptr);

    shortcuts.setShortcut(name, name.defaultShortcut);
    EXPECT_EQ(shortcuts.refusal(name), std::nullopt);
}

// The tray's Settings entry opens the settings window on the X server, and recording a shortcut
// another program holds there says so, in the interface's own words.
TEST_F(LumenflyOnX11, TheTraysSettingsOpenTheWindowWhereATakenShortcutIsShownAsSuch)
{
    const xcb_keycode_t code = keycodeOf(connection(), 'j');
    ASSERT_NE(code, 0);
    const auto grab = xcb_grab_key_checked(connection().handle(), 1, connection().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
        code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(XcbPointer<xcb_generic_error_t>(xcb_request_check(connection().handle(), grab)), nullptr);
    GlobalShortcuts& shortcuts = application->seams().shortcuts;
    const ShortcutName& name = toggleLumenfly();
    const std::unique_ptr<void, std::function<void(void*)>> letGo(this, [&](void*) {
        shortcuts.setShortcut(name, name.defaultShortcut);
        xcb_ungrab_key(connection().handle(), code, connection().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        xcb_flush(connection().handle());
    });

    const Menu menu = application->scene().menu();
    const auto entry = std::ranges::find(menu.items, QStringLiteral("menubar.settings"), &MenuItem::identifier);
    ASSERT_NE(entry, menu.items.end());
    ASSERT_TRUE(entry->isEnabled);
    entry->handler();
    SettingsScene* scene = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && (scene = window->findChild<SettingsScene*>()))
                    return window->windowHandle() && window->windowHandle()->isExposed();
            return false;
        },
        10s));

    auto* recorder = scene->findChild<ShortcutRecorder*>();
    ASSERT_NE(recorder, nullptr);
    recorder->startRecording();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(recorder->field(), &press);
    EXPECT_EQ(shortcuts.shortcut(name), (KeyShortcut {Qt::Key_J, ModifierFlag::command | ModifierFlag::option}));
    // The recorder shows the refusal once the server has answered the grab.
    ASSERT_TRUE(spinUntil([&] { return shortcuts.refusal(name).has_value(); }, 10s));
    const auto refusal = shortcuts.refusal(name);
    EXPECT_TRUE(recorder->refusalLabel()->isVisible());
    EXPECT_TRUE(recorder->refusalLabel()->text().contains(*refusal)) << recorder->refusalLabel()->text().toStdString();

    // For people to look at, with the refusal shown.
    saveScreenshot(QStringLiteral("settings-on-x11.png"));
}

// A second start, as a desktop runs it for a link, hands the link to the running application and
// leaves with success.
TEST_F(LumenflyOnX11, ASecondStartHandsItsLinkToTheFirstAndLeaves)
{
    LogCaptureSink logs;
    ScopedLogSink capture {logs};
    auto instance = SingleInstance::claim(SingleInstance::socketPath(Paths::processEnvironment()), {});
    ASSERT_TRUE(instance);
    application->serve(std::move(*instance));

    const QString link = QStringLiteral("lumenfly://handed-over/by-a-second-start");
    QProcess second;
    second.start(QStringLiteral(LUMENFLY_BINARY), {link});
    // The event loop runs meanwhile: the first instance answers from it.
    ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto records = logs.records();
            return std::ranges::any_of(records, [&](const LogRecord& record) { return record.text.contains(link); });
        },
        10s))
        << "the link never reached the running application";
}

// People often let go of Alt while Tab is still down: the release must still reach the panel.
TEST_F(LumenflyOnX11, LettingGoOfAltBeforeTabStillActivatesTheChosenWindow)
{
    const auto first = client.open(QStringLiteral("first"), QStringLiteral("title=First window"));
    const auto second = client.open(QStringLiteral("second"), QStringLiteral("title=Second window"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitForActive(*second));
    ASSERT_TRUE(waitUntilListed({QStringLiteral("First window"), QStringLiteral("Second window")}));
    application->scene().delegate().store()->preferences().activateOnModifierRelease.set(true);

    keyboard.press(altKey);
    keyboard.tap(tabKey);
    OverlayView* view = waitForPanel();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == static_cast<xcb_window_t>(view->window()->winId()); }, 10s));
    OverlayController& controller = view->controller();
    const auto& windowTiles = coordinator()->registry().providers()[std::size_t(windowsRow())]->items();
    controller.selectItem(windowTiles.front().id, windowsRow());
    const int selected = controller.selectedItemIndex();

    keyboard.press(tabKey);
    ASSERT_TRUE(spinUntil([&] { return controller.selectedItemIndex() == selected + 1; }, 10s));
    const auto chosen = controller.selectedItem(windowsRow());
    ASSERT_TRUE(chosen);
    keyboard.release(altKey);
    keyboard.release(tabKey);
    EXPECT_TRUE(waitForActive(static_cast<xcb_window_t>(chosen->section(QLatin1Char('-'), -1).toUInt())))
        << "letting go of Alt first activated nothing";
}

// Three copies of one terminal are one application, as the desktop's own docks show them: one tile
// in the applications row over the windows of all three, which brings back the one last used and
// asks each copy to quit.
TEST_F(LumenflyOnX11, CopiesOfOneApplicationShareOneTile)
{
    std::vector<std::unique_ptr<TestClient>> terminals;
    std::vector<xcb_window_t> shells;
    QStringList titles;
    for (int copy = 1; copy <= 3; ++copy) {
        terminals.push_back(std::make_unique<TestClient>());
        const QString title = QStringLiteral("Shell %1").arg(copy);
        const auto shell = terminals.back()->open(QStringLiteral("main"), QStringLiteral("title=%1 class=xterm,XTerm colour=#202020").arg(title));
        ASSERT_TRUE(shell);
        shells.push_back(*shell);
        titles << title;
    }
    ASSERT_TRUE(waitUntilListed(titles));
    // The second copy's window is the last one used before another application came forward.
    XWindowCommands(connection()).activate(shells[1]);
    ASSERT_TRUE(waitForActive(shells[1]));
    const auto other = client.open(QStringLiteral("other"), QStringLiteral("title=Notes"));
    ASSERT_TRUE(other && waitForActive(*other));

    coordinator()->toggle();
    OverlayView* view = waitForPanel();
    ASSERT_NE(view, nullptr);
    const auto& providers = coordinator()->registry().providers();
    const auto applicationsRow = std::ranges::find_if(providers, [](const auto& provider) { return provider->id() == TabRowType::applications; });
    ASSERT_NE(applicationsRow, providers.end());
    const auto terminalTiles = [&] {
        std::vector<RowItem> found;
        std::ranges::copy_if((*applicationsRow)->items(), std::back_inserter(found), [](const RowItem& item) { return item.title == u"XTerm"; });
        return found;
    };
    ASSERT_EQ(terminalTiles().size(), 1u);
    const RowItem tile = terminalTiles().front();
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == static_cast<xcb_window_t>(view->window()->winId()); }, 10s));
    const int row = int(applicationsRow - providers.begin());
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto shown = view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^row\\.%1\\.tile\\.").arg(row)));
            return std::ranges::any_of(shown, [](const QWidget* shownTile) { return shownTile->accessibleName() == u"XTerm"; });
        },
        10s));
    // For people to look at.
    saveScreenshot(QStringLiteral("applications-on-x11.png"));

    // Chosen as a user chooses it: the panel goes, the application comes.
    view->controller().selectItem(tile.id, row);
    keyboard.tap(returnKey);
    EXPECT_TRUE(waitForActive(shells[1])) << "the terminal's last used window did not come back";

    // One window of it chosen in the windows row is the one that comes, not the last used.
    coordinator()->toggle();
    view = waitForPanel();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == static_cast<xcb_window_t>(view->window()->winId()); }, 10s));
    const QString thirdShell = QStringLiteral("win-%1-%2").arg(terminals[2]->pid()).arg(shells[2]);
    ASSERT_TRUE(waitUntilListed({QStringLiteral("Shell 3")}));
    view->controller().selectItem(thirdShell, windowsRow());
    ASSERT_EQ(view->controller().selectedItem(windowsRow()), std::optional(thirdShell));
    keyboard.tap(returnKey);
    EXPECT_TRUE(waitForActive(shells[2])) << "the chosen window of the terminal did not come";

    // The rows were made anew for this opening.
    const auto& reopened = coordinator()->registry().providers();
    const auto applications = std::ranges::find_if(reopened, [](const auto& provider) { return provider->id() == TabRowType::applications; });
    ASSERT_NE(applications, reopened.end());
    (*applications)->refresh();
    const auto reopenedTile = std::ranges::find((*applications)->items(), tile.id, &RowItem::id);
    ASSERT_NE(reopenedTile, (*applications)->items().end());
    (*applications)->perform(RowAction::quitApp, *reopenedTile);
    for (const auto& terminal : terminals)
        EXPECT_EQ(terminal->waitForLine(QStringLiteral("deleted main")), QStringLiteral("deleted main"));
    // Another application's window stays.
    EXPECT_TRUE(client.request(QStringLiteral("title other Notes"), QStringLiteral("titled other")));
}

} // namespace

} // namespace lumenfly::test
