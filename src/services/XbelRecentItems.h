#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace lumenfly {

class DesktopApplications;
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
    // The desktop entries of those applications, as file URLs, in the same order, each once. An
    // application is the entry whose Exec program (its first word, without its folder) is the
    // program of the command the list gives it, else the entry whose Name (in the given language)
    // is its name. Only entries of applications that are not hidden count; the first in the
    // folders' order wins. Applications without an entry are left out.
    QList<QUrl> applicationURLs(const DesktopApplications& desktop, const QString& languageCode) const;

    // One application as the list names it, with the command it was started with ("'gedit %u'").
    struct Application {
        QString name;
        QString exec;

        bool operator==(const Application&) const = default;
    };

    // What documents() and applications() make of the file's bytes, without looking at the disk.
    static QList<QUrl> decodeDocuments(QByteArrayView xbel);
    static QStringList decodeApplications(QByteArrayView xbel);
    // As decodeApplications, with the command of each name's most recent use.
    static std::vector<Application> decodeApplicationCommands(QByteArrayView xbel);

    const QString file;
};

} // namespace lumenfly
