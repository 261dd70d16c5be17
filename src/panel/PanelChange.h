#pragma once

#include <functional>

namespace lumenfly {

// What changed since the view last drew, so it redraws only that.
enum class PanelChange : unsigned {
    // Tabs, rows, providers, the placement or the panel's size and style.
    structure = 1u << 0,
    selection = 1u << 1,
    search = 1u << 2,
    drag = 1u << 3,
    highlight = 1u << 4,
    rowsAppearance = 1u << 5,
    symbolPicker = 1u << 6,
    // Space: the row holding the selected item shows or hides its preview.
    previewToggle = 1u << 7,
    // The selected row is to be scrolled into view: the keyboard moved the selection or opens
    // its preview, or a tab switch, a new row or the end of a search put it on a row that may
    // lie out of sight. A selection the pointer made is in sight already and never scrolls.
    revealSelection = 1u << 8,
};

constexpr unsigned bits(PanelChange change)
{
    return static_cast<unsigned>(change);
}

constexpr unsigned operator|(PanelChange left, PanelChange right)
{
    return bits(left) | bits(right);
}

constexpr unsigned operator|(unsigned left, PanelChange right)
{
    return left | bits(right);
}

// How a part of the panel reports what it changed: the panel tells its view, then lets Quick Look
// follow the selection.
using PanelChanged = std::function<void(unsigned changes)>;

} // namespace lumenfly
