#pragma once

#include "platform/UserDefaults.h"

#include <map>
#include <memory>
#include <mutex>

namespace lumenfly {

class SimUserDefaults final : public UserDefaults {
public:
    std::optional<PValue> object(const QString& key) const override;
    void set(const QString& key, const PValue& value) override;
    void remove(const QString& key) override;

    bool contains(const QString& key) const { return object(key).has_value(); }

private:
    mutable std::mutex mutex;
    std::map<QString, PValue> values;
};

class SimUserDefaultsSuites final : public UserDefaultsSuites {
public:
    UserDefaults& standard() override { return standardDefaults; }
    // Null until a test makes the domain with addSuite.
    UserDefaults* suite(const QString& name) override;

    SimUserDefaults& addSuite(const QString& name);

private:
    SimUserDefaults standardDefaults;
    std::map<QString, std::unique_ptr<SimUserDefaults>> suites;
};

} // namespace lumenfly
