#pragma once

#include "Glassmith/CapturedWindow.h"

#include <algorithm>
#include <vector>

namespace glassmith {

// Most recent interaction first; windows with equal times keep the order they came in.
inline void sortByRecency(std::vector<CapturedWindow>& windows)
{
    std::ranges::stable_sort(windows, std::ranges::greater(), &CapturedWindow::lastInteractionTime);
}

} // namespace glassmith
