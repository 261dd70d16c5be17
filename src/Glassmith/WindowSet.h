#pragma once

#include "Glassmith/CapturedWindow.h"

#include <functional>
#include <unordered_map>
#include <vector>

namespace glassmith {

// A set of windows under CapturedWindow's equality, kept by window number so that finding or
// replacing a window by its number costs one probe. Members of one number keep insertion order.
class WindowSet {
public:
    WindowSet() = default;
    WindowSet(std::initializer_list<CapturedWindow> windows);
    explicit WindowSet(const std::vector<CapturedWindow>& windows);

    // False when an equal member is already there.
    bool insert(const CapturedWindow& window);
    // Removes every member with that number; returns how many went.
    std::size_t removeID(std::uint32_t id);
    const CapturedWindow* first(std::uint32_t id) const;
    bool containsID(std::uint32_t id) const { return members.contains(id); }
    bool contains(const CapturedWindow& window) const;

    std::size_t size() const { return count; }
    bool isEmpty() const { return count == 0; }
    std::vector<CapturedWindow> toVector() const;
    void forEach(const std::function<void(const CapturedWindow&)>& visit) const;

    bool operator==(const WindowSet& other) const;

private:
    std::unordered_map<std::uint32_t, std::vector<CapturedWindow>> members;
    std::size_t count = 0;
};

} // namespace glassmith
