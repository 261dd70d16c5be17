#pragma once

#include <QString>

#include <expected>

namespace lumenfly {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// Whether the application starts when the user logs in. Main thread only.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual LoginItemStatus status() const = 0;
    // A failure carries the system's description of it.
    virtual std::expected<void, QString> registerItem() = 0;
    virtual std::expected<void, QString> unregisterItem() = 0;
};

} // namespace lumenfly
