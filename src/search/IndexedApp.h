#pragma once

#include "search/SearchMatcher.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// An application's name made ready for matching, shared by every copy of the application. It
// follows from the name alone, so it plays no part in comparing applications.
struct SearchKey {
    std::shared_ptr<const SearchMatcher::PreparedName> prepared;

    // Nothing when the key is missing or was made from another name.
    const SearchMatcher::PreparedName* preparedFor(const QString& name) const
    {
        if (!prepared)
            return nullptr;
        // A name still sharing the key's text is the same name; a changed one no longer shares it.
        const QString& source = prepared->name();
        const bool isSame = source.constData() == name.constData() ? source.size() == name.size() : source == name;
        return isSame ? prepared.get() : nullptr;
    }

    bool operator==(const SearchKey&) const { return true; }
};

// One application that type-to-search can find.
struct IndexedApp {
    std::optional<QString> bundleID;
    QString name;
    QUrl url;
    bool isRunning = false;
    // Made by the index when it publishes the application; a search prepares the name itself
    // when this is missing or stale.
    SearchKey searchKey {};
    // The icon its entry names: a name in the icon theme or a picture's path; empty when none.
    QString iconName {};

    bool operator==(const IndexedApp&) const = default;
};

// Gives each application the key of its name, the keys side by side in memory in list order, the
// order in which a search reads them.
void prepareSearchKeys(std::vector<IndexedApp>& apps);

} // namespace lumenfly
