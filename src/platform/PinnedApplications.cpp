#include "platform/PinnedApplications.h"

namespace lumenfly {

QStringList PinnedApplications::desktopFileIds() const
{
    const auto value = setting();
    const auto* items = value ? value->array() : nullptr;
    if (!items)
        return {};
    QStringList ids;
    for (const PValue& item : *items) {
        const auto id = item.toString();
        if (!id)
            return {};
        ids << *id;
    }
    return ids;
}

} // namespace lumenfly
