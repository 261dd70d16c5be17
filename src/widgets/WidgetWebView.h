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

    // Set by the tile: shows the tile's menu at `globalPosition` and says whether it had entries.
    std::function<bool(const QPoint& globalPosition)> showTileMenu;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace lumenfly
