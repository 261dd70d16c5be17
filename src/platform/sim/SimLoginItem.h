#pragma once

#include "platform/LoginItem.h"

#include <QStringList>

#include <optional>

namespace lumenfly {

// A login item a test can make refuse or wait for the user's approval. Calls are logged as
// "register" and "unregister", failed ones too.
class SimLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return current; }
    std::expected<void, QString> registerItem() override;
    std::expected<void, QString> unregisterItem() override;

    void setStatus(LoginItemStatus status) { current = status; }
    // The next register or unregister fails with this description and changes nothing.
    void failNextWith(QString description) { failure = std::move(description); }
    // Registering succeeds but leaves the item waiting for the user's approval.
    void setRegisterGivesApproval(bool gives) { registerGivesApproval = gives; }
    const QStringList& calls() const { return callLog; }

private:
    std::expected<void, QString> change(const QString& call, LoginItemStatus to);

    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<QString> failure;
    bool registerGivesApproval = false;
    QStringList callLog;
};

} // namespace lumenfly
