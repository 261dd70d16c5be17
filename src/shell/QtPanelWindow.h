#pragma once

#include "shell/PanelWindow.h"

#include <QObject>

#include <memory>

class QWidget;

namespace lumenfly {

// The panel's top-level widget as the window service sees it. The owner keeps the widget alive
// as long as this lives.
class QtPanelWindow final : public QObject, public PanelWindow {
public:
    QtPanelWindow(QWidget& widget, std::shared_ptr<void> owner, const Screens& screens);
    ~QtPanelWindow() override;

    RectF frame() const override;
    std::optional<Screen> screen() const override;
    void setFrameOrigin(PointF origin) override;
    bool isVisible() const override;
    void fitToContent() override;
    void orderFront() override;
    void orderOut() override;
    void setHasShadow(bool hasShadow) override;
    void resetDragBlocking() override;

    // Raised above other windows without taking the keyboard.
    void raise();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<void> owner;
    QWidget& widget;
    const Screens& screens;
};

} // namespace lumenfly
