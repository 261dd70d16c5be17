#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class QWidget;

namespace lumenfly {

// The panel window moves when its background is dragged; areas that keep presses and drags for
// themselves (tab bars, row headers) must not start such a move. A blocker attached to such an
// area switches its window's move-by-background off while the pointer is over the area, and on
// again once the pointer is over no blocked area of that window. The windows read the setting
// through `isMovableByBackground` when a press arrives. Main thread only.
class WindowDragBlocker final : public QObject {
public:
    // The window's dynamic property holding the setting; absent means movable.
    static constexpr const char* movableProperty = "lumenfly.movableByBackground";

    // Attached to `area` and destroyed with it. `pointerPosition` reads the pointer in global
    // coordinates outside the event stream; by default the cursor's position.
    explicit WindowDragBlocker(QWidget* area, std::function<QPoint()> pointerPosition = {});
    ~WindowDragBlocker() override;

    static bool isMovableByBackground(const QWidget* window);

    // Recomputes the window's setting from the blocking areas of all windows; null does nothing.
    static void updateWindowMovable(QWidget* window);

    // For the panel hiding or showing again: forgets the areas blocking this window, and those in
    // no window on screen, and makes the window movable.
    static void resetWindow(QWidget* window);

    // The transitions, driven by the area's events and the pointer; idle until entered.
    void pointerEntered();
    void pointerExited();
    // A left button came up somewhere; the pointer is looked at once events have settled.
    void leftButtonReleased();
    // Ends blocking when `globalPosition` lies outside the area.
    void checkPointer(QPoint globalPosition);
    void endBlocking(QWidget* window);

    // Counted among the areas that keep its window from moving.
    bool isBlocking() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> area;
    std::function<QPoint()> pointerPosition;
    QPointer<QWidget> blockedWindow;
    bool isWatchingReleases = false;
    bool isCheckPending = false;
};

} // namespace lumenfly
