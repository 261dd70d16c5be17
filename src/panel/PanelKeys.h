#pragma once

#include "rowviews/KeyboardCatcher.h"

#include <QString>

namespace lumenfly {

class PanelActivation;
class PanelQuickLook;
class PanelSearch;
class PanelSelection;
class PanelTabs;

// What each key does in the open panel, in the order a key is understood: an open symbol picker
// takes every key, a search the keys it uses, then the rows and tabs have the rest.
class PanelKeys {
public:
    using Key = KeyboardCatcher::Key;
    using Modifiers = KeyboardCatcher::Modifiers;

    struct Parts {
        PanelSelection& selection;
        PanelSearch& search;
        PanelTabs& tabs;
        PanelQuickLook& quickLook;
        PanelActivation& activation;
    };

    explicit PanelKeys(Parts parts);

    void handleKeyPress(Key key, Modifiers modifiers);
    // While searching; answers whether the key was consumed.
    bool handleSearchKey(Key key, Modifiers modifiers);
    void handleTypedText(const QString& text);

    // Tab and Shift-Tab, and the hot key pressed again: through the search hits, or round the selected row.
    void selectNextItem();
    void selectPreviousItem();
    // Return, and the release of the hot key's modifiers.
    void handleActivateSelection();

private:
    void stepWithinRow(int delta);

    Parts parts;
};

} // namespace lumenfly
