#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>

namespace lumenfly {

class UserDefaults;

// The recent items the user removed from a row, by path, each with its position in the system
// list when last seen. An item stays hidden until it moves up that list, which only using it
// again does. Kept in the user defaults under one key, written whole after every change. Main
// thread only.
class RecentHiddenItems {
public:
    using Entries = std::map<QString, std::int64_t>;

    static inline const QString documentsKey = QStringLiteral("recentHidden.documents");
    static inline const QString applicationsKey = QStringLiteral("recentHidden.applications");

    // A stored value that is not a dictionary of integers is ignored as a whole.
    RecentHiddenItems(QString key, UserDefaults& defaults);

    // The list without its hidden items, forgetting those that moved up and following those that
    // moved down.
    QList<QUrl> visibleURLs(const QList<QUrl>& urls);
    // Hides the item at its first position in the list it was shown from, or at 0.
    void hide(const QUrl& url, const QList<QUrl>& urls);

    const QString& key() const { return storageKey; }
    const Entries& entries() const { return hidden; }

private:
    void save();

    UserDefaults* defaults;
    QString storageKey;
    Entries hidden;
};

} // namespace lumenfly
