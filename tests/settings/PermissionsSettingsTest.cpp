/*
 * Checks that the permissions pane shows the system's answers as coloured marks, and that its
 * buttons ask for access and open settings pages. A test sets up the fake desktop in its world,
 * builds a pane from the shared context, shows it and then reads labels and buttons by object
 * name. The order matters: marks are read when the pane is shown or refreshed, so a desktop change
 * made afterwards stays invisible until the next read. Work started by a screen recording request
 * sits in the world's executor until the test runs it.
 */
#include "settings/PermissionsSettingsView.h"

#include "settings/SettingsWorld.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Nothing is granted until a test says so, and the service itself does not poll.
class PermissionsPaneWorld : public SettingsWorld {
public:
    PermissionsPaneWorld()
    {
        desktop.windows().setTrusted(false);
        desktop.windows().setScreenCaptureAllowed(false);
        makeRecentItemsUnreadable();
    }

    // Both arguments are written into the world's shared context before the view is built from it,
    // so a later call overwrites the settings of an earlier one. The prompt defaults to an empty
    // function.
    std::unique_ptr<PermissionsSettingsView> makePane(bool canOpenSystemSettings = false, std::function<void()> prompt = {})
    {
        context.canOpenSystemSettings = canOpenSystemSettings;
        context.promptForAccessibility = std::move(prompt);
        return std::make_unique<PermissionsSettingsView>(context);
    }
};

// Finds a row's mark by object name, so "accessibility" looks up "accessibilityMark". The row must
// exist, because shown() uses the result without a null check.
QLabel* mark(QWidget& pane, const char* row)
{
    return pane.findChild<QLabel*>(QString::fromLatin1(row) + QStringLiteral("Mark"));
}

// ✓ in green or ✗ in red, as the marks show.
QString shown(PermissionsPaneWorld& world, QWidget& pane, const char* row)
{
    QLabel* label = mark(pane, row);
    // Comparing the green and red channels tells the two colours apart without tying the tests to
    // exact shades.
    const bool isGreen = label->palette().color(QPalette::WindowText).green() > label->palette().color(QPalette::WindowText).red();
    // Text and colour are folded into one string, so a single comparison checks both. The right
    // word in the wrong colour comes back as "granted in red" and matches no expectation.
    if (label->text() == world.text("settings.permissions.granted"))
        return isGreen ? QStringLiteral("granted") : QStringLiteral("granted in red");
    if (label->text() == world.text("settings.permissions.denied"))
        return isGreen ? QStringLiteral("denied in green") : QStringLiteral("denied");
    // Unexpected text is returned as it is, so that a failing test prints what the label really
    // said.
    return label->text();
}

TEST(PermissionsSettingsTest, MarksAreReadWhenThePaneIsShownAndOnRefreshOnly)
{
    PermissionsPaneWorld world;
    world.desktop.windows().setTrusted(true);
    // The full disk access mark follows whether the recent items can be read, so this call is what
    // grants that row.
    world.makeRecentItemsUnreadable(false);
    auto pane = world.makePane();
    // Unknown before the first refresh reads as missing.
    EXPECT_EQ(shown(world, *pane, "accessibility"), "denied");
    EXPECT_EQ(shown(world, *pane, "fullDiskAccess"), "denied");

    pane->show();
    EXPECT_EQ(shown(world, *pane, "accessibility"), "granted");
    EXPECT_EQ(shown(world, *pane, "screenRecording"), "denied");
    EXPECT_EQ(shown(world, *pane, "fullDiskAccess"), "granted");
    EXPECT_TRUE(world.permissions.accessibilityGranted.get()) << "a refresh updates the service too";

    // The marks are a snapshot: the service moving on does not move them.
    world.desktop.windows().setTrusted(false);
    world.desktop.windows().setScreenCaptureAllowed(true);
    // The service is refreshed by hand here, so its values change while the pane stays open and
    // gets no refresh of its own.
    world.permissions.refreshAccessibility();
    world.permissions.refreshScreenRecording();
    EXPECT_EQ(shown(world, *pane, "accessibility"), "granted");
    EXPECT_EQ(shown(world, *pane, "screenRecording"), "denied");

    pane->findChild<QPushButton*>(QStringLiteral("refreshPermissions"))->click();
    EXPECT_EQ(shown(world, *pane, "accessibility"), "denied");
    EXPECT_EQ(shown(world, *pane, "screenRecording"), "granted");

    // Shown again, read again.
    world.desktop.windows().setTrusted(true);
    // Hiding comes first because show() on a widget that is already visible does nothing, and the
    // marks would not be read again.
    pane->hide();
    pane->show();
    EXPECT_EQ(shown(world, *pane, "accessibility"), "granted");
}

TEST(PermissionsSettingsTest, ScreenRecordingPreflightIsSkippedOnceRequested)
{
    struct PreflightCase {
        const char* name;
        bool requests;
        // The mark expected after the desktop starts allowing screen capture and the pane is
        // refreshed.
        const char* afterPreflightTurnsGranted;
    };
    const PreflightCase cases[] = {
        {"never requested: the preflight answers", false, "granted"},
        {"requested: the service's probed value stands", true, "denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionsPaneWorld world;
        // Settings pages are switched on because the row buttons are hidden without them.
        auto pane = world.makePane(true);
        pane->show();
        if (c.requests) {
            pane->findChild<QPushButton*>(QStringLiteral("screenRecordingOpen"))->click();
            EXPECT_TRUE(world.permissions.didRequestScreenRecording.get());
            // The live probe the request starts answers "not allowed".
            world.executor.runUntilIdle();
        }
        world.desktop.windows().setScreenCaptureAllowed(true);
        pane->findChild<QPushButton*>(QStringLiteral("refreshPermissions"))->click();
        EXPECT_EQ(shown(world, *pane, "screenRecording"), c.afterPreflightTurnsGranted);
        // The service must agree with the mark. Without a request the refresh stores true; after
        // one, the probed false stays although the desktop now allows capture.
        EXPECT_EQ(world.permissions.screenRecordingGranted.get(), !c.requests);
    }
}

TEST(PermissionsSettingsTest, RowButtonsRequestAndOpenTheirPageOnlyWhereTheSystemHasOne)
{
    struct ButtonCase {
        const char* button;
        QString link;
        // Accessibility prompts expected for one click; the check below doubles it for two clicks.
        int prompts;
        bool marksRequest;
    };
    const ButtonCase cases[] = {
        {"accessibilityOpen", PermissionsService::accessibilitySettingsLink, 1, false},
        {"screenRecordingOpen", PermissionsService::screenRecordingSettingsLink, 0, true},
        {"fullDiskAccessOpen", PermissionsService::fullDiskAccessSettingsLink, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        PermissionsPaneWorld world;
        auto linuxPane = world.makePane(false);
        // A child counts as visible only once its window is shown, so without this the button
        // check below would pass for the wrong reason.
        linuxPane->show();
        EXPECT_FALSE(linuxPane->findChild<QPushButton*>(QString::fromLatin1(c.button))->isVisible());
        // Collects visible labels only, so a note that exists but is hidden would not satisfy the
        // check.
        const auto texts = [](QWidget& pane) {
            QStringList shown;
            for (const QLabel* label : pane.findChildren<QLabel*>())
                if (label->isVisible())
                    shown << label->text();
            return shown;
        };
        EXPECT_TRUE(texts(*linuxPane).contains(world.text("settings.permissions.note.missing", world.text("settings.permissions.denied"))));

        // Counts the prompts so far. It is declared before the pane whose callback refers to it,
        // and so outlives that pane.
        std::size_t prompts = 0;
        auto pane = world.makePane(true, [&] {
            world.desktop.windows().isProcessTrustedWithPrompt(true);
            // Each prompt must find as many opened pages as there were earlier prompts: 0 pages at
            // the first click, 1 at the second. Opening the page first would give 1 and 2 and
            // fail.
            EXPECT_EQ(world.desktop.workspace().openedURLs().size(), prompts++) << "the prompt comes before the settings page";
        });
        pane->show();
        // With settings pages available the note is not created at all, rather than created and
        // hidden.
        EXPECT_EQ(pane->findChild<QLabel*>(QStringLiteral("permissionsNote")), nullptr);
        auto* button = pane->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), world.text("settings.permissions.open"));
        button->click();
        // The second click shows that a button keeps working after its first use: the link is
        // opened twice, and the accessibility row prompts 2 * 1 = 2 times.
        button->click();
        EXPECT_EQ(world.desktop.workspace().openedURLs(), (std::vector<QUrl> {QUrl(c.link), QUrl(c.link)}));
        EXPECT_EQ(world.desktop.windows().trustPrompts(), 2 * c.prompts);
        EXPECT_EQ(world.permissions.didRequestScreenRecording.get(), c.marksRequest);
        // The probes a request starts end before the service goes.
        world.executor.runUntilIdle();
    }
}

// Where there are no settings pages, the note under the marks says what they show: all three
// granted only while all three marks are, else that a marked permission is missing. It said all
// three were granted beside a red mark.
TEST(PermissionsSettingsTest, TheNoteSaysWhatTheMarksShow)
{
    struct Case {
        const char* name;
        bool accessibility;
        bool screenRecording;
        // True means readable, the opposite of what makeRecentItemsUnreadable() takes, hence the
        // negation below.
        bool recentItems;
        bool isAllGranted;
    };
    const Case cases[] = {
        {"all granted", true, true, true, true},
        {"no screen recording", true, false, true, false},
        {"no accessibility", false, true, true, false},
        {"recent items unreadable", true, true, false, false},
        {"none", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionsPaneWorld world;
        world.desktop.windows().setTrusted(c.accessibility);
        world.desktop.windows().setScreenCaptureAllowed(c.screenRecording);
        world.makeRecentItemsUnreadable(!c.recentItems);
        auto pane = world.makePane(false);
        pane->show();
        auto* note = pane->findChild<QLabel*>(QStringLiteral("permissionsNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        const QString denied = world.text("settings.permissions.denied");
        EXPECT_EQ(note->text(), c.isAllGranted ? world.text("settings.permissions.note") : world.text("settings.permissions.note.missing", denied));
        // Looks for the word itself as well, so the two notes cannot pass by having the same
        // wording: "denied" must appear exactly when a permission is missing.
        EXPECT_EQ(note->text().contains(denied), !c.isAllGranted);
        // Reads the marks beside the note, which ties both to the same desktop state. For "no
        // screen recording" they are granted, denied, granted, and the note reports a missing
        // permission.
        const QStringList marks {shown(world, *pane, "accessibility"), shown(world, *pane, "screenRecording"), shown(world, *pane, "fullDiskAccess")};
        EXPECT_EQ(marks, (QStringList {c.accessibility ? "granted" : "denied", c.screenRecording ? "granted" : "denied",
                             c.recentItems ? "granted" : "denied"}));

        // A later refresh that changes a mark changes the note with it.
        world.desktop.windows().setTrusted(true);
        world.desktop.windows().setScreenCaptureAllowed(true);
        world.makeRecentItemsUnreadable(false);
        pane->findChild<QPushButton*>(QStringLiteral("refreshPermissions"))->click();
        // The label found before the refresh is read again, so the note has to change in place. In
        // the "all granted" case it simply keeps its text.
        EXPECT_EQ(note->text(), world.text("settings.permissions.note"));
    }
}

} // namespace
