/*
 * Reduces row items and saved records to lists of their titles or display names, in the same
 * order, so a test can compare a whole list in one expectation.
 */
#pragma once

#include "model/CustomItemData.h"
#include "model/RowItem.h"

#include <QStringList>

#include <vector>

namespace lumenfly::test {

inline QStringList titles(const std::vector<RowItem>& items)
{
    QStringList result;
    for (const auto& item : items)
        result << item.title;
    return result;
}

inline QStringList names(const std::vector<CustomItemData>& records)
{
    QStringList result;
    for (const auto& record : records)
        result << record.displayName;
    return result;
}

} // namespace lumenfly::test
