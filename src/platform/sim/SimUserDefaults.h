#pragma once

#include "platform/UserDefaults.h"

#include <atomic>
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
    // Null until a test makes the domain with addSuite, and always where other domains are unreadable.
    UserDefaults* suite(const QString& name) override;
    bool readsOtherDomains() const override { return othersReadable; }

    SimUserDefaults& addSuite(const QString& name);
    // A machine like the Linux desktop, where no other application's domain can be read.
    void setOtherDomainsReadable(bool readable) { othersReadable = readable; }
    // How often suite() was asked.
    int suiteReads() const { return reads; }

private:
    bool othersReadable = true;
    std::atomic<int> reads = 0;
    SimUserDefaults standardDefaults;
    std::map<QString, std::unique_ptr<SimUserDefaults>> suites;
};

} // namespace lumenfly
