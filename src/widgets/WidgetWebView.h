#pragma once

#include <QWebEngineView>

#include <functional>

namespace lumenfly {

// The web view of one widget page. A wheel over it scrolls the row, not the page; a right click
// shows the tile's menu when the tile has one, else the page's own.
class WidgetWebView final : public QWebEngineView {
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
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace lumenfly
