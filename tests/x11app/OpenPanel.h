#pragma once

#include "panel/OverlayView.h"

#include <QApplication>
#include <QWidget>

#include <vector>

namespace lumenfly::test {

// The panels the application shows now, as the user sees them.
inline std::vector<OverlayView*> openPanelViews()
{
    std::vector<OverlayView*> views;
    // The panel of the last opening may still be in the window, hidden, until its turn to go comes.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            for (OverlayView* view : window->findChildren<OverlayView*>())
                if (view->isVisible())
                    views.push_back(view);
    return views;
}

inline OverlayView* openPanelView()
{
    const auto views = openPanelViews();
    return views.empty() ? nullptr : views.front();
}

} // namespace lumenfly::test
