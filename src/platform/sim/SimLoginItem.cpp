#include "platform/sim/SimLoginItem.h"

namespace lumenfly {

std::expected<void, QString> SimLoginItem::registerItem()
{
    return change(QStringLiteral("register"),
        registerGivesApproval ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled);
}

std::expected<void, QString> SimLoginItem::unregisterItem()
{
    return change(QStringLiteral("unregister"), LoginItemStatus::notRegistered);
}

std::expected<void, QString> SimLoginItem::change(const QString& call, LoginItemStatus to)
{
    callLog.append(call);
    if (auto description = std::exchange(failure, std::nullopt))
        return std::unexpected(std::move(*description));
    current = to;
    return {};
}

} // namespace lumenfly
