#pragma once

#include "shell/PanelWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;
class QWindow;

namespace lumenfly {

// One opening's panel as the window service sees it: its widget shown inside a top-level window
// kept across openings, since the display server and the window manager map a window they know
// far sooner than a new one among many. The owner keeps the panel's widget alive as long as this
// lives.
class QtPanelWindow final : public QObject, public PanelWindow {
public:
    // A panel shown in the window before is taken out of it and hidden, to go with its owner.
    QtPanelWindow(std::shared_ptr<QWidget> window, QWidget& content, std::shared_ptr<void> owner, const Screens& screens);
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
    // The native window while the panel shows.
    QWindow* shownNative() const;

    // Declared first so that the panel goes out of the window before the window itself may go.
    std::shared_ptr<QWidget> keptWindow;
    std::shared_ptr<void> owner;
    QWidget& widget;
    QWidget& content;
    const Screens& screens;
    QPointer<QWindow> watchedNative;
};

} // namespace lumenfly
