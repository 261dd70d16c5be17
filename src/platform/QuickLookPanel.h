#pragma once

#include <QUrl>

#include <vector>

namespace lumenfly {

// The system's one Quick Look panel, made the first time it is given items. Main thread only.
class QuickLookPanel {
public:
    virtual ~QuickLookPanel() = default;

    virtual bool exists() const = 0;
    // Never while it does not exist.
    virtual bool isVisible() const = 0;
    // What it previews from now on, replacing the previous list; makes the panel.
    virtual void setItems(std::vector<QUrl> items) = 0;
    // Reads the items again and shows the current one.
    virtual void reloadData() = 0;
    // An index into the items.
    virtual void setCurrentIndex(int index) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

} // namespace lumenfly
