#pragma once

#include "runtime/PValue.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfly {

// The applications the user pinned to the desktop's dock, as GNOME Shell keeps them: the desktop
// settings key "favorite-apps" of the schema "org.gnome.shell", a list of desktop file ids.
class PinnedApplications {
public:
    static inline const QString schema = QStringLiteral("org.gnome.shell");
    static inline const QString key = QStringLiteral("favorite-apps");

    virtual ~PinnedApplications() = default;

    // The key's value as stored; nothing when the desktop has no such schema or key.
    virtual std::optional<PValue> setting() const = 0;

    // The ids in the dock's order; empty unless the setting is a list of texts.
    QStringList desktopFileIds() const;
};

} // namespace lumenfly
