#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumenfly {

class TabRow;

// The first of "Base", "Base 2", "Base 3", … under `directory` that none of `occupiedPaths` names.
// Paths are compared with a leading tilde expanded, links resolved and case ignored. The disk is
// not consulted: an existing folder that no row uses is chosen again.
QUrl uniqueRowFolderURL(const QString& baseName, const QString& directory, const QStringList& occupiedPaths);

// A missing folder is empty; one that cannot be listed is not. Hidden entries do not count.
bool isEmptyDirectory(const QString& path);

// Gives a row without a folder `defaultFolder`, and a row without a name its folder's name as the
// user reads the stored path (a leading tilde stays). Answers whether the row changed.
bool adoptDefaultFolder(TabRow& row, const std::optional<QString>& defaultFolder);
// Points the row at the folder the user chose, named after it.
void adoptChosenFolder(TabRow& row, const QString& path);

} // namespace lumenfly
