#pragma once

#include "rowviews/PreviewPopover.h"

#include <QFrame>
#include <QPainterPath>

#include <functional>
#include <optional>

namespace lumenfly {

// The preview popover on screen: a popup that hangs below a tile by its arrow and closes on a click
// elsewhere. It only lays out what its controller decides; every change of state builds its few
// children anew, which is cheap next to loading the picture.
class PreviewPopoverWidget : public QFrame {
    Q_OBJECT

public:
    PreviewPopoverWidget(RowItem item, PreviewService& previewService, PreviewPopover::ClipboardLookup clipboardLookup,
        Localization localization, QWidget* parent = nullptr);
    ~PreviewPopoverWidget() override;

    PreviewPopover& controller() { return popover; }

    // Shows the popover under the tile, its arrow touching the middle of the tile's bottom edge.
    void showBelow(QWidget* tile);

    // After the popover closed, whatever closed it.
    std::function<void()> onClose;

    static constexpr int arrowHeight = 8;
    static constexpr int arrowWidth = 16;
    static constexpr qreal cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* makeContent(const PreviewPopover::Content& content);
    // The popover's shape, arrow included, shrunk by `inset` on every side.
    QPainterPath outline(qreal inset = 0) const;

    PreviewPopover popover;
    QWidget* body = nullptr;
    // Where the arrow's tip stands from the left edge; the middle until placed under a tile.
    std::optional<int> arrowX;
};

} // namespace lumenfly
