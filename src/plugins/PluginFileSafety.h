#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace lumenfly {

class Localization;

// Why the bytes of a plugin file are not handed out for running.
enum class PluginFileProblem {
    // Gone, not a regular file (a link included), or failing to read.
    unreadable,
    folderOwnedByAnother,
    folderWritableByOthers,
    fileOwnedByAnother,
    fileWritableByOthers,
};

// Reads a plugin for running, once, from the descriptors that were checked: only when the file
// and its folder belong to this user or to root and no one else may write them, as a login's own
// start-up files must. Group write is no one else's where the group is the user's private one,
// with the user as its only member, as the umask of such systems leaves new files. Plugins lie directly in the plugins folder, so that folder
// is the file's own; a link to the folder is followed, and what it leads to is what is checked.
// The file itself is never a link.
std::expected<QByteArray, PluginFileProblem> readPluginFile(const QString& file);

// What a plugin's tile says about a file that will not run; empty for an unreadable one, which
// simply has no contents.
QString pluginFileProblemText(PluginFileProblem problem, const Localization& localization);

} // namespace lumenfly
