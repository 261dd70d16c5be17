/*
 * Checks that PasteService brings an application to the front, waits until it is active and only
 * then sends the paste keystroke, and that it logs an error when it cannot. The fixture puts
 * another application in front, so a paste to target has to go through activation. Tests then
 * steer SimDesktop (ignored requests, withdrawn accessibility, refused strokes, a quitting
 * application), move simulated time through ManualExecutor and read the posted strokes and the
 * log. PasteOwner brings its own poster to show what happens when the service is destroyed in the
 * middle of a paste.
 */
#include "ClipboardFixtures.h"

#include "clipboard/PasteService.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"
#include "support/StoredResult.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly {
namespace {

const QString notActive = QStringLiteral("Вставка отменена: приложение %d не стало активным");

class PasteServiceTest : public testing::Test {
protected:
    PasteServiceTest()
    {
        target = desktop.launchApp(test::application(QStringLiteral("org.example.editor")));
        other = desktop.launchApp(test::application(QStringLiteral("org.example.other")));
        desktop.activateApp(other);
        start = executor.clock().continuous();
    }

    const auto& posted() { return desktop.keyStrokes().posted(); }
    double elapsed() const { return (executor.clock().continuous() - start).count(); }
    // Runs until the paste is sent, and tells when that was.
    std::optional<double> runUntilPosted()
    {
        // The two seconds bound a paste that is never sent; the empty optional then equals no
        // number, so a comparison with an expected time fails.
        if (!executor.runUntil([&] { return !posted().empty(); }, Seconds(2)))
            return std::nullopt;
        return elapsed();
    }

    LogCaptureSink sink;
    ScopedLogSink scoped {sink};
    ManualExecutor executor;
    SimDesktop desktop;
    PasteService paste {executor, desktop.platform().workspace, desktop.platform().accessibility, desktop.keyStrokes(), desktop.pasteboard()};
    std::int32_t target = 0;
    std::int32_t other = 0;
    Seconds start {};
};

TEST_F(PasteServiceTest, ActiveTargetGetsCtrlVAtTheFirstCheck)
{
    paste.pasteIntoApp(target);
    // Nothing is sent inside pasteIntoApp itself; the first check runs as a task on the executor,
    // still at time 0.0.
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(runUntilPosted(), 0.0);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].pid, target);
    EXPECT_EQ(posted()[0].stroke, (KeyStroke {9, ModifierFlag::command}));
    EXPECT_TRUE(sink.records().empty());
}

// Without it the user is left wondering why nothing was pasted.
TEST_F(PasteServiceTest, AStrokeTheDesktopRefusesIsLoggedAsAnError)
{
    desktop.keyStrokes().setCanPost(false);
    paste.pasteIntoApp(target);
    executor.advance(Seconds(1));
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, QStringLiteral("Paste failed: the paste keystroke could not be sent to application %1: the desktop refused it").arg(target));
    EXPECT_EQ(records[0].category, "providers");
    EXPECT_EQ(records[0].type, LogType::error);
}

TEST_F(PasteServiceTest, LateActivationIsSeenWithinOneCheck)
{
    // Keeps the service's own request from bringing the target forward, so the activation
    // scheduled for 0.3 s is what ends the wait.
    desktop.workspace().setIgnoresActivationRequests(target, true);
    paste.pasteIntoApp(target);
    executor.main().after(Seconds(0.3), [&] { desktop.activateApp(target); });
    const auto sentAt = runUntilPosted();
    ASSERT_TRUE(sentAt);
    EXPECT_GE(*sentAt, 0.3 - 1e-9);
    // Checks come 0.02 s apart, so an activation just after one is noticed by 0.32 s at the
    // latest; 1e-9 absorbs rounding in the summed times.
    EXPECT_LE(*sentAt, 0.3 + 0.02 + 1e-9);
}

TEST_F(PasteServiceTest, NoStrokeWhenTheTargetNeverComesOrGoes)
{
    desktop.workspace().setIgnoresActivationRequests(target, true);
    paste.pasteIntoApp(target);
    // Brackets the time limit: no failure is logged by 0.49 s, and by 1.49 s the wait has been
    // given up.
    executor.advance(Seconds(0.49));
    EXPECT_TRUE(sink.withFormat(notActive).empty());
    executor.advance(Seconds(1));
    EXPECT_TRUE(posted().empty());
    const auto messages = sink.withFormat(notActive);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Вставка отменена: приложение %1 не стало активным").arg(target));
    EXPECT_EQ(messages[0].category, "providers");
    EXPECT_EQ(messages[0].type, LogType::error);

    sink.clear();
    const auto quitter = desktop.launchApp(test::application(QStringLiteral("org.example.quitter")));
    desktop.workspace().setIgnoresActivationRequests(quitter, true);
    paste.pasteIntoApp(quitter);
    executor.advance(Seconds(0.1));
    desktop.quitApp(quitter);
    // Only 0.12 s have passed since this paste began, well short of the 0.49 s shown above to be
    // within the limit, so the message comes from the quit and not from the timeout.
    executor.advance(Seconds(0.02));
    EXPECT_EQ(sink.withFormat(notActive).size(), 1u);
    EXPECT_TRUE(posted().empty());
}

TEST_F(PasteServiceTest, AccessibilityIsCheckedBeforeAndJustBeforeTheStroke)
{
    desktop.windows().setTrusted(false);
    paste.pasteIntoApp(target);
    executor.advance(Seconds(1));
    // Without accessibility the paste stops before activation, so the application in front is left
    // alone.
    EXPECT_FALSE(desktop.platform().workspace.runningApplication(target)->isActive);
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::error, QStringLiteral("Вставка невозможна: нет универсального доступа")));

    desktop.windows().setTrusted(true);
    desktop.workspace().setIgnoresActivationRequests(target, true);
    paste.pasteIntoApp(target);
    executor.advance(Seconds(0.1));
    // Withdrawn while the wait is running: the target does become active, and the second check
    // alone holds the stroke back.
    desktop.windows().setTrusted(false);
    desktop.activateApp(target);
    executor.advance(Seconds(1));
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::error, QStringLiteral("Вставка отменена: универсальный доступ отозван")));
}

// Holds the service and the poster it pastes through, which writes into this owner: a paste that
// outlived the owner would write into freed memory. The count outside tells without a sanitizer.
struct PasteOwner {
    struct Poster final : KeyStrokePoster {
        explicit Poster(int& outside) : outside(outside) {}
        void post(std::int32_t pid, const KeyStroke&, OnPosted onPosted) override
        {
            pids.push_back(pid);
            // This count lives in the test and outlasts the owner, so a late stroke can still be
            // seen after pids is gone.
            ++outside;
            onPosted({});
        }
        int& outside;
        std::vector<std::int32_t> pids;
    };

    PasteOwner(Executor& executor, SimDesktop& desktop, int& outside)
        : poster(outside), paste(executor, desktop.platform().workspace, desktop.platform().accessibility, poster, desktop.pasteboard())
    {
    }

    // Declared before paste, which is handed it on construction; members are destroyed in reverse
    // order, so the service goes while its poster still exists.
    Poster poster;
    PasteService paste;
};

TEST_F(PasteServiceTest, DestroyingTheServiceCancelsItsPastesInFlight)
{
    struct PendingCase {
        const char* name;
        bool ignoresActivation;
        // How far the paste gets before its owner goes.
        std::function<void()> getUnderWay;
    };
    const PendingCase cases[] = {
        {"before the first check", false, [] {}},
        {"waiting for the target to come to the front", true, [&] { executor.advance(Seconds(0.1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        // The previous case leaves the target active, so the other application is put in front
        // again.
        desktop.activateApp(other);
        desktop.workspace().setIgnoresActivationRequests(target, c.ignoresActivation);
        int strokes = 0;
        auto owner = std::make_unique<PasteOwner>(executor, desktop, strokes);
        owner->paste.pasteIntoApp(target);
        // A second wait whose result the test keeps for itself: when the service goes, the
        // unfinished wait has to end with false rather than stay open.
        const auto waited = test::store(owner->paste.waitUntilActive(target));
        c.getUnderWay();
        ASSERT_EQ(strokes, 0);

        owner.reset();
        // Gives a paste that was not cancelled what it was waiting for, so it would post within
        // the next second.
        desktop.activateApp(target);
        executor.advance(Seconds(1));
        EXPECT_EQ(strokes, 0);
        EXPECT_TRUE(sink.records().empty());
        if (c.ignoresActivation) {
            EXPECT_EQ(*waited, false);
        }
    }
}

// Otherwise the user is left wondering why nothing was pasted.
TEST_F(PasteServiceTest, AProcessNoLongerRunningGetsNothingAndIsLogged)
{
    paste.pasteIntoApp(99999);
    executor.advance(Seconds(1));
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::error, QStringLiteral("Paste failed: application 99999 is no longer running")));
}

// A terminal passes Ctrl+V to the program inside it; Shift+Insert pastes the primary selection,
// which must then hold the entry rather than whatever the user last selected.
TEST_F(PasteServiceTest, ATerminalGetsTheEntryInThePrimarySelectionAndShiftInsert)
{
    const auto terminal = desktop.launchApp(test::application(QStringLiteral("org.example.terminal")));
    desktop.keyStrokes().setTerminal(terminal);
    ASSERT_TRUE(desktop.pasteboard().writeItems({PasteboardItem::withString(QStringLiteral("ls -l"))}));
    struct Case {
        const char* name;
        std::int32_t pid;
        KeyStroke stroke;
        std::vector<PasteboardItem> primary;
    };
    // The order matters: the editor runs first and must leave the primary selection empty, while
    // the terminal fills it with the clipboard's "ls -l" and would spoil the editor's expectation.
    const Case cases[] = {
        {"an editor", target, {9, ModifierFlag::command}, {}},
        {"a terminal", terminal, {114, ModifierFlag::shift}, {PasteboardItem::withString(QStringLiteral("ls -l"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto postedBefore = posted().size();
        desktop.activateApp(other);
        paste.pasteIntoApp(c.pid);
        executor.advance(Seconds(1));
        ASSERT_EQ(posted().size(), postedBefore + 1);
        EXPECT_EQ(posted().back(), (SimKeyStrokePoster::Posted {c.pid, c.stroke}));
        EXPECT_EQ(desktop.pasteboard().primarySelection(), c.primary);
    }
    EXPECT_TRUE(sink.records().empty());
}

} // namespace
} // namespace lumenfly
