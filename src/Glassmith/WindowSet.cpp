#include "Glassmith/WindowSet.h"

#include <algorithm>

namespace glassmith {

WindowSet::WindowSet(std::initializer_list<CapturedWindow> windows)
{
    for (const auto& window : windows)
        insert(window);
}

WindowSet::WindowSet(const std::vector<CapturedWindow>& windows)
{
    for (const auto& window : windows)
        insert(window);
}

bool WindowSet::insert(const CapturedWindow& window)
{
    auto& same = members[window.id];
    if (std::ranges::find(same, window) != same.end())
        return false;
    same.push_back(window);
    ++count;
    return true;
}

std::size_t WindowSet::removeID(std::uint32_t id)
{
    const auto found = members.find(id);
    if (found == members.end())
        return 0;
    const auto removed = found->second.size();
    count -= removed;
    members.erase(found);
    return removed;
}

const CapturedWindow* WindowSet::first(std::uint32_t id) const
{
    const auto found = members.find(id);
    return found == members.end() || found->second.empty() ? nullptr : &found->second.front();
}

bool WindowSet::contains(const CapturedWindow& window) const
{
    const auto found = members.find(window.id);
    return found != members.end() && std::ranges::find(found->second, window) != found->second.end();
}

std::vector<CapturedWindow> WindowSet::toVector() const
{
    std::vector<CapturedWindow> windows;
    windows.reserve(count);
    forEach([&windows](const CapturedWindow& window) { windows.push_back(window); });
    return windows;
}

void WindowSet::forEach(const std::function<void(const CapturedWindow&)>& visit) const
{
    for (const auto& [id, same] : members) {
        for (const auto& window : same)
            visit(window);
    }
}

bool WindowSet::operator==(const WindowSet& other) const
{
    if (count != other.count)
        return false;
    for (const auto& [id, same] : members) {
        for (const auto& window : same) {
            if (!other.contains(window))
                return false;
        }
    }
    return true;
}

} // namespace glassmith
