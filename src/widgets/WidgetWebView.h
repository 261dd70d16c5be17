#pragma once

#include <QWidget>

#include <functional>

namespace lumenfly {

// Where one widget page shows: the web engine's view fills it once the engine has made one. A
// tile lays it out; the host owns it.
class WidgetWebView final : public QWidget {
    Q_OBJECT

public:
    explicit WidgetWebView(QWidget* parent = nullptr);

    // A page is drawn through its window's GL compositor, and a window that first meets one is made
    // again, losing the keyboard focus for a moment. Marked, `widget` has any window it is put in
    // made for pages from the start.
    static void prepareWindowForPages(QWidget& widget);

    // Set by the tile: shows the tile's menu at `globalPosition` and says whether it had entries.
    std::function<bool(const QPoint& globalPosition)> showTileMenu;
    // The application's look changed.
    std::function<void()> onLookChange;

protected:
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace lumenfly
