#pragma once

#include "platform/TopmostWindow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace lumenfly {

// A frameless, always-on-top, see-through window hosting a WidgetOverlayContent's widget. The
// desktop gives no levels, Spaces or login window to join: it simply stays above the other
// windows, and a screen locker still covers it.
class WidgetTopmostWindow final : public TopmostWindow {
public:
    WidgetTopmostWindow(const RectF& contentRect, const TopmostWindowConfiguration& configuration,
        std::shared_ptr<OverlayContent> content);
    ~WidgetTopmostWindow() override;

    RectF frame() const override;
    void setMovable(bool isMovable) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    std::uint32_t windowNumber() const override;

    QWidget* hostWindow() const { return window.get(); }

private:
    std::shared_ptr<OverlayContent> content;
    QPointer<QWidget> hosted;
    std::unique_ptr<QWidget> window;
};

class WidgetTopmostWindows final : public TopmostWindowFactory {
public:
    std::unique_ptr<TopmostWindow> create(const RectF& contentRect, const TopmostWindowConfiguration& configuration,
        std::shared_ptr<OverlayContent> content) override;
};

} // namespace lumenfly
