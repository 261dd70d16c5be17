#pragma once

#include "runtime/Date.h"
#include "runtime/RawValue.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace lumenfly {

// A hand-picked file, folder or application of a customItems or launcher row.
struct CustomItemData {
    enum class Kind { file, folder, application };

    QUuid id;
    // The entry's bookmark (platform/Bookmark.h); bytes we did not write are kept as they are.
    QByteArray bookmarkData;
    QString displayName;
    Kind kind = Kind::file;
    Date addedAt;

    bool operator==(const CustomItemData&) const = default;
};

template <>
inline constexpr auto rawValueTable<CustomItemData::Kind> = std::to_array<std::pair<CustomItemData::Kind, const char*>>({
    {CustomItemData::Kind::file, "file"},
    {CustomItemData::Kind::folder, "folder"},
    {CustomItemData::Kind::application, "application"},
});

} // namespace lumenfly
