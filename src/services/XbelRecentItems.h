#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lumenfly {

class Paths;

// The desktop's own recent-items list, recently-used.xbel in the data folder. Main thread only;
// every call reads the file afresh. A damaged file gives what could be read before the damage.
class XbelRecentItems {
public:
    explicit XbelRecentItems(const Paths& paths);

    // The local files the list names that still exist, most recently modified or visited first.
    QList<QUrl> documents() const;
    // The names of the applications that opened those files, most recent first, each once.
    QStringList applications() const;

    // What documents() and applications() make of the file's bytes, without looking at the disk.
    static QList<QUrl> decodeDocuments(QByteArrayView xbel);
    static QStringList decodeApplications(QByteArrayView xbel);

    const QString file;
};

} // namespace lumenfly
