#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

namespace lumenfly {

// The panel's top-level window: frameless, above other windows, without a taskbar entry, yet it
// takes the keyboard when shown and comes forward on the first click while another application is
// in front, and that click still reaches the control under the pointer. Put inside another one as
// a plain child, it leaves all of that to the window it is in.
class OverlayPanelWindow : public QWidget {
public:
    // Putting a window on every desktop is the window system's business, which this library does
    // not speak: the application sets this once, and each panel window calls it before it is
    // mapped at every show. Empty: the window stays on the desktop it opens on.
    static std::function<void(QWindow&)> onEveryDesktop;

    // `isTranslucent`: the screen composites, so the window's background may be see-through.
    explicit OverlayPanelWindow(bool isTranslucent, QWidget* parent = nullptr);

    // What activating the window does; by default it becomes the active window and comes forward.
    void setActivation(std::function<void()> activation);

    // The window's shape: an empty region for the whole window. One that takes away from the
    // shown shape comes after the next frame is drawn, so that the server draws the frame the
    // user waits for before it uncovers what lies below; one that adds to it comes at once, as
    // the frame draws there.
    void setShape(const QRegion& shape);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activate();

    std::function<void()> activation;
    std::optional<QRegion> pendingShape;
    // The native window whose presses are watched; a new one comes with each re-creation.
    QPointer<QWindow> watchedWindow;
};

} // namespace lumenfly
