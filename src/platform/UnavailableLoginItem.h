#pragma once

#include "platform/LoginItem.h"

namespace lumenfly {

// A desktop session with no way yet to start the application at login: never registered, and
// every change refused with a description the user can read.
class UnavailableLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return LoginItemStatus::notFound; }
    std::expected<void, QString> registerItem() override;
    std::expected<void, QString> unregisterItem() override;
};

} // namespace lumenfly
