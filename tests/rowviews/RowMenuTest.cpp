/*
 * Checks the menu that RowMenu::make builds from a set of choices: its entries and their order,
 * the texts and symbols of its commands, and what choosing an entry calls. Recorded supplies the
 * choices, with callbacks that write their calls to a list. The tests on structure flatten the
 * finished menu into lines of text and compare them with lists put together by kinds and
 * sizesAndTints; the test on behaviour walks the menu, runs chosen handlers and compares the
 * recorded calls. RowMenu::rowName and RowMenu::presentation are checked directly.
 */
#include "rowviews/RowMenu.h"

#include "ui/Symbols.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

using namespace lumenfly;

namespace {

// The menu as one line per entry: "---" for a separator, then the identifier (or the title key's
// text when it has none), "[x]" when checked, "(red)" when destructive, the symbol in braces, and
// ">" for a submenu, whose entries follow indented.
void describe(const Menu& menu, const QString& indent, QStringList& lines)
{
    for (const MenuItem& item : menu.items) {
        // A separator ends its turn here, so its other fields never reach the text.
        if (item.isSeparator) {
            lines << indent + QStringLiteral("---");
            continue;
        }
        // A section header is marked with "## ", so it cannot pass for an ordinary entry of the
        // same name.
        QString line = indent + (item.isSectionHeader ? QStringLiteral("## ") : QString());
        line += item.identifier.isEmpty() ? item.title : item.identifier;
        if (item.isChecked)
            line += QStringLiteral(" [x]");
        if (item.isDestructive)
            line += QStringLiteral(" (red)");
        if (item.iconName)
            line += QStringLiteral(" {") + *item.iconName + u'}';
        if (item.submenu)
            line += QStringLiteral(" >");
        // The entry's own line has to go in before the recursion, otherwise the submenu's entries
        // would stand above their parent.
        lines << line;
        if (item.submenu)
            describe(*item.submenu, indent + QStringLiteral("  "), lines);
    }
}

QStringList shape(const Menu& menu)
{
    QStringList lines;
    describe(menu, {}, lines);
    return lines;
}

// The expected lines of the type submenu, in menu order. Passing no argument expects no check mark
// at all, as for a row whose type is unknown.
QStringList kinds(const char* checked = nullptr)
{
    QStringList lines {QStringLiteral("row.menu.type >")};
    for (const char* kind : {"applications", "windows", "clipboard", "dockItems", "recentItems", "recentApplications", "customItems", "shelf",
             "plugins", "widgets", "launcher", "folder"}) {
        QString line = QStringLiteral("  row.menu.type.") + QString::fromLatin1(kind);
        // Converting to std::string compares the letters; comparing the two char pointers would
        // compare addresses.
        if (checked && std::string(kind) == checked)
            line += QStringLiteral(" [x]");
        lines << line;
    }
    return lines;
}

// The expected lines of the size and tint submenus. The marks on medium and blue are fixed because
// Recorded::choices always passes those two, so both places must change together.
QStringList sizesAndTints(bool offersApplyToAll)
{
    QStringList lines {"row.menu.size >", "  row.menu.size.small", "  row.menu.size.medium [x]", "  row.menu.size.large", "row.menu.tint >",
        "  row.menu.tint.none", "  row.menu.tint.red", "  row.menu.tint.orange", "  row.menu.tint.yellow", "  row.menu.tint.green",
        "  row.menu.tint.teal", "  row.menu.tint.blue [x]", "  row.menu.tint.purple", "  row.menu.tint.pink", "  row.menu.tint.gray"};
    // The separator and the command belong inside the tint submenu, hence their indent. Without
    // the callback both are expected to be gone, with no separator left at the end.
    if (offersApplyToAll)
        lines << QStringLiteral("  ---") << QStringLiteral("  row.menu.tint.applyToAll");
    return lines;
}

// Row commands are expected by their shown title, because they carry no identifier and describe
// then falls back to the title.
QString text(const char* key)
{
    return Localization().localizedString(QString::fromLatin1(key));
}

// Collects what the menu's callbacks report, in the order they ran. The callbacks hold a pointer
// to this object, so it must stay in place and outlive any menu whose handlers are run.
struct Recorded {
    std::vector<std::string> calls;

    RowMenu::Choices choices(std::optional<TabRowType> type, std::vector<RowMenuAction> actions, bool offersApplyToAll = true)
    {
        RowMenu::Choices made;
        made.currentType = type;
        made.tileSize = TileSize::medium;
        made.tint = RowTint::blue;
        made.rowMenuActions = std::move(actions);
        made.onChangeType = [this](TabRowType kind) { calls.push_back("type " + rawValue(kind).toStdString()); };
        made.onChangeTileSize = [this](TileSize size) { calls.push_back("size " + rawValue(size).toStdString()); };
        made.onChangeTint = [this](RowTint tint) { calls.push_back("tint " + rawValue(tint).toStdString()); };
        // Leaving this callback unset is how a caller says that the command is not offered.
        if (offersApplyToAll)
            made.onApplyTintToAll = [this] { calls.push_back("apply to all"); };
        // An action is recorded by its title key, so clearing the shelf appears as "shelf.clear".
        made.onRowMenuAction = [this](const RowMenuAction& action) { calls.push_back(RowMenu::presentation(action).titleKey); };
        made.onDeleteRequested = [this] { calls.push_back("ask to delete"); };
        return made;
    }
};

} // namespace

TEST(RowMenu, EachKindOfRowGetsItsMenu)
{
    Recorded recorded;
    using Kind = RowMenuAction::Kind;
    struct Case {
        const char* name;
        std::optional<TabRowType> type;
        std::vector<RowMenuAction> actions;
        bool offersApplyToAll;
        QStringList expected;
    };
    // The four cases cover a destructive command, commands with a check mark, no commands and no
    // type. Without commands, as for the dock, a single separator stands between the type and the
    // size; two in a row would fail.
    const Case cases[] = {
        {"shelf", TabRowType::shelf, {Kind::clearShelf}, true,
            kinds("shelf") + QStringList {"---", text("shelf.clear") + " (red) {trash}", "---"} + sizesAndTints(true)
                + QStringList {"---", "row.menu.delete (red)"}},
        {"folder", TabRowType::folder,
            {RowMenuAction::sortFolder(FolderSort::dateAdded, false), RowMenuAction::sortFolder(FolderSort::dateModified, false),
                RowMenuAction::sortFolder(FolderSort::name, true), RowMenuAction::sortFolder(FolderSort::kind, false), Kind::chooseFolder},
            false,
            kinds("folder")
                + QStringList {"---", text("folder.sort.dateAdded"), text("folder.sort.dateModified"), text("folder.sort.name") + " [x]",
                    text("folder.sort.kind"), text("folder.chooseFolder") + " {folder}", "---"}
                + sizesAndTints(false) + QStringList {"---", "row.menu.delete (red)"}},
        {"dock", TabRowType::dockItems, {}, true, kinds("dockItems") + QStringList {"---"} + sizesAndTints(true) + QStringList {"---", "row.menu.delete (red)"}},
        {"no kind", std::nullopt, {Kind::addApp}, false,
            kinds() + QStringList {"---", text("launcher.addApp") + " {plus}", "---"} + sizesAndTints(false) + QStringList {"---", "row.menu.delete (red)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Menu menu = RowMenu::make(recorded.choices(c.type, c.actions, c.offersApplyToAll), Localization());
        EXPECT_EQ(shape(menu), c.expected);
    }
}

TEST(RowMenu, EveryCommandHasItsTextAndSymbol)
{
    using Kind = RowMenuAction::Kind;
    // This list is written out by hand, so a new kind of command is checked only once it has been
    // added here.
    for (const Kind kind : {Kind::chooseFolder, Kind::clearShelf, Kind::openPluginsFolder, Kind::getMorePlugins, Kind::writingPlugins, Kind::newPlugin,
             Kind::addPlugin, Kind::howPluginsWork, Kind::newWidget, Kind::addWidget, Kind::openWidgetsFolder, Kind::getWidgets, Kind::howWidgetsWork,
             Kind::addApp}) {
        const auto shown = RowMenu::presentation(kind);
        SCOPED_TRACE(shown.titleKey);
        // A title equal to its key is taken to mean that the tables have no text for it.
        EXPECT_NE(text(shown.titleKey), QString::fromLatin1(shown.titleKey)) << "a text in the tables";
        EXPECT_TRUE(Symbols::exists(QString::fromLatin1(shown.symbol)));
    }
}

// However long the lists of kinds, sizes and tints, the menu itself stays a handful of lines: a
// flat menu of them all is taller than a laptop's screen.
TEST(RowMenu, TheLongListsOpenFromAShortMenu)
{
    Recorded recorded;
    using Kind = RowMenuAction::Kind;
    const std::vector<RowMenuAction> pluginCommands {Kind::newPlugin, Kind::addPlugin, Kind::chooseFolder, Kind::openPluginsFolder,
        Kind::getMorePlugins, Kind::howPluginsWork};
    const Menu menu = RowMenu::make(recorded.choices(TabRowType::plugins, pluginCommands), Localization());
    // Separators count too. By the pattern of the test above, this menu has the type, six
    // commands, size, tint and delete, plus three separators: 13 entries, one below the limit.
    EXPECT_LE(menu.items.size(), 14u) << shape(menu).join(u'\n').toStdString();
    // Gives null both when the entry is absent and when it has no submenu. The pointer leads into
    // the menu's own items, so it is valid as long as the menu is.
    const auto groupOf = [&](const char* identifier) -> const MenuItem* {
        const auto found = std::ranges::find(menu.items, QString::fromLatin1(identifier), &MenuItem::identifier);
        return found == menu.items.end() || !found->submenu ? nullptr : &*found;
    };
    struct Group {
        const char* identifier;
        const char* titleKey;
        std::size_t entries;
    };
    // The tint group holds ten tints, a separator and the command that applies the tint to all
    // rows, which makes 12.
    for (const Group& expected : {Group {"row.menu.type", "tabRow.menu.type", 12}, Group {"row.menu.size", "tabRow.menu.size", 3},
             Group {"row.menu.tint", "tabRow.menu.tint", 12}}) {
        SCOPED_TRACE(expected.identifier);
        const MenuItem* found = groupOf(expected.identifier);
        // Stops the test here, since the lines below follow the pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->title, text(expected.titleKey));
        EXPECT_EQ(found->submenu->items.size(), expected.entries);
    }
}

// Every entry, in a submenu or not, only calls its callback.
TEST(RowMenu, EntriesOnlyReportTheChoice)
{
    Recorded recorded;
    const Menu menu = RowMenu::make(recorded.choices(TabRowType::shelf, {RowMenuAction::Kind::clearShelf}), Localization());
    // A std::function, because the lambda has to call itself by name to enter the submenus.
    const std::function<void(const Menu&)> choose = [&](const Menu& level) {
        for (const MenuItem& item : level.items) {
            // An entry with a submenu is opened and its own handler is left alone. The command
            // that clears the shelf has no identifier and is found by being destructive; delete
            // matches twice but still runs once.
            if (item.submenu)
                choose(*item.submenu);
            else if (item.identifier == u"row.menu.type.shelf" || item.identifier == u"row.menu.size.large"
                || item.identifier == u"row.menu.tint.pink" || item.identifier == u"row.menu.tint.applyToAll"
                || item.identifier == u"row.menu.delete" || item.isDestructive)
                item.handler();
        }
    };
    choose(menu);
    // The calls follow the order of the menu from top to bottom. Choosing shelf is reported
    // although the row already is one.
    EXPECT_EQ(recorded.calls, (std::vector<std::string> {"type shelf", "shelf.clear", "size large", "tint pink", "apply to all", "ask to delete"}));
}

// A name typed by the user is never looked up, even if it happens to spell a key of the tables.
// Only an empty or absent name gives way to the translated default.
TEST(RowMenu, TheUsersNameStandsVerbatim)
{
    const Localization localization;
    EXPECT_EQ(RowMenu::rowName(QStringLiteral("tabRow.shelf"), QStringLiteral("tabRow.folder"), localization), QStringLiteral("tabRow.shelf"));
    EXPECT_EQ(RowMenu::rowName(QString(), QStringLiteral("tabRow.folder"), localization), text("tabRow.folder"));
    EXPECT_EQ(RowMenu::rowName(std::nullopt, QStringLiteral("tabRow.folder"), localization), text("tabRow.folder"));
}
