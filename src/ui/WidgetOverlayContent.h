#pragma once

#include "platform/OverlayContent.h"

#include <QWidget>

#include <memory>

namespace lumenfly {

// A client's widget as overlay content. Owns the widget; a window hosting it lends it back when
// the window goes.
class WidgetOverlayContent final : public OverlayContent {
public:
    explicit WidgetOverlayContent(std::unique_ptr<QWidget> widget) : hosted(std::move(widget)) {}

    // The widget's size hint, never below its minimum size; 0 x 0 when it hints at nothing.
    SizeF fittingSize() const override;
    QWidget* widget() const { return hosted.get(); }

private:
    std::unique_ptr<QWidget> hosted;
};

} // namespace lumenfly
