#pragma once

#include "platform/QuickLookPanel.h"

#include <memory>

namespace lumenfly {

class QuickLookWindow;

// The Quick Look panel as a Qt window of our own. Make it after the GUI application, on the main
// thread, and destroy it before the application goes.
class WidgetQuickLookPanel final : public QuickLookPanel {
public:
    WidgetQuickLookPanel();
    ~WidgetQuickLookPanel() override;

    bool exists() const override;
    bool isVisible() const override;
    void setItems(std::vector<QUrl> items) override;
    // The current item is read afresh when it is next chosen or brought to the front, so choosing
    // one right after a reload reads it once.
    void reloadData() override;
    void setCurrentIndex(int index) override;
    void orderFront() override;
    void orderOut() override;

    QuickLookWindow* window() const { return previewWindow.get(); }

private:
    void showCurrent();

    std::unique_ptr<QuickLookWindow> previewWindow;
    std::vector<QUrl> items;
    int current = 0;
    bool isCurrentShown = false;
};

} // namespace lumenfly
