#pragma once

#include "platform/UserDefaults.h"
#include "runtime/FileDescriptor.h"

#include <QHash>

#include <memory>
#include <mutex>
#include <optional>

namespace lumenfly {

class Paths;

// One defaults domain in a JSON file, through QSettings with a format of our own that keeps
// every value's type across a save and a load (an integer stays an integer, bytes stay bytes).
// Every change is written to the file at once, atomically. A value once read is answered from
// memory until the file's folder tells of a change to the file (inotify), so asking again reads
// and stats nothing. Safe to use from any thread.
class QSettingsUserDefaults final : public UserDefaults {
public:
    explicit QSettingsUserDefaults(QString filePath);
    ~QSettingsUserDefaults() override;

    std::optional<PValue> object(const QString& key) const override;
    void set(const QString& key, const PValue& value) override;
    void remove(const QString& key) override;

    const QString& filePath() const { return path; }

private:
    // Under the lock: forgets what is known when the file may have changed since it was read.
    void forgetIfChanged() const;

    QString path;
    QByteArray fileName;
    mutable std::mutex mutex;
    FileDescriptor notices;
    // The folder's watch; -1 while there is none (the folder is missing), and nothing is kept.
    mutable int folderWatch = -1;
    mutable QHash<QString, std::optional<PValue>> known;
};

// The application's own domain, "<bundle id>.json" in the user's configuration folder. Other
// applications' domains have desktop equivalents that come with the features reading them.
class QSettingsUserDefaultsSuites final : public UserDefaultsSuites {
public:
    explicit QSettingsUserDefaultsSuites(const Paths& paths);

    UserDefaults& standard() override { return standardDefaults; }
    UserDefaults* suite(const QString&) override { return nullptr; }
    bool readsOtherDomains() const override { return false; }

private:
    QSettingsUserDefaults standardDefaults;
};

} // namespace lumenfly
