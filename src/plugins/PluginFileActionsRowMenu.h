#pragma once

#include "plugins/PluginApproval.h"
#include "plugins/PluginFileActions.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumenfly {

class WorkspaceClient;

// What a plugins row's header menu does with its files. The row holds the state; these take what
// they need. Files are written whole, with mode 0755, and never over anything already at a name.
// Failures are logged on the providers logger; the user sees no message. Main thread only.
namespace PluginRowMenu {

// The pages the menu opens.
const QUrl& pluginsGuideURL();
const QUrl& pluginCatalogueURL();
const QUrl& pluginFormatGuideURL();

// The row's folder with a leading tilde expanded; nothing for a row without one.
std::optional<QString> rowFolder(const std::optional<QString>& folderPath);

// Interval parts (".5m", any case) and script extensions taken off the end until none is left.
QString stripPluginSuffixes(const QString& name);
// A typed plugin name made fit for a file name; may be empty.
QString sanitizedFileName(const QString& typed);
// The path itself when nothing is there, else the first free "stem-n.ext" beside it.
QString uniqueDestination(const QString& path);

// Writes a plugin from the template into the folder as "<name>[-n].<interval>.sh" and answers its
// path; nothing when the cleaned name is empty or the write failed.
std::optional<QString> writeNewPlugin(const QString& folder, const NewPluginRequest& request);
// Copies the file into the folder under a free name and answers the copy's path; nothing on failure.
// Linux has no quarantine attribute to take off the copy.
std::optional<QString> copyPlugin(const QString& folder, const QString& source);

// What creating a plugin does once its file is written.
struct NewPluginFollowUp {
    // Whether the row that asked still stands: an answer that arrives after it is gone changes
    // nothing, not even the folder.
    std::function<bool()> isRowAlive;
    // With the file's path, links resolved.
    std::function<void(const QUrl& file)> markUserCreated;
    std::function<void()> refresh;
    std::function<bool()> isOverlayVisible;
    std::function<void(const QUrl& file)> runPlugin;
};

// Asks for a name and an interval and, once answered, writes the plugin, marks it as made here,
// refreshes, runs it while the panel shows, and opens it in the editor. Nothing at all for a row
// without a folder. `ending` ends the question while it is open.
void createPlugin(const std::optional<QString>& folderPath, PluginAlertPresenter& presenter, PluginFileActions& fileActions,
    CancellationToken ending, NewPluginFollowUp followUp);
// Lets the user choose a file and, once chosen, copies it in and refreshes, while the row stands.
// The copy waits for approval like any new file.
void addPlugin(const std::optional<QString>& folderPath, PluginFileActions& fileActions, CancellationToken ending,
    std::function<bool()> isRowAlive, std::function<void()> refresh);
// Makes the folder when missing and opens it.
void openPluginsFolder(const std::optional<QString>& folderPath, WorkspaceClient& workspace);

} // namespace PluginRowMenu
} // namespace lumenfly
