#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenfly {

class Paths;

// The system's recent-items lists ("com.apple.LSSharedFileList.RecentApplications",
// "com.apple.LSSharedFileList.RecentDocuments"), each a keyed archive in the shared-file-list
// folder. Main thread only; every call reads the file afresh. A desktop without that folder when
// the reader is made keeps its recent items elsewhere, so the reader then never looks.
class RecentItemsReader {
public:
    // Without a directory: Library/Application Support/com.apple.sharedfilelist in the home folder.
    explicit RecentItemsReader(const Paths& paths, std::optional<QString> directory = std::nullopt);

    // The bytes of the list's "sfl4" file, else of its "sfl3" file; nothing when neither exists
    // or the one found cannot be read (which is logged).
    std::optional<QByteArray> urlsForList(const QString& listName) const;
    // The items whose bookmark still resolves to an existing file, in the list's order; empty
    // for bytes of any other shape.
    static QList<QUrl> decodeList(QByteArrayView bytes);

    const QString directory;

private:
    const bool hasDirectory;
};

} // namespace lumenfly
