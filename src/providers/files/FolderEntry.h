#pragma once

#include "model/FolderSort.h"
#include "runtime/Clock.h"

#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace lumenfly {

// One direct entry of a listed folder, with the sort keys its listing read.
struct FolderEntry {
    // The last path component, extension included.
    QString name;
    QString path;
    // When the entry came into the folder, as near as Linux keeps it: the last change of its inode
    // (a link's own), which moving, extracting or saving the file into the folder sets, whatever
    // modification date the file brought along. Later changes to the file set it too.
    std::optional<WallTime> addedDate;
    std::optional<WallTime> modifiedDate;
    std::optional<QString> typeDescription;

    bool operator==(const FolderEntry&) const = default;
};

enum class FolderReadError {
    // The folder exists but may not be read.
    noPermission,
    // Missing, not a folder, or unreadable for another reason.
    other,
};

// The folder's direct entries in the order the file system lists them, hidden ones (names
// beginning with a dot) skipped and sub-folders not entered. Only the keys the sort needs are
// read; an entry whose keys cannot be read is still listed, without them. Names that are not
// valid in the file-name encoding are left out: no path made from them would reach the file.
std::expected<std::vector<FolderEntry>, FolderReadError> readFolderEntries(const QString& folderPath, FolderSort sort);

} // namespace lumenfly
