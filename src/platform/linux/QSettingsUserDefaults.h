#pragma once

#include "platform/UserDefaults.h"

#include <memory>
#include <mutex>

namespace lumenfly {

class Paths;

// One defaults domain in a JSON file, through QSettings with a format of our own that keeps
// every value's type across a save and a load (an integer stays an integer, bytes stay bytes).
// Every change is written to the file at once, atomically. Safe to use from any thread.
class QSettingsUserDefaults final : public UserDefaults {
public:
    explicit QSettingsUserDefaults(QString filePath);

    std::optional<PValue> object(const QString& key) const override;
    void set(const QString& key, const PValue& value) override;
    void remove(const QString& key) override;

    const QString& filePath() const { return path; }

private:
    QString path;
    mutable std::mutex mutex;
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
