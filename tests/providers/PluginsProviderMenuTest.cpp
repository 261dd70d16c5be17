/*
 * Gives PluginsProvider the printed output of a plugin and checks the context menu made from it:
 * header lines, body entries, submenus and the file commands at the end. MenuWorld approves a
 * script, runs it and finishes the run with the given text, so a menu is ready once the fixture is
 * built. Menus are compared as text through shape() or entry by entry through entryTitled(), and
 * their handlers are called directly. Links, commands, file actions and plugin runs are recorded
 * by the fixture, which lets tests check their order and count. The last tests hold on to a menu
 * or a pending move while the provider that made it is replaced.
 */
#include "PluginsProviderWorld.h"

#include "plugins/PluginTiles.h"
#include "runtime/LogCaptureSink.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The menus of approved plugins end with these titles in this order, and some tests reach them by
// position.
const QStringList tileCommands {"Edit", "Show in Folder", "Remove", "Refresh"};

// A row with one trusted plugin whose last run printed `output`.
struct MenuWorld : PluginsWorld {
    // The order matters: the file has to exist and be approved before the refresh that lists it,
    // and a run has to be started before it can be finished.
    explicit MenuWorld(const QString& output)
    {
        file = plugin(QStringLiteral("menu.1m.sh"));
        approve(file);
        provider->refresh();
        provider->runPlugin(file);
        // Runs are numbered from zero, so the newest one, just started, is count() - 1.
        finish(runner.count() - 1, output);
    }

    // Finds the tile by the plugin's path, and gives an empty item when the row does not list it,
    // as after a removal.
    RowItem tile() const
    {
        for (const RowItem& item : provider->items()) {
            if (item.userData == file)
                return item;
        }
        return {};
    }
    // Asks for a new menu at each call, so a test that needs the handlers of an earlier provider
    // has to keep the Menu it got.
    std::optional<Menu> menu() const { return provider->contextMenu(tile()); }
    QString pluginFolder() const { return QFileInfo(file).absolutePath(); }

    QString file;
};

// Separators as "---", disabled entries in brackets, submenus after ">".
QStringList shape(const Menu& menu)
{
    QStringList lines;
    for (const MenuItem& item : menu.items) {
        QString line = item.isSeparator ? QStringLiteral("---") : item.isEnabled ? item.title : u'[' + item.title + u']';
        // Nesting is not closed by any mark: Top with the children Child and Second, where Child
        // holds Grandchild, reads "Top>Child>Grandchild,Second".
        if (item.submenu)
            line += u'>' + shape(*item.submenu).join(u',');
        lines.append(line);
    }
    return lines;
}

// Looks at the top level only and gives the first match, or null. The pointer leads into the menu,
// which must outlive it.
const MenuItem* entryTitled(const Menu& menu, const QString& title)
{
    for (const MenuItem& item : menu.items) {
        if (!item.isSeparator && item.title == title)
            return &item;
    }
    return nullptr;
}

// Encodes a one-coloured picture the way the image parameters carry it, as PNG in base64.
// Different sizes let a test tell which picture an entry received.
QString pngBase64(QColor color, QSize size = {2, 2})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(buffer.data().toBase64());
}


} // namespace

TEST(PluginsProviderMenu, ListsTheHeaderAfterItsFirstLineThenTheBodyThenTheFileCommands)
{
    struct Case {
        const char* output;
        QStringList expected;
    };
    // The first line is the tile's own title and does not appear in the menu. In the first case B
    // and C come before the first "---" and so are disabled header lines, while X and Y follow it.
    // With nothing before the file commands there is no separator above them either.
    const Case cases[] = {
        {"A\nB\nC\n---\nX\n---\nY", QStringList {"[B]", "[C]", "---", "X", "---", "Y", "---"} + tileCommands},
        {"A", tileCommands},
        {"A\n---\nX", QStringList {"X", "---"} + tileCommands},
        {"", tileCommands},
        // What the parser hangs under a separator line is not shown.
        {"A\n---\nX\n---\n--Hidden\nY", QStringList {"X", "---", "Y", "---"} + tileCommands},
        {"A\n---\nTop\n--Child\n----Grandchild\n--Second", QStringList {"Top>Child>Grandchild,Second", "---"} + tileCommands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        MenuWorld world {QString::fromUtf8(c.output)};
        const auto menu = world.menu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(shape(*menu), c.expected);
        for (const MenuItem& item : menu->items) {
            EXPECT_FALSE(item.isChecked);
            EXPECT_TRUE(item.identifier.isEmpty());
            // Header lines are plain text; every other entry can be chosen, even one that does nothing.
            EXPECT_EQ(bool(item.handler), item.isEnabled && !item.isSeparator) << item.title.toStdString();
        }
    }
}

TEST(PluginsProviderMenu, FileCommandsCarryTheirSymbolsAndOnlyRemoveIsDestructive)
{
    MenuWorld world {QStringLiteral("A")};
    const auto menu = world.menu();
    ASSERT_TRUE(menu);
    // The output is a lone title, so the menu holds nothing but the file commands and the
    // positions below are theirs.
    ASSERT_EQ(menu->items.size(), 4u);
    const QStringList symbols {"square.and.pencil", "folder", "trash", "arrow.clockwise"};
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(menu->items[index].iconName, symbols[qsizetype(index)]);
        EXPECT_EQ(menu->items[index].isDestructive, index == 2);
    }

    menu->items[0].handler();
    menu->items[1].handler();
    const std::vector<QUrl> file {QUrl::fromLocalFile(world.file)};
    EXPECT_EQ(world.fileActions.edited, file);
    EXPECT_EQ(world.fileActions.revealed, file);
    const std::size_t runs = world.runner.count();
    menu->items[3].handler();
    // Nothing finishes the new run, so the plugin still counts as running afterwards.
    EXPECT_EQ(world.runner.count(), runs + 1);
    EXPECT_TRUE(world.provider->isRunning(world.file));
}

TEST(PluginsProviderMenu, OnlyTrustedPluginsWithAStateHaveAMenu)
{
    MenuWorld world {QStringLiteral("A")};
    RowItem withoutPath = world.tile();
    // Each item below lacks one condition: a path, a plugin known to the provider, and the user's
    // approval.
    withoutPath.userData.reset();
    EXPECT_FALSE(world.provider->contextMenu(withoutPath));

    RowItem unknown = world.tile();
    unknown.userData = world.folder.filePath(QStringLiteral("elsewhere.sh"));
    EXPECT_FALSE(world.provider->contextMenu(unknown));

    const QString untrusted = world.plugin(QStringLiteral("new.sh"), "echo other");
    world.provider->refresh();
    // Built by hand with only the path, since that is what the provider looks a plugin up by.
    RowItem waiting;
    waiting.userData = untrusted;
    EXPECT_FALSE(world.provider->contextMenu(waiting));
    // A script not yet approved can be looked at in its folder but offers nothing that would run
    // it.
    EXPECT_EQ(world.provider->itemActions(waiting), std::vector<RowAction> {RowAction::openInFinder});
}

TEST(PluginsProviderMenu, TitlesFollowTrimAndLengthInTheHeaderAndTheBody)
{
    // "Hello world" with length=5 is cut to "Hello" and an ellipsis, with length=11 it fits
    // exactly and stays whole, and length=0 sets no limit. Spaces around a title are dropped
    // unless trim=false, which keeps the two leading spaces and the tab.
    MenuWorld world {QStringLiteral("Title\n  Hello world   | length=5\n  padded\t | trim=false\n---\nHello world | length=11\n"
                                    "Hello world | length=0\n  spaced  ")};
    const auto menu = world.menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(shape(*menu), QStringList({"[Hello…]", "[  padded\t]", "---", "Hello world", "Hello world", "spaced", "---"}) + tileCommands);
}

TEST(PluginsProviderMenu, ColoursAndPicturesOfEntries)
{
    const QString red = pngBase64(Qt::red);
    const QString blue = pngBase64(Qt::blue, {3, 3});
    MenuWorld world {QStringLiteral("A\n---\n") + QStringLiteral("Coloured | color=#ff0000\n") + QStringLiteral("Unknown colour | color=nope\n")
        + QStringLiteral("Symbol | sfimage=known.symbol image=") + red + u'\n' + QStringLiteral("No symbol | sfimage=no.such.symbol templateImage=") + blue
        + u'\n' + QStringLiteral("Both | image=") + red + QStringLiteral(" templateImage=") + blue + u'\n' + QStringLiteral("Plain picture | image=") + red
        + u'\n' + QStringLiteral("Broken | image=bm90IGFuIGltYWdl\n")};
    const auto menu = world.menu();
    ASSERT_TRUE(menu);

    const MenuItem* coloured = entryTitled(*menu, QStringLiteral("Coloured"));
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->titleColor, QColor(255, 0, 0));
    ASSERT_TRUE(entryTitled(*menu, QStringLiteral("Unknown colour")));
    // A colour that cannot be read leaves the title without one, and the entry stays in the menu.
    EXPECT_FALSE(entryTitled(*menu, QStringLiteral("Unknown colour"))->titleColor);

    struct Case {
        const char* title;
        std::optional<QString> iconName;
        QSize imageSize;
        bool isTemplate;
    };
    // With both parameters given, the 2 by 2 picture of image= is the one shown, yet it counts as
    // a template because templateImage= is present. Data that gives no picture leaves the entry
    // with its title alone.
    const Case cases[] = {
        // The symbol's picture stands in where the catalogue has no such symbol.
        {"Symbol", QStringLiteral("known.symbol"), {2, 2}, false},
        {"No symbol", QStringLiteral("no.such.symbol"), {3, 3}, true},
        {"Both", std::nullopt, {2, 2}, true},
        {"Plain picture", std::nullopt, {2, 2}, false},
        {"Broken", std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const MenuItem* entry = entryTitled(*menu, QString::fromUtf8(c.title));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->iconName, c.iconName);
        // A default QSize is -1 by -1 and so not valid, which is how a case says that no image is
        // expected.
        EXPECT_EQ(entry->image.has_value(), c.imageSize.isValid());
        if (entry->image) {
            EXPECT_EQ(entry->image->size(), c.imageSize);
            EXPECT_EQ(PluginTiles::isTemplate(*entry->image), c.isTemplate);
        }
    }
}

TEST(PluginsProviderMenu, AnEntryOpensItsLinkThenStartsItsCommandThenRerunsThePlugin)
{
    MenuWorld world {QStringLiteral("A\n---\nAll three | href=https://example.com/x bash=/bin/echo param1=one refresh=true\nNothing set")};
    QStringList events;
    // Each event notes how many runs had been started when it happened, so the list proves that
    // the link and the command both came before the rerun.
    const auto runs = [&] { return QStringLiteral(" (runs: %1)").arg(world.runner.count()); };
    world.workspace.onOpen = [&](const QUrl& url) { events.append(QStringLiteral("open ") + url.toString() + runs()); };
    world.commands.onLaunch = [&](const SimCommandLauncher::Launch& launch) { events.append(QStringLiteral("start ") + launch.arguments.join(u' ') + runs()); };
    const auto menu = world.menu();
    ASSERT_TRUE(menu);
    const std::size_t runsBefore = world.runner.count();

    // An entry without parameters can be chosen like the others, but choosing it opens, starts and
    // reruns nothing.
    entryTitled(*menu, QStringLiteral("Nothing set"))->handler();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(world.runner.count(), runsBefore);

    entryTitled(*menu, QStringLiteral("All three"))->handler();
    const QString before = QStringLiteral(" (runs: %1)").arg(runsBefore);
    // Both events carry the count from before the click. The rerun shows only in the runner, which
    // has one more call afterwards.
    EXPECT_EQ(events, QStringList({QStringLiteral("open https://example.com/x") + before, QStringLiteral("start /bin/zsh -l -c '/bin/echo' 'one'") + before}));
    ASSERT_EQ(world.runner.count(), runsBefore + 1);
    EXPECT_EQ(world.runner.calls.back().file, world.file);
}

TEST(PluginsProviderMenu, OnlyLinksOfKnownSchemesOrNoSchemeAreOpened)
{
    struct Case {
        const char* href;
        bool opens;
    };
    // Schemes are compared without regard to case, so HTTPS and LumenFly pass. A relative path has
    // no scheme and is opened, but loose words with spaces are not.
    const Case cases[] = {
        {"https://example.com", true},
        {"HTTPS://example.com/Caps", true},
        {"http://example.com", true},
        {"mailto:someone@example.com", true},
        {"file:///tmp/notes.txt", true},
        {"lumenfly://plugins/new", true},
        {"LumenFly://plugins/add", true},
        {"relative/page.html", true},
        {"ftp://example.com/file", false},
        {"javascript:alert(1)", false},
        {"x-terminal://run", false},
        {"not a link at all", false},
    };
    MenuWorld world {QStringLiteral("A")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        // Cleared in each round, so that a link opened for one case cannot count for the next.
        world.workspace.opened.clear();
        world.provider->performItemAction({.file = world.file, .href = QString::fromUtf8(c.href)});
        EXPECT_EQ(world.workspace.opened.size(), c.opens ? 1u : 0u);
        if (c.opens && !world.workspace.opened.empty()) {
            EXPECT_EQ(world.workspace.opened.front(), QUrl(QString::fromUtf8(c.href)));
        }
    }
    EXPECT_TRUE(world.commands.launches.empty());
}

TEST(PluginsProviderMenu, CommandsRunQuotedThroughTheLoginShellInThePluginsFolder)
{
    MenuWorld world {QStringLiteral("A")};
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    const QString folder = world.pluginFolder();
    using Kind = SimCommandLauncher::Kind;

    // The same command goes once without and once with a terminal, because the two ways hand its
    // words to the shell differently.
    world.provider->runBashAction(QStringLiteral("/usr/bin/say"), {QStringLiteral("it's")}, false, world.file);
    world.provider->runBashAction(QStringLiteral("/usr/bin/say"), {QStringLiteral("it's")}, true, world.file);
    world.provider->runBashAction(QStringLiteral("/opt/my tool"), {QString(), QStringLiteral("$HOME \"x\" `y`")}, false, world.file);
    // Without a terminal the command is one string in which each word stands in single quotes, so
    // "$HOME", double quotes and backticks stay plain text. A quote inside a word closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty parameter
    // is kept as '' so that those after it do not move up.
    const std::vector<SimCommandLauncher::Launch> expected {
        {Kind::detached, {"/bin/zsh", "-l", "-c", "'/usr/bin/say' 'it'\\''s'"}, folder},
        // The script is fixed text: the program and its parameters reach the shell as arguments.
        {Kind::terminal, {"/bin/zsh", "-l", "-c", "\"$@\"; exec \"${SHELL:-/bin/sh}\" -l", "lumenfly", "/usr/bin/say", "it's"}, folder},
        {Kind::detached, {"/bin/zsh", "-l", "-c", "'/opt/my tool' '' '$HOME \"x\" `y`'"}, folder},
    };
    EXPECT_EQ(world.commands.launches, expected);
    EXPECT_TRUE(sink.records().empty());

    // terminal alone is no command.
    world.provider->performItemAction({.file = world.file, .terminal = true});
    // An empty command counts as none, even when a terminal is asked for.
    world.provider->performItemAction({.file = world.file, .bash = QString(), .terminal = true});
    EXPECT_EQ(world.commands.launches.size(), expected.size());

    // From here on each launch fails, and the two ways of starting must log different messages
    // with the same reason.
    world.commands.failure = QStringLiteral("No such file or directory");
    world.provider->runBashAction(QStringLiteral("/bin/true"), {}, false, world.file);
    world.provider->runBashAction(QStringLiteral("/bin/true"), {}, true, world.file);
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::error, QStringLiteral("не запустить bash из плагина: No such file or directory")));
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::error, QStringLiteral("терминал не запустился: No such file or directory")));
}

TEST(PluginsProviderMenu, TheShellOfCommandsIsAnOption)
{
    PluginsWorld world;
    auto options = pluginOptions(world.caches.filePath(QStringLiteral("Plugins")), false);
    options.shellPath = QStringLiteral("/usr/bin/bash");
    // Replaces the provider the fixture made, because the options are handed over at construction.
    // Everything else is the world's own, so the launch is still recorded there.
    world.provider = std::make_unique<PluginsProvider>(world.row, world.workspace, world.trust.records(), world.runner, world.alerts,
        world.fileActions, world.commands, world.files, world.executor, Localization(), options, [] {});
    // Neither approved nor refreshed: runBashAction takes the command as given and needs no state
    // of the plugin.
    const QString file = world.plugin(QStringLiteral("a.sh"));
    world.provider->runBashAction(QStringLiteral("/bin/true"), {}, false, file);
    ASSERT_EQ(world.commands.launches.size(), 1u);
    EXPECT_EQ(world.commands.launches.front().arguments, QStringList({"/usr/bin/bash", "-l", "-c", "'/bin/true'"}));
}

TEST(PluginsProviderMenu, RemoveForgetsThePluginOnlyOnceItIsInTheTrash)
{
    // The row names its folder through a link; marks are kept by resolved path.
    QTemporaryDir parent;
    const QString linked = parent.filePath(QStringLiteral("linked"));
    MenuWorld world {QStringLiteral("A\nB")};
    ASSERT_TRUE(QFile::link(world.folder.path(), linked));
    world.row->folderPath = std::optional(linked);
    // The new folder path takes effect here, before the first menu is asked for.
    world.provider->refresh();
    world.trust.userCreated.insert(world.file);
    // Takes a new menu each time, so the handler belongs to the row as it is at that moment.
    const auto remove = [&] {
        const auto menu = world.menu();
        ASSERT_TRUE(menu);
        const MenuItem* entry = entryTitled(*menu, QStringLiteral("Remove"));
        ASSERT_TRUE(entry);
        entry->handler();
    };

    // Both are taken before the first attempt, to show that a refused move changes neither the
    // state nor the generation.
    const std::uint64_t generation = world.provider->stateGeneration();
    const auto before = world.provider->state(world.file);
    remove();
    EXPECT_EQ(world.fileActions.trashed, std::vector<QUrl> {QUrl::fromLocalFile(world.file)});
    EXPECT_EQ(world.provider->state(world.file), before) << "the Trash refused: nothing changes";
    EXPECT_EQ(world.provider->stateGeneration(), generation);
    EXPECT_EQ(world.provider->items().size(), 1u);
    EXPECT_TRUE(world.trust.unmarked.empty());

    // From here the move succeeds and the file really leaves its folder.
    world.fileActions.movesToTrash = true;
    // Removed in the middle of a run, the plugin must lose its running mark together with its
    // state.
    world.provider->runPlugin(world.file);
    ASSERT_TRUE(world.provider->isRunning(world.file));
    remove();
    EXPECT_FALSE(QFile::exists(world.file));
    EXPECT_FALSE(world.provider->state(world.file));
    EXPECT_FALSE(world.provider->isRunning(world.file));
    // Refusal, new run and removal together raise the generation by exactly one.
    EXPECT_EQ(world.provider->stateGeneration(), generation + 1);
    EXPECT_TRUE(world.provider->items().empty());
    // The expected path is resolved as well, since the temporary folder may itself lie below a
    // link.
    EXPECT_EQ(world.trust.unmarked, std::vector<QString> {QFileInfo(world.folder.path()).canonicalFilePath() + QStringLiteral("/menu.1m.sh")});
}

TEST(PluginsProviderMenu, EntriesChosenAfterTheProviderIsGoneDoNothing)
{
    MenuWorld world {QStringLiteral("A\n---\nAll | href=https://example.com bash=/bin/echo refresh=true\n--Child | href=https://example.com/child")};
    // Allows the move, so a Remove that still worked would delete the file and be noticed by the
    // check for it at the end.
    world.fileActions.movesToTrash = true;
    const auto menu = world.menu();
    ASSERT_TRUE(menu);
    const std::size_t runs = world.runner.count();

    // The rows were rebuilt: a new provider serves the row, the menu still belongs to the old one.
    world.remake();
    // Separators carry no handler, and calling an empty std::function would throw.
    const auto choose = [](const MenuItem& item) {
        if (item.handler)
            item.handler();
    };
    for (const MenuItem& item : menu->items) {
        choose(item);
        // Children have handlers of their own and must notice the missing provider just as their
        // parent does.
        if (item.submenu) {
            for (const MenuItem& child : item.submenu->items)
                choose(child);
        }
    }
    EXPECT_TRUE(world.workspace.opened.empty());
    EXPECT_TRUE(world.commands.launches.empty());
    EXPECT_TRUE(world.fileActions.edited.empty());
    EXPECT_TRUE(world.fileActions.revealed.empty());
    EXPECT_TRUE(world.fileActions.trashed.empty());
    EXPECT_TRUE(QFile::exists(world.file));
    EXPECT_EQ(world.runner.count(), runs);
}

TEST(PluginsProviderMenu, ATrashThatFinishesAfterTheRowsWereRebuiltChangesNothing)
{
    MenuWorld world {QStringLiteral("A")};
    world.fileActions.movesToTrash = true;
    // The move is held back in pendingMoves, so the test decides when the Trash answers.
    world.fileActions.defersMoves = true;
    const auto menu = world.menu();
    ASSERT_TRUE(menu);
    entryTitled(*menu, QStringLiteral("Remove"))->handler();
    ASSERT_EQ(world.fileActions.pendingMoves.size(), 1u);

    world.remake();
    world.provider->refresh();
    // Read after the new provider's refresh, so only the late answer could still change it.
    const std::uint64_t generation = world.provider->stateGeneration();
    // The answer belongs to the provider that asked, which is gone. It must neither forget the
    // plugin's marks nor touch the state of the new one.
    world.fileActions.pendingMoves.front()();
    EXPECT_TRUE(world.trust.unmarked.empty());
    EXPECT_EQ(world.provider->stateGeneration(), generation);
}
