#pragma once

#include "runtime/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <limits>
#include <optional>
#include <vector>

namespace lumenfly {

// Our own bookmark of a file: its path plus the device and inode it had, so a file renamed or
// moved on its volume is still found. Bytes we did not write are opaque: they resolve to nothing
// and whoever holds them keeps them unchanged.
struct Bookmark {
    struct Resolved {
        QUrl url;
        // The file was found elsewhere than recorded (or the path now names another file):
        // a fresh bookmark should replace this one.
        bool isStale = false;
        bool operator==(const Resolved&) const = default;
    };
    enum class Failure {
        // Bytes we did not write.
        foreign,
        // The volume that held the file is not mounted now; the file may come back with it.
        volumeUnavailable,
        // Nothing there on a mounted volume, and not found where the search looked.
        gone,
    };
};

// Where resolving looks for a file whose recorded path holds nothing, and how far. Only folders
// on the file's own device are entered, never through a link, never a hidden one below a tree's
// top. The default looks through the file's own folder alone, which finds a file renamed in place.
struct BookmarkSearch {
    // Trees looked through after the file's own folder's (or, when that is gone, the nearest
    // folder above it that is left), in order.
    QStringList folders;
    // Trees never entered: a file that lies only there is not followed (the Trash).
    QStringList excluded;
    // Folder levels entered below the top of each tree; 0 looks at the top's own entries.
    int depth = 0;
    // Entries looked at in all before the search gives up.
    qsizetype maximumEntries = std::numeric_limits<qsizetype>::max();

    // Nothing but the recorded path: no folder is listed.
    static BookmarkSearch none()
    {
        BookmarkSearch search;
        search.maximumEntries = 0;
        return search;
    }
};

// Nothing when there is nothing at the path.
std::optional<QByteArray> makeBookmark(const QString& path);
// A file at the recorded path is taken, even another one than recorded (an editor's safe save
// replaces the file); only when nothing is there does the search look for the recorded file.
// Searching lists folders: off the main thread beyond the default. A cancelled search finds nothing.
std::expected<Bookmark::Resolved, Bookmark::Failure> resolveBookmark(const QByteArray& bytes, const BookmarkSearch& search = {},
    const CancellationToken& cancellation = {});
// The same for several bookmarks in one search: its limits hold for them all together.
std::vector<std::expected<Bookmark::Resolved, Bookmark::Failure>> resolveBookmarks(const std::vector<QByteArray>& bookmarks,
    const BookmarkSearch& search, const CancellationToken& cancellation = {});
// The absolute path the bookmark was made for; nothing for bytes we did not write.
std::optional<QString> bookmarkedPath(const QByteArray& bytes);

} // namespace lumenfly
