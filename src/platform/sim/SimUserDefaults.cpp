/*
 * Keeps user defaults in memory, one map per domain, with a mutex held around each map access.
 * Domains other than the standard one are found by name.
 */
#include "platform/sim/SimUserDefaults.h"

namespace lumenfly {

std::optional<PValue> SimUserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex);
    const auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

void SimUserDefaults::set(const QString& key, const PValue& value)
{
    std::lock_guard lock(mutex);
    values[key] = value;
}

void SimUserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex);
    values.erase(key);
}

UserDefaults* SimUserDefaultsSuites::suite(const QString& name)
{
    // Counted before the readability check, so a refused read counts too.
    ++reads;
    if (!othersReadable)
        return nullptr;
    const auto found = suites.find(name);
    return found == suites.end() ? nullptr : found->second.get();
}

SimUserDefaults& SimUserDefaultsSuites::addSuite(const QString& name)
{
    // Asking again for a name returns the same domain with its values kept.
    auto& slot = suites[name];
    if (!slot)
        slot = std::make_unique<SimUserDefaults>();
    return *slot;
}

} // namespace lumenfly
