/*
 * Builds the context menu of a plugin's tile and carries out what its entries ask for. contextMenu
 * finds the plugin's state and makeTileMenu turns the header and menu items of its last output
 * into a Menu, with four fixed commands at the end. A chosen output item goes to
 * performItemAction, which may open a link, start a command and run the plugin again, in that
 * order. Handlers are wrapped by handlerWhileAlive, because a menu can outlive the provider that
 * built it.
 */
#include "providers/plugins/PluginsProvider.h"

#include "platform/CommandLauncher.h"
#include "plugins/PluginColor.h"
#include "plugins/PluginTiles.h"
#include "runtime/AppLog.h"
#include "runtime/TextRules.h"
#include "services/WorkspaceClient.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QUrl>

namespace lumenfly {
namespace {

// The terminal's login shell gets the command as its own arguments ("$@"), so no path or
// parameter is ever read as shell text; afterwards the user's shell keeps the window open.
const QString terminalScript = QStringLiteral("\"$@\"; exec \"${SHELL:-/bin/sh}\" -l");
// $0 of that script, named in the shell's messages.
const QString terminalScriptName = QStringLiteral("lumenfly");

// The scheme is compared without regard to case. A link with no scheme passes as well, while one
// such as "ftp" is refused.
bool isOpenableLink(const QUrl& url)
{
    static const QStringList schemes {
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("file"), QStringLiteral("lumenfly")};
    const QString scheme = url.scheme().toLower();
    return scheme.isEmpty() || schemes.contains(scheme);
}

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and one of 128 as light.
bool isDarkAppearance()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

MenuItem disabledLine(const QString& title)
{
    MenuItem item;
    item.title = title;
    item.isEnabled = false;
    return item;
}

} // namespace

std::function<void()> PluginsProvider::handlerWhileAlive(std::function<void(PluginsProvider&)> step) const
{
    // Menus are built in a const call but act later on the provider, which no one holds as const.
    auto* provider = const_cast<PluginsProvider*>(this);
    // The flag is held weakly, so a waiting handler does not keep it alive. The raw provider
    // pointer may be used only after the flag is found both present and true.
    return [provider, alive = std::weak_ptr(isAlive), step = std::move(step)] {
        const auto held = alive.lock();
        if (held && *held)
            step(*provider);
    };
}

std::optional<Menu> PluginsProvider::contextMenu(const RowItem& item) const
{
    if (!item.userData)
        return std::nullopt;
    // The index maps a tile's userData to a position in entries, so the two must be kept in step.
    const auto found = entryIndex.constFind(*item.userData);
    if (found == entryIndex.constEnd())
        return std::nullopt;
    const PluginState& state = entries[*found].state;
    // A plugin that is not allowed gets no menu at all, not even the fixed commands.
    if (!state.isAllowed)
        return std::nullopt;
    return makeTileMenu(state.file, state);
}

Menu PluginsProvider::makeTileMenu(const QString& file, const PluginState& state) const
{
    Menu menu;
    // Without output the menu is still empty at the end of this block, and the fixed commands then
    // start it with no separator above them.
    if (state.output) {
        const auto& header = state.output->headerLines;
        // A header of three lines gives two disabled lines and a separator; a header of one line
        // gives neither.
        if (header.size() >= 2) {
            // The first line is the tile's title already.
            for (std::size_t index = 1; index < header.size(); ++index)
                menu.items.push_back(disabledLine(PluginTiles::displayText(header[index])));
            menu.items.push_back(MenuItem::separator());
        }
        for (const PluginItem& item : state.output->menuItems)
            buildOutputMenu(item, menu, file);
    }
    if (!menu.items.empty())
        menu.items.push_back(MenuItem::separator());

    // Appends one fixed command and returns a pointer to it, so that the caller can adjust it. Use
    // the pointer at once: the next append may move the items.
    const auto command = [&](const char* key, const char* symbol, std::function<void(PluginsProvider&)> step) {
        MenuItem item;
        item.title = localization.localizedString(QString::fromLatin1(key));
        item.iconName = QString::fromLatin1(symbol);
        item.handler = handlerWhileAlive(std::move(step));
        menu.items.push_back(std::move(item));
        return &menu.items.back();
    };
    // The handlers capture the URL or the path by value, since they run long after this call has
    // returned.
    const QUrl url = QUrl::fromLocalFile(file);
    command("plugins.edit", "square.and.pencil", [url](PluginsProvider& provider) { provider.fileActions.openInEditor(url); });
    command("plugins.showInFinder", "folder", [url](PluginsProvider& provider) { provider.fileActions.revealInFinder(url); });
    command("plugins.remove", "trash", [file](PluginsProvider& provider) { provider.removePlugin(file); })->isDestructive = true;
    command("plugins.refresh", "arrow.clockwise", [file](PluginsProvider& provider) { provider.runPlugin(file); });
    return menu;
}

// Adds one output item to the menu and calls itself for the children, which go into a submenu of
// their own. The plugin's file is passed down unchanged, so an item at any depth acts on the same
// plugin.
void PluginsProvider::buildOutputMenu(const PluginItem& item, Menu& menu, const QString& file) const
{
    if (item.separator) {
        menu.items.push_back(MenuItem::separator());
        return;
    }
    const PluginParams& params = item.params;
    MenuItem entry;
    entry.title = PluginTiles::displayText(item);
    const ItemAction action {file, params.href, params.bash, params.bashParams, params.terminal, params.refresh};
    // The action is captured by value: the item it was taken from may be gone by the time the
    // entry is chosen.
    entry.handler = handlerWhileAlive([action](PluginsProvider& provider) { provider.performItemAction(action); });
    // Both travel: where the symbol names nothing, the picture is drawn instead.
    if (params.sfimage && !params.sfimage->isEmpty())
        entry.iconName = params.sfimage;
    if (auto image = PluginTiles::picture(item)) {
        if (params.templateImage) {
            PluginTiles::markAsTemplate(*image);
            entry.isTemplateImage = true;
        }
        entry.image = std::move(image);
    }
    // A colour that parseColor does not understand leaves the title in its default colour. The
    // light or dark variant is picked now, so a menu already built does not follow a later change
    // of appearance.
    if (params.color) {
        if (const auto color = parseColor(*params.color))
            entry.titleColor = color->resolved(isDarkAppearance());
    }
    // An entry with children keeps its own handler next to the submenu.
    if (!item.children.empty()) {
        Menu submenu;
        for (const PluginItem& child : item.children)
            buildOutputMenu(child, submenu, file);
        entry.submenu = std::move(submenu);
    }
    menu.items.push_back(std::move(entry));
}

// The three parts are independent: a link that is refused does not stop the command or the
// refresh.
void PluginsProvider::performItemAction(const ItemAction& action)
{
    if (action.href) {
        // Strict mode makes a malformed address invalid, where the default mode would try to
        // repair it.
        const QUrl url(*action.href, QUrl::StrictMode);
        if (url.isValid() && isOpenableLink(url))
            workspace.open(url);
    }
    if (action.bash && !action.bash->isEmpty())
        runBashAction(*action.bash, action.bashParams, action.terminal, action.file);
    // Nothing here waits for the command to finish, so the plugin may run again while it is still
    // working.
    if (action.refresh)
        runPlugin(action.file);
}

void PluginsProvider::runBashAction(const QString& bash, const QStringList& bashParams, bool terminal, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    const QStringList command = QStringList {bash} + bashParams;
    if (terminal) {
        runInTerminal(command, folder);
        return;
    }
    // The shell's -c takes a single string, so every word is quoted before joining. A program
    // "/opt/my tool" with the parameter "a b" stays two words instead of becoming four.
    QStringList quoted;
    for (const QString& argument : command)
        quoted.append(shellQuoted(argument));
    const auto started = commands.startDetached({options.shellPath, QStringLiteral("-l"), QStringLiteral("-c"), quoted.join(u' ')}, folder);
    if (!started)
        AppLog::providers().error("не запустить bash из плагина: %{public}s", {started.error()});
}

void PluginsProvider::runInTerminal(const QStringList& command, const QString& folder)
{
    // The first argument after the script becomes $0 and the rest become "$@". For the command
    // {"/bin/echo", "a b"} the script sees lumenfly as $0 and runs /bin/echo with one argument.
    // Without the name in between, the program itself would be taken as $0 and lost from "$@".
    const QStringList arguments = QStringList {options.shellPath, QStringLiteral("-l"), QStringLiteral("-c"), terminalScript, terminalScriptName} + command;
    const auto started = commands.startInTerminal(arguments, folder);
    if (!started)
        AppLog::providers().error("терминал не запустился: %{public}s", {started.error()});
}

void PluginsProvider::removePlugin(const QString& file)
{
    // forgetPlugin is handed over as the callback, not called here, so the plugin stays known
    // until moveToTrash reports back.
    fileActions.moveToTrash(QUrl::fromLocalFile(file), handlerWhileAlive([file](PluginsProvider& provider) { provider.forgetPlugin(file); }));
}

} // namespace lumenfly
