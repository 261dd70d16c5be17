/*
 * Checks the tray menu that MenuBarMenu builds: its entries, their titles and shortcuts, whether
 * they are enabled and what choosing them does. MenuWorld connects the menu to a
 * PermissionsService on a simulated desktop and records what the callbacks receive. A test sets
 * flags or fields, calls menu(), then reads the entries or runs one through choose(). Flags and
 * fields are read when the menu is built, so a test that changes them has to call menu() again to
 * see the effect.
 */
#include "shell/MenuBarMenu.h"

#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"
#include "services/PermissionsService.h"

#include "support/Printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

// The menu over a permissions service on a simulated desktop, with every callback writing its
// name into one log.
class MenuWorld {
public:
    // Passing false stands for a desktop without privacy pages to open; the menu then leaves out
    // the entries that lead to them.
    explicit MenuWorld(bool canOpenSystemSettings = true)
    {
        // Built before the menu, which works on this very object: flags granted later on the
        // service show up in the next menu.
        service = std::make_unique<PermissionsService>(executor,
            PermissionsService::Seams {desktop.workspace(), desktop.windows(), desktop.windows(), desktop.windows()}, 0,
            home.path());
        bar = std::make_unique<MenuBarMenu>(MenuBarMenu {
            .permissions = *service,
            .onShow = record("show"),
            .onResetPosition = record("resetPosition"),
            .onQuit = record("quit"),
            .onAbout = record("about"),
            .onSettings = record("settings"),
            .onCheckForUpdates = record("checkForUpdates"),
            .openWebPage = [this](const QUrl& url, std::function<void(bool)> done) {
                // Notes the address first, then answers at once whether a browser took it. An
                // answer of false is what makes the menu call onPageNotShown.
                opened.push_back(url);
                done(hasBrowser);
            },
            .onPageNotShown = [this](const QUrl& url) { notShown.push_back(url); },
            .showShortcut = std::nullopt,
            .siteAddress = QStringLiteral("https://lumenfly.example"),
            .localization = Localization(),
            .canOpenSystemSettings = canOpenSystemSettings,
        });
    }

    // Writes the flags straight into the service, so neither the simulated desktop nor the
    // executor has to be run before the next menu().
    void grant(bool accessibility, bool screenRecording)
    {
        service->accessibilityGranted.set(accessibility);
        service->screenRecordingGranted.set(screenRecording);
    }

    // The callback keeps only the pointer to name, so name must outlive it; the string literals
    // passed in do. It also holds this, so the MenuWorld has to stay at its address.
    std::function<void()> record(const char* name)
    {
        return [this, name] { calls.push_back(QString::fromUtf8(name)); };
    }

    // Members are destroyed in reverse order: the menu goes first, then the service, and only then
    // the home folder, desktop and executor that the service was built on.
    ManualExecutor executor;
    SimDesktop desktop;
    QTemporaryDir home;
    std::unique_ptr<PermissionsService> service;
    std::unique_ptr<MenuBarMenu> bar;
    std::vector<QString> calls;
    std::vector<QUrl> opened;
    // The answer openWebPage gives. It is read when an entry is chosen, so a test may change it up
    // to that moment.
    bool hasBrowser = true;
    std::vector<QUrl> notShown;
};

// Identifiers top to bottom, a divider as "-".
std::vector<QString> layout(const Menu& menu)
{
    std::vector<QString> result;
    for (const MenuItem& item : menu.items)
        result.push_back(item.isSeparator ? QStringLiteral("-") : item.identifier);
    return result;
}

// The result refers into the menu, so with a temporary menu it may be used only within the same
// expression. A missing entry throws, which GoogleTest reports as a failed test, instead of
// reading past the end.
const MenuItem& find(const Menu& menu, const QString& identifier)
{
    const auto found = std::ranges::find(menu.items, identifier, &MenuItem::identifier);
    if (found == menu.items.end())
        throw std::runtime_error("no entry " + identifier.toStdString());
    return *found;
}

// Acts as a user would, who can choose only an enabled entry. ASSERT_TRUE leaves just this helper,
// so after a failed choice the calling test goes on to its own checks. The helper must return void
// for ASSERT_TRUE to compile.
void choose(const Menu& menu, const QString& identifier)
{
    const MenuItem& item = find(menu, identifier);
    ASSERT_TRUE(item.isEnabled) << identifier.toStdString();
    ASSERT_TRUE(item.handler) << identifier.toStdString();
    item.handler();
}

std::vector<QString> keys(std::initializer_list<const char*> names)
{
    std::vector<QString> result;
    for (const char* name : names)
        result.push_back(QString::fromUtf8(name));
    return result;
}

// The part that does not depend on the permissions: sections about missing ones go above it, and a
// divider closes each of them.
const std::vector<QString> commonTail = keys({"menubar.show", "menubar.resetPosition", "-", "menubar.about",
    "menubar.settings", "-", "menubar.checkForUpdates", "-", "menubar.documentation", "menubar.feedback",
    "menubar.moreApps", "-", "menubar.quit"});

// An empty head gives the bare tail, the layout expected once both permissions are granted.
std::vector<QString> withHead(std::initializer_list<const char*> head)
{
    std::vector<QString> result = keys(head);
    result.insert(result.end(), commonTail.begin(), commonTail.end());
    return result;
}

TEST(MenuBarMenuTest, PermissionSectionsAndShowFollowTheFlagsEachTimeTheMenuIsBuilt)
{
    struct Case {
        bool accessibility;
        bool screenRecording;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases {
        {false, false,
            withHead({"menubar.accessibilityMissing", "menubar.openPrivacySettings.accessibility", "-",
                "menubar.screenRecordingMissing", "menubar.openPrivacySettings.screenRecording", "-"})},
        {true, false,
            withHead({"menubar.screenRecordingMissing", "menubar.openPrivacySettings.screenRecording", "-"})},
        {false, true, withHead({"menubar.accessibilityMissing", "menubar.openPrivacySettings.accessibility", "-"})},
        {true, true, withHead({})},
        // Granted after an earlier build: the same menu value drops the section when rebuilt.
        {false, false,
            withHead({"menubar.accessibilityMissing", "menubar.openPrivacySettings.accessibility", "-",
                "menubar.screenRecordingMissing", "menubar.openPrivacySettings.screenRecording", "-"})},
    };
    // One world serves all the cases, so the flags change on the same service: the fourth case
    // grants both and must lose both sections, the fifth takes both away and must get them back.
    MenuWorld world;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "accessibility " << c.accessibility << ", screen recording " << c.screenRecording);
        world.grant(c.accessibility, c.screenRecording);
        const Menu menu = world.bar->menu();
        EXPECT_EQ(layout(menu), c.expected);
        const MenuItem& show = find(menu, QStringLiteral("menubar.show"));
        // Screen recording plays no part in this: in the second case it is missing and the entry
        // is still enabled.
        EXPECT_EQ(show.isEnabled, c.accessibility) << "show needs Accessibility";
        for (const char* text : {"menubar.accessibilityMissing", "menubar.screenRecordingMissing"}) {
            // A warning is absent once its permission is granted, so it is searched for here
            // rather than with find(), which would throw.
            const auto warning = std::ranges::find(menu.items, QString::fromUtf8(text), &MenuItem::identifier);
            if (warning != menu.items.end()) {
                EXPECT_FALSE(warning->isEnabled) << text << " is a text, not a command";
                EXPECT_FALSE(warning->handler);
            }
        }
    }
}

TEST(MenuBarMenuTest, WithoutSystemSettingsPagesOnlyTheWarningsShow)
{
    MenuWorld world(false);
    world.grant(false, false);

    // Each warning keeps its own divider although the entry between them is gone, so two missing
    // permissions still make two sections.
    EXPECT_EQ(layout(world.bar->menu()), withHead({"menubar.accessibilityMissing", "-", "menubar.screenRecordingMissing", "-"}));
    world.grant(true, false);
    EXPECT_EQ(layout(world.bar->menu()), withHead({"menubar.screenRecordingMissing", "-"}));
}

TEST(MenuBarMenuTest, TitlesComeFromTheInterfaceLanguageTable)
{
    MenuWorld world;
    // With both permissions missing the menu is at its longest, so the titles of the warnings and
    // privacy entries are checked as well.
    world.grant(false, false);
    for (const char* code : {"en", "de", "ja"}) {
        // Replacing this field is enough to switch the language, since the titles are looked up on
        // the next menu().
        world.bar->localization = Localization([code] { return QString::fromUtf8(code); });
        for (const MenuItem& item : world.bar->menu().items) {
            if (item.isSeparator)
                continue;
            const QString privacy = QStringLiteral("menubar.openPrivacySettings");
            // The two privacy entries share one text, and a suffix tells their identifiers apart.
            // menubar.openPrivacySettings.accessibility is therefore looked up as
            // menubar.openPrivacySettings.
            const QString key = item.identifier.startsWith(privacy) ? privacy : item.identifier;
            EXPECT_EQ(item.title, world.bar->localization.localizedString(key)) << code << " " << key.toStdString();
            // If a lookup answered with the key itself, both sides of the check above would be
            // equally wrong and it would pass; this one catches that.
            EXPECT_NE(item.title, key) << code << ": no text in the table for " << key.toStdString();
        }
    }
}

TEST(MenuBarMenuTest, EachCommandReachesItsAction)
{
    MenuWorld world;
    world.grant(true, true);
    const Menu menu = world.bar->menu();
    const std::vector<std::pair<const char*, const char*>> commands {
        {"menubar.show", "show"},
        {"menubar.resetPosition", "resetPosition"},
        {"menubar.about", "about"},
        {"menubar.settings", "settings"},
        {"menubar.checkForUpdates", "checkForUpdates"},
        {"menubar.quit", "quit"},
    };
    for (const auto& [identifier, call] : commands) {
        // Emptied before each choice, so the comparison proves that the entry made exactly one
        // call and that it was its own.
        world.calls.clear();
        choose(menu, QString::fromUtf8(identifier));
        EXPECT_EQ(world.calls, keys({call})) << identifier;
    }
    EXPECT_TRUE(world.opened.empty());
}

// A key named in the tray's menu must work while that menu is open: only the panel's own shortcut,
// held by the desktop, does; the application's window keys would reach no window of ours.
TEST(MenuBarMenuTest, NamesOnlyTheShortcutThatWorksFromTheTray)
{
    MenuWorld world;
    world.grant(true, true);
    // With a shortcut recorded, an entry other than show that picked it up, or that named a fixed
    // key, would be caught below.
    world.bar->showShortcut = KeyShortcut {Qt::Key_Tab, ModifierFlag::option};
    for (const MenuItem& item : world.bar->menu().items) {
        SCOPED_TRACE(item.identifier.toStdString());
        if (item.identifier == QStringLiteral("menubar.show"))
            EXPECT_EQ(item.shortcut, world.bar->showShortcut->text());
        else
            EXPECT_EQ(item.shortcut, QString());
    }
}

// Without a browser the web entries say where their page is instead of doing nothing.
TEST(MenuBarMenuTest, WebEntriesSayWhereThePageIsWhenNoBrowserShowsIt)
{
    for (const bool hasBrowser : {true, false}) {
        SCOPED_TRACE(hasBrowser ? "a browser" : "no browser");
        MenuWorld world;
        world.grant(true, true);
        world.hasBrowser = hasBrowser;
        const Menu menu = world.bar->menu();
        for (const char* entry : {"menubar.documentation", "menubar.feedback", "menubar.moreApps"})
            choose(menu, QString::fromUtf8(entry));
        // The pages are tried even without a browser. Each address tried then comes back through
        // onPageNotShown in the same order, and with a browser none does.
        ASSERT_EQ(world.opened.size(), 3u);
        EXPECT_EQ(world.notShown, hasBrowser ? std::vector<QUrl>() : world.opened);
    }
}

TEST(MenuBarMenuTest, PrivacyEntriesOpenTheirOwnPanes)
{
    MenuWorld world;
    world.grant(false, false);
    const Menu menu = world.bar->menu();

    choose(menu, QStringLiteral("menubar.openPrivacySettings.accessibility"));
    // Opening the accessibility page must leave this flag alone; the screen recording entry is the
    // one that sets it.
    EXPECT_FALSE(world.service->didRequestScreenRecording.get());
    choose(menu, QStringLiteral("menubar.openPrivacySettings.screenRecording"));
    EXPECT_TRUE(world.service->didRequestScreenRecording.get());

    const std::vector<QUrl> expected {QUrl(PermissionsService::accessibilitySettingsLink),
        QUrl(PermissionsService::screenRecordingSettingsLink)};
    // These links go through the desktop's workspace, not through the openWebPage callback, and in
    // the order in which they were chosen.
    EXPECT_EQ(world.desktop.workspace().openedURLs(), expected);
    EXPECT_TRUE(world.calls.empty());
}

TEST(MenuBarMenuTest, WebEntriesOpenPagesOfTheSite)
{
    struct Case {
        const char* site;
        std::vector<QUrl> expected; // documentation, feedback, more apps
    };
    // A slash at the end of the site must not be doubled when a path is added, while the bare site
    // opens just as it was given. A space in the host or an unclosed bracket makes the address
    // invalid, and then no page is opened.
    const std::vector<Case> cases {
        {"https://lumenfly.example",
            {QUrl("https://lumenfly.example/lumenfly/documentation/"), QUrl("https://lumenfly.example/contact-us/"),
                QUrl("https://lumenfly.example")}},
        {"https://lumenfly.example/",
            {QUrl("https://lumenfly.example/lumenfly/documentation/"), QUrl("https://lumenfly.example/contact-us/"),
                QUrl("https://lumenfly.example/")}},
        {"https://lumen fly.example", {}},
        {"http://[::1", {}},
        // Only paths: no page to open.
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        MenuWorld world;
        world.grant(true, true);
        world.bar->siteAddress = QString::fromUtf8(c.site);
        const Menu menu = world.bar->menu();
        // choose() insists on an enabled entry with a handler, so the entries stay usable even
        // with an invalid site; choosing them then just opens nothing.
        for (const char* entry : {"menubar.documentation", "menubar.feedback", "menubar.moreApps"})
            choose(menu, QString::fromUtf8(entry));
        EXPECT_EQ(world.opened, c.expected);
        EXPECT_TRUE(world.calls.empty());
    }
}

TEST(MenuBarMenuTest, ShowDisplaysTheRecordedShortcut)
{
    MenuWorld world;
    world.grant(true, true);
    EXPECT_EQ(find(world.bar->menu(), QStringLiteral("menubar.show")).shortcut, QString()) << "no recording, nothing shown";

    for (const KeyShortcut shortcut : {KeyShortcut {Qt::Key_Space, ModifierFlag::option},
             KeyShortcut {Qt::Key_K, ModifierFlag::command | ModifierFlag::shift}}) {
        world.bar->showShortcut = shortcut;
        // Copied into a value, because the menu it comes from is a temporary that ends with this
        // statement.
        const QString shown = find(world.bar->menu(), QStringLiteral("menubar.show")).shortcut;
        EXPECT_EQ(shown, shortcut.text());
        // An empty text() would satisfy the comparison above while the menu showed no key at all.
        EXPECT_FALSE(shown.isEmpty());
    }
}

} // namespace
