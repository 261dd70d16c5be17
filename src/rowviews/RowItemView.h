#pragma once

#include "clipboard/ClipboardEntry.h"
#include "model/RowItem.h"
#include "services/WindowInfo.h"

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// One tile as its row or the search row asks for it. A plain value: the row makes it anew for
// every change, and the tile's widget compares it with the last one to know whether to redraw.
struct RowItemView {
    enum class Style { icon, window, clipboard };

    RowItem item;
    bool isSelected = false;
    Style style = Style::icon;
    // The size factor of the tile's boxes.
    qreal scale = 1.0;
    // The panel chrome scale: padding and the title's font, not the boxes.
    qreal chrome = 1.0;
    std::optional<WindowInfo> window;
    std::shared_ptr<const ClipboardEntry> clipboardEntry;
    bool loadsFileThumbnail = false;
    // Offsets of user-perceived characters of the title to emphasise.
    std::vector<int> titleHighlights;

    // Everything drawn but the selection, the thumbnail and the tasks' inputs compared in full
    // (items compare by id alone).
    bool hasSameContent(const RowItemView& other) const;

    static QSize imageBox(Style style, qreal scale);
    static int titleWidth(Style style, qreal scale);
    static int padding(qreal chrome);
    static int titleFontSize(qreal chrome);
    static int runningMarkerDiameter(qreal scale);

    // A stretch of the title drawn in one font and colour.
    struct TitleRun {
        QString text;
        bool isEmphasised = false;
        bool operator==(const TitleRun&) const = default;
    };
    // The title cut into runs by whole characters; one plain run when nothing is emphasised.
    static std::vector<TitleRun> titleRuns(const QString& title, const std::vector<int>& highlights);

    // The title lines a plugin tile shows: the first three.
    std::vector<RowItemTitleLine> shownTitleLines() const;
    // The font of a title line: its own family when one is installed, else the system font.
    static QFont titleLineFont(const RowItemTitleLine& line, qreal scale);
};

// Where a tile's parts go, in points from the tile's top-left corner. Made once per content
// change; painting reads it and measures nothing.
struct RowItemLayout {
    QSizeF size;
    // The image box, or the window card's picture.
    QRectF imageBox;
    QRectF title;
    QRectF runningMarker;
    // The window card: picture and bar together, and the bar alone.
    QRectF card;
    QRectF infoBar;
    QRectF infoIcon;
    QRectF infoSubtitle;
    QRectF infoTitle;
    // A plugin tile's lines: the icon and the text of each.
    struct Line {
        QRectF icon;
        QRectF text;
        QFont font;
    };
    std::vector<Line> lines;

    static RowItemLayout of(const RowItemView& view);
};

} // namespace lumenfly
