#include "platform/UnavailableLoginItem.h"

namespace lumenfly {

namespace {

QString noLoginItems()
{
    return QStringLiteral("This desktop session has no login items yet.");
}

} // namespace

std::expected<void, QString> UnavailableLoginItem::registerItem()
{
    return std::unexpected(noLoginItems());
}

std::expected<void, QString> UnavailableLoginItem::unregisterItem()
{
    return std::unexpected(noLoginItems());
}

} // namespace lumenfly
