/*
 * Walks the onboarding wizard through its pages on a simulated desktop and checks which page,
 * buttons and window level follow from the permissions. WizardWorld joins the coordinator, which
 * holds the step and decides where advance leads, to the real wizard window. Tests set permissions
 * and the shortcut, open a page with show and click its buttons; the pages answer changes of
 * permission, shortcut and language by rebuilding. Delays run on the world's executor, so time
 * passes only when a test advances it. Replaced widgets are deleted later, which is why some tests
 * call settle before looking again.
 */
#include "settings/LocalizedTitleWindow.h"
#include "settings/OnboardingCoordinator.h"
#include "settings/OnboardingSteps.h"
#include "settings/OnboardingWizardView.h"
#include "settings/SettingsContext.h"
#include "settings/ShortcutRecorder.h"

#include "settings/SettingsWorld.h"

#include "support/Printers.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

using Step = OnboardingCoordinator::Step;

// A press and a release in the middle of the button, as the user's click arrives.
void click(QAbstractButton* button)
{
    // In a helper this ends only the helper, so the calling test goes on after the failure is
    // recorded.
    ASSERT_NE(button, nullptr);
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    // The press lists the left button as held and the release lists none, as Qt reports the
    // buttons after the event. Both events live on the stack and are sent, not posted, so the
    // button's action has run by the time click returns.
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
}

// The wizard shown in its window on the simulated desktop, with the permissions on virtual time.
// Every permission starts missing; tests grant them through the service's fields or the sim.
class WizardWorld : public SettingsWorld {
public:
    WizardWorld()
    {
        // With capture refused, a request for screen recording fails until a test allows it.
        desktop.windows().setScreenCaptureAllowed(false);
        coordinator = std::make_unique<OnboardingCoordinator>(permissions, [this] { ++completions; }, executor, desktop.application());
        // Takes the place of the real prompt. It notes whether the wizard was floating at that
        // moment, since a later check could not tell if the level was lowered before or after the
        // prompt, and then passes the request to the simulated windows, which count it.
        coordinator->promptAccessibility = [this] {
            floatingWhenPrompted = isFloating();
            desktop.windows().isProcessTrustedWithPrompt(true);
        };
    }

    ~WizardWorld()
    {
        // The window goes first and pending deletions are carried out at once, while the
        // coordinator and the rest of the world that the pages refer to are still alive.
        window.reset();
        settle();
    }

    // Opens the wizard on a page, as the shell does.
    void show(Step step = Step::welcome)
    {
        // Set before the window is made, so the wizard is built on this page right away. The
        // coordinator then needs its window before bringToFront can raise it.
        coordinator->step = step;
        window = makeOnboardingWindow(context, *coordinator);
        coordinator->window = window.get();
        window->show();
        coordinator->bringToFront();
    }

    // Lets replaced pages go, as the event loop would.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    OnboardingStepView* page() const
    {
        // Looked up on each call, because the page object is replaced when the step or the
        // language changes. The window must exist, so show has to come first; the same holds for
        // the lookups below.
        const auto* view = window->findChild<OnboardingWizardView*>();
        return view ? view->page() : nullptr;
    }
    // Buttons carry their localization key as object name, so a test finds them independently of
    // the language. Returns null if the page has no such button.
    QPushButton* button(const QString& key) const { return window->findChild<QPushButton*>(key); }
    QStringList buttonKeys() const
    {
        QStringList keys;
        // Follows the order in which the buttons were added to the page, and the tests compare
        // that order too.
        for (const QPushButton* each : window->findChildren<QPushButton*>())
            keys << each->objectName();
        return keys;
    }
    QLabel* label(const char* name) const { return window->findChild<QLabel*>(QString::fromLatin1(name)); }

    bool isFloating() const
    {
        // Asks the native window rather than the widget, because its flag is the one in force on
        // the desktop. Before the first show there is no native window and the answer is false.
        return window && window->windowHandle() && window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    }

    // Declared before the window, so that it is also destroyed after it.
    std::unique_ptr<OnboardingCoordinator> coordinator;
    std::unique_ptr<LocalizedTitleWindow> window;
    int completions = 0;
    // Stays empty until a prompt appears, so "not floating" can be told apart from "never
    // prompted".
    std::optional<bool> floatingWhenPrompted;
};

// Raw values 0 to 3 are the pages in order; the neighbours on both sides, -1 and 4, give no step
// instead of being clamped.
TEST(OnboardingTest, StepsFromRawValues)
{
    const std::pair<int, std::optional<Step>> cases[] = {
        {-1, std::nullopt}, {0, Step::welcome}, {1, Step::accessibility}, {2, Step::screenRecording}, {3, Step::fullDiskAccess}, {4, std::nullopt}};
    for (const auto& [raw, step] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(OnboardingCoordinator::fromRaw(raw), step);
    }
}

// Calls advance without a window, so only the coordinator's decision is tested.
TEST(OnboardingTest, AdvanceMovesThroughThePagesAndCompletesOnTheLast)
{
    // readable: what the disk answers when advance probes it again; the field starts at the opposite.
    struct AdvanceCase {
        const char* name;
        Step from;
        bool screenRecordingGranted;
        bool readable;
        Step to;
        int completions;
    };
    // Missing screen recording holds the wizard where it is. Once granted, the disk decides:
    // readable completes the wizard on the spot, unreadable leads to the Full Disk Access page,
    // which completes it even while the access is still missing.
    const AdvanceCase cases[] = {
        {"welcome", Step::welcome, false, true, Step::accessibility, 0},
        {"accessibility", Step::accessibility, false, true, Step::screenRecording, 0},
        {"screen recording missing", Step::screenRecording, false, true, Step::screenRecording, 0},
        {"screen recording, disk readable", Step::screenRecording, true, true, Step::screenRecording, 1},
        {"screen recording, disk unreadable", Step::screenRecording, true, false, Step::fullDiskAccess, 0},
        {"full disk access", Step::fullDiskAccess, true, false, Step::fullDiskAccess, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardWorld world;
        if (!c.readable)
            world.makeRecentItemsUnreadable();
        // A stale value on purpose. In the "disk readable" case the field says false while the
        // disk can be read; an advance that trusted the field would go to Full Disk Access instead
        // of completing.
        world.permissions.recentItemsReadable = !c.readable;
        world.permissions.screenRecordingGranted = c.screenRecordingGranted;
        world.coordinator->step = c.from;
        world.coordinator->advance();
        EXPECT_EQ(world.coordinator->step.get(), c.to);
        EXPECT_EQ(world.completions, c.completions);
    }
}

// Opens each page with fixed permissions and compares its symbol, texts, alignment and buttons.
// Whether the screen recording page is the last one shows in its button: finish if the recent
// items are readable or there are no settings to open, next otherwise.
TEST(OnboardingTest, PagesShowWhatTheirPermissionAllows)
{
    struct PageCase {
        const char* name;
        Step step;
        bool accessibility = false;
        bool screenRecording = false;
        bool readable = false;
        bool canOpenSystemSettings = false;
        const char* symbol;
        const char* titleKey;
        const char* bodyKey;
        bool isBodyCentred;
        QStringList buttons;
    };
    const PageCase cases[] = {
        {"welcome", Step::welcome, false, false, false, false, "rectangle.3.offgrid", "onboarding.welcome.title",
            "onboarding.welcome.body", true, {"onboarding.welcome.start"}},
        {"accessibility missing", Step::accessibility, false, false, false, false, "accessibility", "onboarding.accessibility.title",
            "onboarding.accessibility.body", true, {"onboarding.quit", "onboarding.requestAccess"}},
        {"accessibility granted", Step::accessibility, true, false, false, false, "checkmark.circle.fill",
            "onboarding.accessibility.granted.title", "onboarding.accessibility.granted.body", false, {"onboarding.next"}},
        {"screen recording missing", Step::screenRecording, true, false, true, false, "record.circle.fill",
            "onboarding.screenRecording.title", "onboarding.screenRecording.body", true, {"onboarding.quit", "onboarding.requestAccess"}},
        {"screen recording granted, last page", Step::screenRecording, true, true, true, false, "checkmark.circle.fill",
            "onboarding.screenRecording.granted.title", "onboarding.screenRecording.granted.body", true, {"onboarding.finish"}},
        {"screen recording granted, more to come", Step::screenRecording, true, true, false, true, "checkmark.circle.fill",
            "onboarding.screenRecording.grantedMore.title", "onboarding.screenRecording.granted.body", true, {"onboarding.next"}},
        {"screen recording granted, no settings gate the recent items", Step::screenRecording, true, true, false, false,
            "checkmark.circle.fill", "onboarding.screenRecording.granted.title", "onboarding.screenRecording.granted.body", true,
            {"onboarding.finish"}},
        {"full disk access missing, settings to open", Step::fullDiskAccess, true, true, false, true, "clock.arrow.circlepath",
            "onboarding.fullDiskAccess.title", "onboarding.fullDiskAccess.body", true, {"onboarding.skip", "onboarding.openSettings"}},
        // No settings to grant it in (X11): nothing gates the lists, so the page has nothing to skip.
        {"full disk access without settings for it", Step::fullDiskAccess, true, true, false, false, "checkmark.circle.fill",
            "onboarding.fullDiskAccess.granted.title", "onboarding.fullDiskAccess.granted.body", false, {"onboarding.finish"}},
        {"full disk access granted", Step::fullDiskAccess, true, true, true, false, "checkmark.circle.fill",
            "onboarding.fullDiskAccess.granted.title", "onboarding.fullDiskAccess.granted.body", false, {"onboarding.finish"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardWorld world;
        // The granted page names the panel's shortcut, so it has to be one with a known text:
        // Space with the command modifier reads "Ctrl+Space".
        world.desktop.shortcuts().setShortcut(world.context.panelShortcut, KeyShortcut {Qt::Key_Space, ModifierFlag::command});
        world.context.canOpenSystemSettings = c.canOpenSystemSettings;
        // All set before show, so the page is built from them and no grant happens while it is
        // open, which would bring in the delayed advance.
        world.permissions.accessibilityGranted = c.accessibility;
        world.permissions.screenRecordingGranted = c.screenRecording;
        world.permissions.recentItemsReadable = c.readable;
        world.show(c.step);

        ASSERT_NE(world.label("onboardingSymbol"), nullptr);
        EXPECT_EQ(world.label("onboardingSymbol")->property("symbol").toString(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(world.label("onboardingTitle")->text(), world.text(c.titleKey));
        // This body alone takes the shortcut as an argument; the other keys in the table are
        // complete texts.
        const QString body = QString::fromLatin1(c.bodyKey) == "onboarding.screenRecording.granted.body"
            ? world.localization.localizedString(c.bodyKey, "Ctrl+Space")
            : world.text(c.bodyKey);
        EXPECT_EQ(world.label("onboardingBody")->text(), body);
        EXPECT_EQ(world.label("onboardingBody")->alignment().testFlag(Qt::AlignHCenter), c.isBodyCentred);
        // Compares the whole list, so an extra button fails the case as much as a missing one or a
        // different order.
        EXPECT_EQ(world.buttonKeys(), c.buttons);
        for (const QString& key : c.buttons)
            EXPECT_EQ(world.button(key)->text(), world.text(key));
    }
}

// The page that names the panel's shortcut names the one the desktop lets Lumenfly hold; a refused
// one is named as refused, and without any the page says that none opens the panel.
TEST(OnboardingTest, TheShortcutNamedIsTheOneHeldOrNone)
{
    struct ShortcutCase {
        const char* name;
        std::optional<KeyShortcut> recorded;
        bool isRefused;
        const char* bodyKey;
        std::optional<QString> shortcutText;
        const char* english;
    };
    // On this desktop the command modifier is written Ctrl and the option modifier Alt, as the
    // expected texts show.
    const KeyShortcut ctrlSpace {Qt::Key_Space, ModifierFlag::command};
    const KeyShortcut altTab {Qt::Key_Tab, ModifierFlag::option};
    const ShortcutCase cases[] = {
        {"the default, held", altTab, false, "onboarding.screenRecording.granted.body", QStringLiteral("Alt+Tab"),
            "Press Alt+Tab at any time to open the panel."},
        {"a recording, held", ctrlSpace, false, "onboarding.screenRecording.granted.body", QStringLiteral("Ctrl+Space"),
            "Press Ctrl+Space at any time to open the panel."},
        {"the default, taken by another program", altTab, true, "onboarding.screenRecording.granted.refused.body",
            QStringLiteral("Alt+Tab"),
            "Lumenfly can’t use Alt+Tab: most often another program, such as the window manager, already uses it. Record another "
            "shortcut below; until then, the tray icon’s menu opens the panel."},
        {"cleared", std::nullopt, false, "onboarding.screenRecording.granted.noShortcut.body", std::nullopt,
            "No shortcut opens the panel yet. Record one below; until then, the tray icon’s menu opens the panel."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardWorld world;
        world.desktop.shortcuts().setShortcut(world.context.panelShortcut, c.recorded);
        // The recorded shortcut is dereferenced here, so a case marked as refused must have one;
        // the cleared case is therefore not marked.
        if (c.isRefused)
            world.desktop.shortcuts().setRefusal(*c.recorded, QStringLiteral("Another program, often the window manager, already uses it."));
        // Checks the choice of text on its own first, then the page that uses it, so a failure
        // shows which of the two is wrong.
        EXPECT_EQ(panelShortcutBody(world.desktop.shortcuts(), world.context.panelShortcut),
            (PanelShortcutBody {QString::fromLatin1(c.bodyKey), c.shortcutText}));

        // With all three granted, the screen recording page is the last one and shows the
        // shortcut's text instead of a request.
        world.permissions.accessibilityGranted = true;
        world.permissions.screenRecordingGranted = true;
        world.permissions.recentItemsReadable = true;
        world.show(Step::screenRecording);
        ASSERT_NE(world.label("onboardingBody"), nullptr);
        // Read as UTF-8 because the English texts contain typographic apostrophes, which Latin-1
        // would turn into several characters.
        EXPECT_EQ(world.label("onboardingBody")->text(), QString::fromUtf8(c.english));
        // The end is a success only with a shortcut that works; otherwise the page offers the recorder.
        const bool isHeld = QString::fromLatin1(c.bodyKey) == u"onboarding.screenRecording.granted.body";
        EXPECT_EQ(world.label("onboardingSymbol")->property("symbol").toString(),
            isHeld ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(world.label("onboardingTitle")->text(),
            world.text(isHeld ? "onboarding.screenRecording.granted.title" : "onboarding.screenRecording.granted.withoutShortcut.title"));
        // The recorder appears for a refused shortcut as well as for none, and stays away when the
        // shortcut is held.
        EXPECT_EQ(world.window->findChild<ShortcutRecorder*>() != nullptr, !isHeld);
        // Finish is offered in every case: lacking a working shortcut must not trap the user in
        // the wizard.
        EXPECT_EQ(world.buttonKeys().contains(QStringLiteral("onboarding.finish")), true);
    }
}

// On the last page with a refused shortcut, a shortcut recorded there that the desktop lets
// Lumenfly hold turns the page into the success it is; one refused in turn is named instead.
TEST(OnboardingTest, AShortcutRecordedOnTheLastPageEndsTheWizardWell)
{
    // Both combinations are refused, so the first recording below fails like the original shortcut
    // and only the second one, with Space, is held.
    const KeyShortcut altTab {Qt::Key_Tab, ModifierFlag::option};
    const KeyShortcut ctrlTab {Qt::Key_Tab, ModifierFlag::command};
    WizardWorld world;
    world.desktop.shortcuts().setShortcut(world.context.panelShortcut, altTab);
    world.desktop.shortcuts().setRefusal(altTab, QStringLiteral("Another program, often the window manager, already uses it."));
    world.desktop.shortcuts().setRefusal(ctrlTab, QStringLiteral("Another program, often the window manager, already uses it."));
    world.permissions.accessibilityGranted = true;
    world.permissions.screenRecordingGranted = true;
    world.permissions.recentItemsReadable = true;
    world.show(Step::screenRecording);

    // Records one shortcut the way a user does: click the field, then press the keys. The recorder
    // is looked up anew each time, since the page may have been rebuilt after the previous
    // recording. The asserts leave only this lambda, not the test.
    const auto recordOnPage = [&](int key, Qt::KeyboardModifiers modifiers) {
        auto* recorder = world.window->findChild<ShortcutRecorder*>();
        ASSERT_NE(recorder, nullptr);
        click(recorder->field());
        ASSERT_TRUE(recorder->isRecording());
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(recorder->field(), &press);
        // Deletes what the recording replaced, so the lookups that follow cannot find widgets of
        // the previous page.
        WizardWorld::settle();
    };
    // Control is stored as the command modifier, so this matches the refusal set for ctrlTab.
    recordOnPage(Qt::Key_Tab, Qt::ControlModifier);
    // The text now names Ctrl+Tab, the latest attempt, and uses another key than the page shown
    // when the refused shortcut was there from the start.
    EXPECT_EQ(world.label("onboardingBody")->text(),
        world.localization.localizedString("onboarding.screenRecording.granted.refused.below.body", "Ctrl+Tab"));
    EXPECT_NE(world.window->findChild<ShortcutRecorder*>(), nullptr);

    recordOnPage(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(world.label("onboardingSymbol")->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(world.label("onboardingTitle")->text(), world.text("onboarding.screenRecording.granted.title"));
    EXPECT_EQ(world.label("onboardingBody")->text(), world.localization.localizedString("onboarding.screenRecording.granted.body", "Ctrl+Space"));
    // Once a shortcut is held the recorder goes away and finish completes the wizard as on any
    // last page.
    EXPECT_EQ(world.window->findChild<ShortcutRecorder*>(), nullptr);
    click(world.button("onboarding.finish"));
    EXPECT_EQ(world.completions, 1);
}

// Each block has a world of its own, so counts such as prompts, terminations and completions start
// at zero.
TEST(OnboardingTest, ButtonsCarryOutTheirActions)
{
    {
        SCOPED_TRACE("welcome: start");
        WizardWorld world;
        world.show(Step::welcome);
        click(world.button("onboarding.welcome.start"));
        EXPECT_EQ(world.coordinator->step.get(), Step::accessibility);
        EXPECT_EQ(world.buttonKeys(), QStringList({"onboarding.quit", "onboarding.requestAccess"}));
    }
    {
        SCOPED_TRACE("accessibility: quit");
        WizardWorld world;
        world.show(Step::accessibility);
        click(world.button("onboarding.quit"));
        // The simulated application only counts the request, so the test goes on after quit.
        EXPECT_EQ(world.desktop.application().terminateCount(), 1);
    }
    {
        SCOPED_TRACE("accessibility: request, below the system's prompt");
        WizardWorld world;
        world.show(Step::accessibility);
        // Checked first, as the lowered level below would mean nothing if the window had not been
        // floating.
        ASSERT_TRUE(world.isFloating());
        click(world.button("onboarding.requestAccess"));
        EXPECT_EQ(world.desktop.windows().trustPrompts(), 1);
        // An empty optional is not equal to false, so this fails as well if the prompt never came.
        EXPECT_EQ(world.floatingWhenPrompted, false);
        // Asking is not being granted: the page stays until the permission changes.
        EXPECT_EQ(world.coordinator->step.get(), Step::accessibility);
    }
    {
        SCOPED_TRACE("full disk access: open settings, below them");
        WizardWorld world;
        // The folder has to be unreadable on the disk, not just in the field, because the disk may
        // be probed again.
        world.makeRecentItemsUnreadable();
        world.context.canOpenSystemSettings = true;
        world.show(Step::fullDiskAccess);
        click(world.button("onboarding.openSettings"));
        EXPECT_EQ(world.desktop.workspace().openedURLs(), std::vector<QUrl>({QUrl(PermissionsService::fullDiskAccessSettingsLink)}));
        EXPECT_FALSE(world.isFloating());
        // Opening the settings does not end the wizard, whereas skip in the next block does.
        EXPECT_EQ(world.completions, 0);
    }
    {
        SCOPED_TRACE("full disk access: skip");
        WizardWorld world;
        world.makeRecentItemsUnreadable();
        world.context.canOpenSystemSettings = true;
        world.show(Step::fullDiskAccess);
        click(world.button("onboarding.skip"));
        EXPECT_EQ(world.completions, 1);
    }
}

TEST(OnboardingTest, AccessibilityGrantAdvancesAfterTheDelay)
{
    WizardWorld world;
    world.show(Step::accessibility);
    // Hidden first, so that its being visible again below can come only from the grant.
    world.window->hide();
    const int activations = world.desktop.application().activationCount();

    world.permissions.accessibilityGranted = true;
    // The page changes at once with the grant; only the move to the next page waits.
    EXPECT_EQ(world.buttonKeys(), QStringList({"onboarding.next"}));
    EXPECT_TRUE(world.window->isVisible()) << "the grant brings the wizard back to the front";
    EXPECT_EQ(world.desktop.application().activationCount(), activations + 1);

    // The delay is 0.6 seconds: at 0.59 the page still stands, and the last 0.01 moves it on.
    world.executor.advance(Seconds(0.59));
    EXPECT_EQ(world.coordinator->step.get(), Step::accessibility);
    world.executor.advance(Seconds(0.01));
    EXPECT_EQ(world.coordinator->step.get(), Step::screenRecording);
    EXPECT_NE(dynamic_cast<ScreenRecordingStep*>(world.page()), nullptr);
}

// The grant schedules an advance for 0.6 seconds, and the user presses Next at 0.3. The scheduled
// one must then do nothing, or it would advance a second time, from the screen recording page.
TEST(OnboardingTest, NextWithinTheDelayNeverSkipsScreenRecording)
{
    WizardWorld world;
    // Granted already, so a second advance would go on to the Full Disk Access page.
    world.permissions.screenRecordingGranted = true;
    // Keeps the two outcomes apart: a second advance would show as another step, not as a
    // completion that leaves the step unchanged.
    world.makeRecentItemsUnreadable();
    world.show(Step::accessibility);

    world.permissions.accessibilityGranted = true;
    world.executor.advance(Seconds(0.3));
    click(world.button("onboarding.next"));
    ASSERT_EQ(world.coordinator->step.get(), Step::screenRecording);
    // Well past the moment at which the scheduled advance was due.
    world.executor.advance(Seconds(2));
    EXPECT_EQ(world.coordinator->step.get(), Step::screenRecording);
    EXPECT_EQ(world.completions, 0);
}

TEST(OnboardingTest, OnlyTheFirstGrantOnThePageSchedulesTheAdvance)
{
    {
        SCOPED_TRACE("taken back and given again within the delay");
        WizardWorld world;
        world.show(Step::accessibility);
        world.permissions.accessibilityGranted = true;
        world.executor.advance(Seconds(0.1));
        world.permissions.accessibilityGranted = false;
        world.executor.advance(Seconds(0.1));
        world.permissions.accessibilityGranted = true;
        // 0.1 + 0.1 + 0.4 makes 0.6 seconds since the first grant but only 0.4 since the second. A
        // delay restarted by the second grant would still be running here.
        world.executor.advance(Seconds(0.4));
        EXPECT_EQ(world.coordinator->step.get(), Step::screenRecording) << "at 0.6 s after the first grant";
    }
    {
        SCOPED_TRACE("taken back for longer than the delay");
        WizardWorld world;
        world.show(Step::accessibility);
        world.permissions.accessibilityGranted = true;
        world.executor.advance(Seconds(0.1));
        world.permissions.accessibilityGranted = false;
        // The advance falls due while the permission is missing, so it passes without effect and
        // is not made up for later.
        world.executor.advance(Seconds(1));
        EXPECT_EQ(world.coordinator->step.get(), Step::accessibility) << "no way on without the permission";

        world.permissions.accessibilityGranted = true;
        world.executor.advance(Seconds(2));
        EXPECT_EQ(world.coordinator->step.get(), Step::accessibility) << "the second grant schedules nothing";
        // With the one automatic advance used up, the button is the remaining way forward.
        click(world.button("onboarding.next"));
        EXPECT_EQ(world.coordinator->step.get(), Step::screenRecording);
    }
}

// Completing does not change the step, so the finish button is still there for a second click.
// Neither that click nor a direct advance may report completion again.
TEST(OnboardingTest, FinishPressedTwiceCompletesOnce)
{
    WizardWorld world;
    world.permissions.accessibilityGranted = true;
    world.permissions.screenRecordingGranted = true;
    world.permissions.recentItemsReadable = true;
    world.show(Step::screenRecording);

    click(world.button("onboarding.finish"));
    click(world.button("onboarding.finish"));
    world.coordinator->advance();
    EXPECT_EQ(world.completions, 1);
    EXPECT_EQ(world.coordinator->step.get(), Step::screenRecording);
}

TEST(OnboardingTest, ScreenRecordingFinishesWithoutFullDiskAccessPageWhenAlreadyReadable)
{
    WizardWorld world;
    world.context.canOpenSystemSettings = true;
    world.permissions.screenRecordingGranted = true;
    // The field claims that the recent items are unreadable, and together with the settings that
    // can be opened this makes the page announce one more step.
    world.permissions.recentItemsReadable = false;
    world.show(Step::screenRecording);
    ASSERT_EQ(world.label("onboardingTitle")->text(), world.text("onboarding.screenRecording.grantedMore.title"));

    // The folder is missing, which counts as readable once probed again.
    click(world.button("onboarding.next"));
    // The new probe finds nothing to ask for, so the wizard completes from here although the
    // button said next.
    EXPECT_EQ(world.completions, 1);
    EXPECT_EQ(world.coordinator->step.get(), Step::screenRecording);
    EXPECT_NE(dynamic_cast<ScreenRecordingStep*>(world.page()), nullptr);
}

// Covers a refused request, the wait for the user's return and a second, granted request. While
// waiting, the page shows a disabled button in place of the request, so the system is not asked
// twice.
TEST(OnboardingTest, ScreenRecordingRequestWaitsUntilTheApplicationComesBack)
{
    WizardWorld world;
    world.context.canOpenSystemSettings = true;
    world.show(Step::screenRecording);
    // Stands for the time the user spends in the system's prompt, with the application in the
    // background.
    world.desktop.application().setActive(false);

    click(world.button("onboarding.requestAccess"));
    EXPECT_TRUE(world.permissions.didRequestScreenRecording.get());
    EXPECT_FALSE(world.isFloating()) << "the system's prompt comes in front";
    // The request runs on the executor, so its refusal is known only after this.
    world.executor.runUntilIdle();
    ASSERT_NE(world.button("onboarding.checking"), nullptr);
    EXPECT_FALSE(world.button("onboarding.checking")->isEnabled());
    EXPECT_EQ(world.button("onboarding.requestAccess"), nullptr);
    // Qt does not pass mouse events on to a disabled button, so the count of requests below stays
    // at 1.
    click(world.button("onboarding.checking"));
    world.executor.runUntilIdle();
    EXPECT_EQ(world.desktop.windows().shareableContentRequests(), 1) << "a disabled button asks nothing";

    // Coming back is enough to offer the request again, without any timer or executor step.
    world.desktop.application().setActive(true);
    ASSERT_NE(world.button("onboarding.requestAccess"), nullptr);
    EXPECT_TRUE(world.button("onboarding.requestAccess")->isEnabled());

    world.desktop.windows().setScreenCaptureAllowed(true);
    click(world.button("onboarding.requestAccess"));
    world.executor.runUntilIdle();
    EXPECT_TRUE(world.permissions.screenRecordingGranted.get());
    // Next and not finish, since the recent items are still marked unreadable and there are
    // settings to open.
    EXPECT_EQ(world.buttonKeys(), QStringList({"onboarding.next"}));
    EXPECT_TRUE(world.isFloating()) << "the grant brings the wizard back to the front";
}

TEST(OnboardingTest, WindowLevelFloatsAboveOthersExceptForSystemPrompts)
{
    WizardWorld world;
    world.show(Step::screenRecording);
    // A QPointer turns null if the native window is destroyed, so the comparisons below notice
    // both a destroyed and a replaced window.
    const QPointer<QWindow> native = world.window->windowHandle();
    ASSERT_TRUE(native);

    // Lowers the window for a system prompt. It must stay visible with the same native window, as
    // a window made anew would vanish and reappear in front of the user.
    world.coordinator->setNormalLevel();
    EXPECT_FALSE(world.isFloating());
    EXPECT_TRUE(world.window->isVisible()) << "the level changes in place";
    EXPECT_EQ(world.window->windowHandle(), native.data());
    // Closing hides the wizard but keeps the window object and the step, so it can be brought
    // back.
    world.window->close();
    EXPECT_FALSE(world.window->isVisible());
    EXPECT_EQ(world.completions, 0) << "closing ends nothing";

    const int activations = world.desktop.application().activationCount();
    world.coordinator->bringToFront();
    EXPECT_TRUE(world.isFloating());
    EXPECT_TRUE(world.window->isVisible()) << "a closed wizard comes back";
    EXPECT_TRUE(world.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(world.window->windowHandle(), native.data()) << "the native window is kept, not made anew";
    EXPECT_EQ(world.desktop.application().activationCount(), activations + 1);

    // The coordinator outlives its window here. Both calls must cope with that, and bringToFront
    // still activates the application: one activation from before plus this one makes 2.
    world.window.reset();
    world.coordinator->setNormalLevel();
    world.coordinator->bringToFront();
    EXPECT_EQ(world.desktop.application().activationCount(), activations + 2) << "activation without a window";
}

TEST(OnboardingTest, WizardWindowIsFixedAndClosableOnly)
{
    WizardWorld world;
    world.show();
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(world.window->minimumSize(), QSize(700, 560));
    EXPECT_EQ(world.window->maximumSize(), QSize(700, 560));
    const Qt::WindowFlags flags = world.window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(world.window->windowTitle(), world.text("onboarding.window.title"));
}

TEST(OnboardingTest, TitleFollowsTheLanguageWhileAKeyIsSet)
{
    WizardWorld world;
    // A separate window on the world's notifications and localization; the wizard itself is not
    // shown in this test.
    LocalizedTitleWindow window(world.notifications, world.localization);

    window.setTitleKey(QStringLiteral("common.cancel"));
    EXPECT_EQ(window.windowTitle(), "Cancel");
    world.switchLanguage(AppLanguage::de);
    EXPECT_EQ(window.windowTitle(), "Abbrechen");

    // Clearing the key neither empties nor retranslates the title; it only ends the link to the
    // language.
    window.setTitleKey(std::nullopt);
    EXPECT_EQ(window.windowTitle(), "Abbrechen") << "no key keeps the title";
    world.switchLanguage(AppLanguage::en);
    EXPECT_EQ(window.windowTitle(), "Abbrechen") << "and stops following";

    // Two keys in a row: the title must follow the later one alone. The language is English again
    // at this point, so "Cancel" is expected before the switch.
    window.setTitleKey(QStringLiteral("common.ok"));
    window.setTitleKey(QStringLiteral("common.cancel"));
    EXPECT_EQ(window.windowTitle(), "Cancel");
    world.switchLanguage(AppLanguage::de);
    EXPECT_EQ(window.windowTitle(), "Abbrechen");
}

TEST(OnboardingTest, LanguageChangeRebuildsThePageOfTheCurrentStep)
{
    WizardWorld world;
    world.show(Step::screenRecording);
    world.switchLanguage(AppLanguage::de);
    // The page of the old language is only marked for deletion, so it has to go before the labels
    // are looked up by name.
    WizardWorld::settle();

    EXPECT_EQ(world.window->windowTitle(), world.text("onboarding.window.title"));
    // The step is kept across the rebuild: the wizard shows the screen recording page again, in
    // German, and does not start over.
    EXPECT_NE(dynamic_cast<ScreenRecordingStep*>(world.page()), nullptr);
    EXPECT_EQ(world.label("onboardingTitle")->text(), world.text("onboarding.screenRecording.title"));
}

} // namespace
