#pragma once

#include <QPointer>
#include <QWebEngineView>

namespace lumenfly {

class WidgetWebView;

// The engine's view of one widget page, filling its WidgetWebView. A wheel over it scrolls the
// row, not the page; a right click shows the tile's menu when the tile has one, else the page's
// own.
class WidgetPageView final : public QWebEngineView {
    Q_OBJECT

public:
    explicit WidgetPageView(WidgetWebView& holder);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    WidgetWebView* holder;
};

} // namespace lumenfly
