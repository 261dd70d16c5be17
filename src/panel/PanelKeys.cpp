/*
 * Passes each key press to the first part that takes it: an open symbol picker, then a running
 * search, then the row and tab commands. Typed text comes in by its own entry point, stops at the
 * same picker checks and otherwise goes to the search. Stepping and activation can also be called
 * directly, so they ask again whether a search is running and choose between hits and rows. The
 * object holds references to the panel's parts, which must outlive it.
 */
#include "panel/PanelKeys.h"

#include "panel/PanelActivation.h"
#include "panel/PanelQuickLook.h"
#include "panel/PanelSearch.h"
#include "panel/PanelSelection.h"
#include "panel/PanelTabs.h"
#include "rowviews/TabSymbolPicker.h"

namespace lumenfly {

PanelKeys::PanelKeys(Parts parts) : parts(parts)
{
}

void PanelKeys::handleKeyPress(Key key, Modifiers modifiers)
{
    // Keys other than Escape are swallowed here, so an arrow or Delete can't change the rows while
    // the tabs have a picker open.
    if (parts.tabs.symbolPickerTabID()) {
        if (key == Key::escape)
            parts.tabs.dismissSymbolPicker();
        return;
    }
    if (TabSymbolPicker::openCount() > 0)
        return;
    // A false answer means the search has just been cleared for a tab command, and the same key
    // goes on to the switch below.
    if (parts.search.isSearching() && handleSearchKey(key, modifiers))
        return;
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
    case Key::tab:
        if (modifiers.testFlag(Qt::ShiftModifier))
            selectPreviousItem();
        else
            selectNextItem();
        return;
    case Key::escape:
        if (parts.quickLook.isVisible())
            parts.quickLook.close();
        else
            parts.activation.close();
        return;
    case Key::space:
        if (modifiers == Qt::NoModifier)
            parts.quickLook.toggle();
        return;
    case Key::returnKey:
        parts.activation.activateSelected();
        return;
    case Key::leftArrow:
    case Key::rightArrow: {
        const int delta = key == Key::leftArrow ? -1 : 1;
        if (command)
            parts.tabs.selectAdjacentTab(delta);
        else
            parts.selection.moveItemSelection(delta);
        return;
    }
    case Key::upArrow:
        parts.selection.moveRowSelection(-1);
        return;
    case Key::downArrow:
        parts.selection.moveRowSelection(1);
        return;
    case Key::deleteKey:
        parts.activation.perform(RowAction::removeFromList);
        return;
    default:
        break;
    }
    // Relies on the digit keys being consecutive in the enumeration: the key two places after
    // digit1 gives 2 + 1 = 3.
    const int digit = static_cast<int>(key) - static_cast<int>(Key::digit1) + 1;
    if (digit >= 1 && digit <= 9 && command)
        parts.tabs.selectTabNumber(digit);
}

bool PanelKeys::handleSearchKey(Key key, Modifiers modifiers)
{
    const bool isDigit = static_cast<int>(key) >= static_cast<int>(Key::digit1) && static_cast<int>(key) <= static_cast<int>(Key::digit9);
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // Ctrl with a digit or an arrow still switches tabs, from the rows.
        if (isDigit || key == Key::leftArrow || key == Key::rightArrow) {
            // Cleared before answering false, so that handleKeyPress carries on with no search
            // running.
            parts.search.clear();
            return false;
        }
        if (key == Key::deleteKey)
            parts.search.clear();
        // Other Ctrl combinations count as consumed even when they do nothing, so Ctrl+Return
        // doesn't activate the row selected behind the search.
        return true;
    }
    switch (key) {
    case Key::escape:
        parts.search.clear();
        break;
    case Key::deleteKey:
        parts.search.deleteBackward();
        break;
    case Key::space:
        parts.search.appendBlank();
        break;
    case Key::returnKey:
        // Without a selected hit nothing is launched, yet the key is still consumed and never
        // falls through to the rows.
        if (const auto hit = parts.search.selectedResult())
            parts.activation.launch(*hit);
        break;
    case Key::leftArrow:
    case Key::rightArrow:
        parts.search.moveSelection(key == Key::leftArrow ? -1 : 1, false);
        break;
    case Key::tab:
        parts.search.moveSelection(modifiers.testFlag(Qt::ShiftModifier) ? -1 : 1, true);
        break;
    default:
        break;
    }
    // Keys without a case end here too: the up and down arrows don't move the row selection during
    // a search.
    return true;
}

void PanelKeys::handleTypedText(const QString& text)
{
    if (parts.tabs.symbolPickerTabID() || TabSymbolPicker::openCount() > 0)
        return;
    parts.search.type(text);
}

void PanelKeys::selectNextItem()
{
    stepWithinRow(1);
}

void PanelKeys::selectPreviousItem()
{
    stepWithinRow(-1);
}

void PanelKeys::stepWithinRow(int delta)
{
    // handleSearchKey consumes Tab during a search, so this branch serves direct calls to
    // selectNextItem and selectPreviousItem.
    if (parts.search.isSearching())
        parts.search.moveSelection(delta, true);
    else
        parts.selection.stepWithinRow(delta);
}

void PanelKeys::handleActivateSelection()
{
    if (parts.search.isSearching()) {
        if (const auto hit = parts.search.selectedResult())
            parts.activation.launch(*hit);
        return;
    }
    parts.activation.activateSelected();
}

} // namespace lumenfly
