#pragma once

#include "platform/DesktopApplications.h"
#include "runtime/Localization.h"
#include "runtime/PValue.h"
#include "services/DockEntry.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumenfly {

class PinnedApplications;
class UserDefaults;
class UserDefaultsSuites;

// The items of the Dock's lists, read from the Dock's own preferences or, on a desktop without
// that Dock, from the desktop's pinned applications. Main thread only.
class DockReader {
public:
    static inline const QString domain = QStringLiteral("com.apple.dock");
    static inline const QString preferencesChanged = QStringLiteral("com.apple.dock.prefchanged");
    static inline const QString persistentApps = QStringLiteral("persistent-apps");
    static inline const QString persistentOthers = QStringLiteral("persistent-others");

    // The Dock's domain, or the standard defaults where this machine has no such domain (they
    // hold no Dock lists, so the Dock reads as empty).
    static UserDefaults& dockSuite(UserDefaultsSuites& suites);

    DockReader(UserDefaults& suite, QString notificationName);
    // The pinned applications are the Dock's kept applications, named as their desktop entries
    // are in the interface language; the desktop keeps no other items there.
    DockReader(const PinnedApplications& pinned, DesktopApplications applications, Localization localization);

    // The tiles stored under key, in the Dock's order. Read afresh on every call, so whatever the
    // Dock wrote last is seen.
    std::vector<DockEntry> entries(const QString& key) const;

    // Nothing when the record lacks its file URL or the URL does not parse.
    static std::optional<DockEntry> parseEntry(const PValue::Dictionary& record);

    // Kept for whoever wants to follow the Dock's changes; the reader itself does not.
    const QString& notificationName() const { return changeNotification; }

private:
    // Pinned ids that no applications folder holds are left out.
    std::vector<DockEntry> pinnedEntries() const;

    // Exactly one of the two sources is set.
    UserDefaults* suite = nullptr;
    const PinnedApplications* pinned = nullptr;
    std::optional<DesktopApplications> applications;
    Localization localization;
    QString changeNotification;
};

} // namespace lumenfly
