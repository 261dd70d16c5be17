#pragma once

#include "runtime/Subscription.h"

#include <QString>

#include <functional>
#include <memory>

namespace lumenfly {

class WidgetHost;

// What a widgets row offers its views: the host behind each of its items. Main thread only.
class WidgetHosts {
public:
    virtual ~WidgetHosts() = default;

    // The host of an item of the row, or null.
    virtual std::shared_ptr<WidgetHost> host(const QString& itemID) const = 0;
    // Told after every change of the set of hosts.
    [[nodiscard]] virtual Subscription observeHosts(std::function<void()> onChange) = 0;
};

} // namespace lumenfly
