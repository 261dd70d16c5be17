/*
 * Paints a tile's content and its selected look with rectangles that a RowItemLayout has already
 * worked out. paintContent chooses between a window card, a stack of title lines, and an image
 * above a title, then hands over to the drawing helpers. The layout must come from the same view,
 * because a filled rectangle or line entry in it is taken as proof that the view has the matching
 * part. Both entry points save and restore the painter, so the helpers may leave their font, pen
 * and brush behind.
 */
#include "rowviews/RowItemPainter.h"

#include "plugins/PluginColor.h"
#include "rowviews/ClipboardTile.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewColors.h"
#include "runtime/Localization.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace lumenfly::RowItemPainter {

namespace {

constexpr qreal itemSymbolSize = 32;
constexpr qreal tileRadius = 14;
constexpr qreal cardRadius = 10;
constexpr qreal missingOpacity = 0.4;

// The fallback serves twice: when no colour is given and when the text doesn't parse as one. A
// parsed colour is resolved against the palette, so it can differ between the dark and the light
// look.
QColor colorOr(const std::optional<QString>& hex, const QColor& fallback, const QPalette& palette)
{
    if (!hex)
        return fallback;
    const auto color = parseColor(*hex);
    return color ? color->resolved(ViewColors::isDark(palette)) : fallback;
}

void drawSymbol(QPainter& painter, const QString& name, qreal size, const QColor& color, const QRectF& box)
{
    // The pixmap is requested for the device's pixel ratio, so it stays sharp on dense screens.
    const QPixmap pixmap = Symbols::pixmap(name, size, color, painter.device()->devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QRectF target(QPointF(), QSizeF(size, size));
    target.moveCenter(box.center());
    // The source rectangle counts the pixmap's own pixels, the target logical units: a pixmap of
    // 64 by 64 pixels still covers 32 by 32 units when size is 32. The symbol is centred in the
    // box but not shrunk to it.
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

void drawFitted(QPainter& painter, const QImage& image, const QRectF& box)
{
    if (image.isNull())
        return;
    // Scales up as well as down until one side meets the box. A 200 by 100 image in a 44 by 44 box
    // becomes 44 by 22 and, once centred, leaves 11 free above and below.
    QRectF target(QPointF(), QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio));
    target.moveCenter(box.center());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

// The first source at hand wins: clipboard entry, loaded thumbnail, the item's own image, its
// named symbol, then the application symbol. The item's tint colours only the named symbol.
void drawItemImage(QPainter& painter, const RowItemView& view, const std::optional<QImage>& thumbnail, const QRectF& box,
    const QPalette& palette, const Localization& localization)
{
    if (view.clipboardEntry) {
        ClipboardTile::paint(painter, *view.clipboardEntry, box, palette, localization);
        return;
    }
    if (thumbnail || view.item.iconImage) {
        drawFitted(painter, thumbnail ? *thumbnail : *view.item.iconImage, box);
        return;
    }
    // A symbol the set lacks falls back to the plain application symbol, never to nothing.
    if (view.item.iconName && Symbols::exists(*view.item.iconName)) {
        const QColor color = colorOr(view.item.tintColorHex, ViewColors::primary(palette), palette);
        drawSymbol(painter, *view.item.iconName, itemSymbolSize, color, box);
        return;
    }
    drawSymbol(painter, QStringLiteral("app"), itemSymbolSize, ViewColors::primary(palette), box);
}

// A one-line title shows its line breaks as blanks, one for one, so highlight offsets still hold
// and the words of a copied paragraph stay apart.
QString oneLine(QString text)
{
    for (QChar& character : text) {
        if (character == u'\n' || character == u'\r' || character == QChar::LineSeparator || character == QChar::ParagraphSeparator)
            character = u' ';
    }
    return text;
}

// The runs side by side, centred in `frame`; cut at the tail by whole characters when too wide.
void drawTitle(QPainter& painter, const RowItemView& view, const QRectF& frame, const QPalette& palette)
{
    const int size = RowItemView::titleFontSize(view.chrome);
    const QFont plainFont = TileFont::system(size);
    const QFont boldFont = TileFont::system(size, QFont::Bold);
    const QColor plainColor = colorOr(view.item.tintColorHex, ViewColors::primary(palette), palette);
    const QColor boldColor = ViewColors::accent(palette);

    struct Piece {
        QString text;
        bool isEmphasised;
        qreal width;
    };
    // Each run is measured in the weight it is drawn in, since bold text is usually wider and the
    // sum decides whether the title must be cut.
    std::vector<Piece> pieces;
    qreal total = 0;
    for (const auto& run : RowItemView::titleRuns(view.item.title, view.titleHighlights)) {
        const QString text = oneLine(run.text);
        const qreal width = TileFont::metrics(run.isEmphasised ? boldFont : plainFont).horizontalAdvance(text);
        pieces.push_back({text, run.isEmphasised, width});
        total += width;
    }
    if (total > frame.width()) {
        const QString ellipsis(QChar(0x2026));
        // Room for the ellipsis is set aside before any character is kept. In a frame 64 wide with
        // an ellipsis of 8, 56 remain: of ten characters 7 wide each, eight fit exactly and the
        // ninth ends the loop. If the frame is narrower than the ellipsis, this is negative and
        // only the ellipsis remains.
        const qreal available = frame.width() - TileFont::metrics(plainFont).horizontalAdvance(ellipsis);
        std::vector<Piece> kept;
        qreal used = 0;
        // Ends the outer loop too; otherwise a narrow character from a later run could slip in
        // behind the cut.
        bool isFull = false;
        for (const Piece& piece : pieces) {
            const QFontMetricsF metrics = TileFont::metrics(piece.isEmphasised ? boldFont : plainFont);
            // Stepping by grapheme keeps an accented letter or a joined emoji whole, where a cut
            // between QChars could split it.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.text);
            qsizetype start = 0;
            QString text;
            while (finder.toNextBoundary() >= 0) {
                const QString character = piece.text.mid(start, finder.position() - start);
                const qreal width = metrics.horizontalAdvance(character);
                if (used + width > available) {
                    isFull = true;
                    break;
                }
                used += width;
                text += character;
                start = finder.position();
            }
            // The kept text is measured again as a whole, because kerning can make it differ from
            // the sum of its characters. A run of which nothing fitted adds no piece.
            if (!text.isEmpty())
                kept.push_back({text, piece.isEmphasised, metrics.horizontalAdvance(text)});
            if (isFull)
                break;
        }
        // The difference is the ellipsis width measured above, in the plain font, so the piece is
        // marked as not emphasised even when the cut falls in a bold run.
        kept.push_back({ellipsis, false, frame.width() - available});
        pieces = std::move(kept);
        total = 0;
        for (const Piece& piece : pieces)
            total += piece.width;
    }
    qreal x = frame.center().x() - total / 2;
    // Both weights share the plain font's baseline; taking each font's own ascent could make the
    // runs stand at different heights.
    const qreal baseline = frame.top() + TileFont::metrics(plainFont).ascent();
    for (const Piece& piece : pieces) {
        painter.setFont(piece.isEmphasised ? boldFont : plainFont);
        painter.setPen(piece.isEmphasised ? boldColor : plainColor);
        painter.drawText(QPointF(x, baseline), piece.text);
        x += piece.width;
    }
}

void drawElided(QPainter& painter, const QString& text, const QFont& font, const QColor& color, const QRectF& frame)
{
    // Eliding in the middle keeps both ends of a long text readable, such as the beginning of a
    // file name and its extension.
    const QString shown = TileFont::metrics(font).elidedText(oneLine(text), Qt::ElideMiddle, frame.width());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void drawWindowCard(QPainter& painter, const RowItemView& view, const RowItemLayout& layout,
    const std::optional<QImage>& thumbnail, const QPalette& palette, const Localization& localization)
{
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(layout.card, cardRadius, cardRadius);
    // Intersecting keeps a clip the caller has set, while the card's rounded corners also trim the
    // image and the info bar.
    painter.setClipPath(shape, Qt::IntersectClip);
    drawItemImage(painter, view, thumbnail, layout.imageBox, palette, localization);
    painter.fillRect(layout.infoBar, ViewColors::withOpacity(ViewColors::primary(palette), 0.06));
    // The same image may already fill the large box above when there is no thumbnail; here it is
    // repeated at icon size.
    if (view.item.iconImage)
        drawFitted(painter, *view.item.iconImage, layout.infoIcon);
    // The rectangle stands in for a test of the optional: RowItemLayout::of fills it only when the
    // subtitle holds text, so the dereference relies on a layout made from this view.
    if (!layout.infoSubtitle.isEmpty())
        drawElided(painter, *view.item.subtitle, TileFont::system(9), ViewColors::tertiary(palette), layout.infoSubtitle);
    drawElided(painter, view.item.title, TileFont::system(12, QFont::Medium), ViewColors::primary(palette), layout.infoTitle);
    painter.restore();
}

void drawTitleLines(QPainter& painter, const RowItemView& view, const RowItemLayout& layout, const QPalette& palette)
{
    const auto lines = view.shownTitleLines();
    // Both lists come from shownTitleLines, so equal indices mean the same line; the second bound
    // holds if the layout has fewer.
    for (std::size_t index = 0; index < lines.size() && index < layout.lines.size(); ++index) {
        const RowItemTitleLine& line = lines[index];
        const RowItemLayout::Line& place = layout.lines[index];
        const QColor color = colorOr(line.tintColorHex, ViewColors::primary(palette), palette);
        // An image goes before a symbol name, the same order in which lineIconSide chose the size
        // of this place.
        if (line.iconImage)
            drawFitted(painter, *line.iconImage, place.icon);
        else if (line.iconName)
            drawSymbol(painter, *line.iconName, place.icon.width(), color, place.icon);
        drawElided(painter, line.text, place.font, color, place.text);
    }
}

} // namespace

void paintContent(QPainter& painter, const RowItemView& view, const RowItemLayout& layout,
    const std::optional<QImage>& thumbnail, const QPalette& palette, const Localization& localization)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Multiplying respects an opacity the caller has set: at 0.5, a missing item is painted at
    // 0.2.
    if (view.item.isMissing)
        painter.setOpacity(painter.opacity() * missingOpacity);
    // The window test must come first, as in RowItemLayout::of: a window's layout has no lines,
    // even if its item has title lines.
    if (view.style == RowItemView::Style::window) {
        drawWindowCard(painter, view, layout, thumbnail, palette, localization);
    } else if (!layout.lines.empty()) {
        drawTitleLines(painter, view, layout, palette);
    } else {
        drawItemImage(painter, view, thumbnail, layout.imageBox, palette, localization);
        // Drawn after the image because the marker overlaps the image box's bottom edge by one
        // unit.
        if (view.item.isRunning) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ViewColors::withOpacity(ViewColors::primary(palette), 0.75));
            painter.drawEllipse(layout.runningMarker);
        }
        drawTitle(painter, view, layout.title, palette);
    }
    painter.restore();
}

void paintSelection(QPainter& painter, const QSizeF& size, qreal amount, const QPalette& palette)
{
    if (amount <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(QPointF(), size);
    painter.setPen(Qt::NoPen);
    // The fill is the text colour, so it takes from the label's contrast; on the dark look that
    // much of it would dim the label more than on the light one.
    const qreal fill = ViewColors::isDark(palette) ? 0.09 : 0.14;
    // Fill and border grow together with the amount: at 0.5 the fill has opacity 0.07 on the light
    // look and 0.045 on the dark one, and the border 0.5.
    painter.setBrush(ViewColors::withOpacity(ViewColors::primary(palette), fill * amount));
    painter.drawRoundedRect(tile, tileRadius, tileRadius);
    // Inside the edge: the pen's middle runs one point in.
    painter.setPen(QPen(ViewColors::withOpacity(ViewColors::accent(palette), amount), 2));
    // Without this the second rectangle would lay the fill over the first and darken it.
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks by the same one unit as the rectangle, from 14 to 13, so the border's
    // corners run parallel to those of the fill.
    painter.drawRoundedRect(tile.adjusted(1, 1, -1, -1), tileRadius - 1, tileRadius - 1);
    painter.restore();
}

} // namespace lumenfly::RowItemPainter
