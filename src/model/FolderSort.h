#pragma once

#include "runtime/RawValue.h"

namespace lumenfly {

// The key a folder row orders its items by.
enum class FolderSort { dateAdded, dateModified, name, kind };

template <>
inline constexpr auto rawValueTable<FolderSort> = std::to_array<std::pair<FolderSort, const char*>>({
    {FolderSort::dateAdded, "dateAdded"},
    {FolderSort::dateModified, "dateModified"},
    {FolderSort::name, "name"},
    {FolderSort::kind, "kind"},
});

} // namespace lumenfly
