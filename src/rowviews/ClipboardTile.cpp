/*
 * Paints a clipboard entry as a small card: a translucent rounded ground, the kind's label on top,
 * a body that depends on the kind and a coloured stripe down the left edge. paint() sets the
 * rounded clip and gives the space below the label to drawBody(), which picks the text, image or
 * file drawing, or a placeholder symbol when there is nothing to show. Some helpers leave their
 * pen and font set on the painter and rely on paint() to save and restore its state around them.
 */
#include "rowviews/ClipboardTile.h"

#include "providers/files/FileIcon.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewColors.h"
#include "runtime/Localization.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace lumenfly::ClipboardTile {

namespace {

constexpr qreal cornerRadius = 6;
constexpr qreal stripeWidth = 3;
constexpr qreal labelSize = 8;
constexpr qreal textSize = 8;
constexpr int maximumTextLines = 6;
constexpr qreal placeholderSize = 24;
constexpr qreal fileIconSize = 22;
constexpr qreal fileIconOverlap = 6;
constexpr int shownFileIcons = 3;
constexpr qreal captionSize = 9;

void drawPlaceholder(QPainter& painter, const QString& symbol, const QRectF& space, const QPalette& palette)
{
    const QPixmap pixmap
        = Symbols::pixmap(symbol, placeholderSize, ViewColors::secondary(palette), painter.device()->devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QRectF target(QPointF(), QSizeF(placeholderSize, placeholderSize));
    target.moveCenter(space.center());
    // The source rectangle counts the pixmap's own pixels and the target logical units, so the
    // symbol keeps its 24 by 24 size at any pixel ratio.
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

// Lines wrap at word boundaries; the first six are drawn and the card's clip cuts the rest.
void drawText(QPainter& painter, QString text, const QRectF& space, const QPalette& palette)
{
    const QRectF area = space.adjusted(4, 4, -4, -4);
    // QTextLayout treats its text as one paragraph and does not break at a newline; the line
    // separator is the character it breaks at.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, TileFont::system(textSize));
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (int count = 0; count < maximumTextLines; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's height and the start of the next line are known.
        // It is at least 1, so a card narrower than its margins still gets a usable width.
        line.setLineWidth(std::max<qreal>(area.width(), 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    painter.setPen(ViewColors::primary(palette));
    layout.draw(&painter, area.topLeft());
}

// The whole picture covers the space; what lies outside it is cut off, so the kind label above
// stays readable.
void drawImage(QPainter& painter, const QImage& image, const QRectF& space)
{
    // A 200 by 100 picture in a space of 80 by 50 is scaled by 0.5, the larger of the two ratios,
    // to 100 by 50; centred, it loses 10 on each side.
    const QSizeF filled = QSizeF(image.size()).scaled(space.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(), filled);
    target.moveCenter(space.center());
    painter.save();
    // Intersecting keeps the card's rounded clip in force; replacing it would let the picture
    // paint over the round corners.
    painter.setClipRect(space, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void drawFiles(QPainter& painter, const QStringList& paths, const QRectF& space, const QPalette& palette)
{
    // At least 1, as drawBody() sends an empty list to the placeholder instead.
    const int iconCount = std::min<int>(int(paths.size()), shownFileIcons);
    const QFont font = TileFont::system(captionSize);
    const QFontMetricsF metrics = TileFont::metrics(font);
    const qreal height = fileIconSize + 2 + metrics.height();
    const qreal top = space.center().y() - height / 2;

    // Three icons take 3 * 22 - 2 * 6 = 54, a single one 22, and the row is centred by that width.
    const qreal rowWidth = iconCount * fileIconSize - (iconCount - 1) * fileIconOverlap;
    qreal x = space.center().x() - rowWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int index = 0; index < iconCount; ++index) {
        const QRectF iconRect(x, top, fileIconSize, fileIconSize);
        if (const auto icon = fileIcon(paths[index]))
            painter.drawImage(iconRect, *icon);
        else
            painter.drawPixmap(iconRect.topLeft(),
                Symbols::pixmap(QStringLiteral("doc"), fileIconSize, ViewColors::secondary(palette), painter.device()->devicePixelRatioF()));
        // Each icon starts 16 after the one before and so covers the last 6 of it.
        x += fileIconSize - fileIconOverlap;
    }
    painter.restore();

    const qreal captionWidth = std::max<qreal>(space.width() - 6, 0);
    // Cutting in the middle keeps both the start of a long file name and its extension readable.
    const QString caption = metrics.elidedText(fileCaption(paths), Qt::ElideMiddle, captionWidth);
    painter.setFont(font);
    painter.setPen(ViewColors::primary(palette));
    const QRectF captionRect(space.left() + 3, top + fileIconSize + 2, captionWidth, metrics.height());
    painter.drawText(captionRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

void drawBody(QPainter& painter, const ClipboardEntry& entry, const QRectF& space, const QPalette& palette)
{
    switch (entry.kind()) {
    case ClipboardEntry::Kind::text:
    // Rich text is drawn from the same text payload as plain text, without any formatting.
    case ClipboardEntry::Kind::rtf:
        if (entry.textPayload && !entry.textPayload->isEmpty())
            drawText(painter, *entry.textPayload, space, palette);
        else
            drawPlaceholder(painter, QStringLiteral("doc.text"), space, palette);
        return;
    case ClipboardEntry::Kind::image: {
        // fromData() finds the format from the bytes and gives a null image for those it cannot
        // read, so a broken picture ends at the placeholder like a missing one.
        const QImage image = entry.imagePayload ? QImage::fromData(*entry.imagePayload) : QImage();
        if (!image.isNull())
            drawImage(painter, image, space);
        else
            drawPlaceholder(painter, QStringLiteral("photo"), space, palette);
        return;
    }
    case ClipboardEntry::Kind::files: {
        // A list that cannot be decoded counts as an empty one.
        const QStringList paths = ClipboardEntry::decodeFilePaths(entry.filePathsJSON).value_or(QStringList());
        if (!paths.isEmpty())
            drawFiles(painter, paths, space, palette);
        else
            drawPlaceholder(painter, QStringLiteral("doc.on.doc"), space, palette);
        return;
    }
    }
}

} // namespace

QColor stripeColor(ClipboardEntry::Kind kind, const QPalette& palette)
{
    switch (kind) {
    case ClipboardEntry::Kind::text:
        return ViewColors::system(SystemColor::blue, palette);
    case ClipboardEntry::Kind::rtf:
        return ViewColors::system(SystemColor::purple, palette);
    case ClipboardEntry::Kind::image:
        return ViewColors::system(SystemColor::orange, palette);
    case ClipboardEntry::Kind::files:
        return ViewColors::system(SystemColor::green, palette);
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new kind is not handled.
    return ViewColors::system(SystemColor::blue, palette);
}

QString labelKey(ClipboardEntry::Kind kind)
{
    switch (kind) {
    case ClipboardEntry::Kind::text:
        return QStringLiteral("clipboard.kind.text");
    case ClipboardEntry::Kind::rtf:
        return QStringLiteral("clipboard.kind.rtf");
    case ClipboardEntry::Kind::image:
        return QStringLiteral("clipboard.kind.image");
    case ClipboardEntry::Kind::files:
        return QStringLiteral("clipboard.kind.files");
    }
    return QStringLiteral("clipboard.kind.text");
}

// One path gives its last component, "/srv/data/" becoming "data"; several give their number, so
// three files read "3".
QString fileCaption(const QStringList& paths)
{
    if (paths.size() == 1) {
        QString path = paths.front();
        // The size test keeps the root "/" from being cut to nothing; it is then returned whole,
        // as is a path without a slash.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf(u'/');
        return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
    }
    return QString::number(paths.size());
}

void paint(QPainter& painter, const ClipboardEntry& entry, const QRectF& rect, const QPalette& palette,
    const Localization& localization)
{
    const ClipboardEntry::Kind kind = entry.kind();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // This second save holds the clip alone, so that it can be dropped before the outline is drawn
    // while the outer one still guards the caller's state.
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(shape, Qt::IntersectClip);

    painter.fillRect(rect, ViewColors::withOpacity(palette.color(QPalette::Base), 0.6));

    const QFont labelFont = TileFont::system(labelSize, QFont::DemiBold);
    const QFontMetricsF labelMetrics = TileFont::metrics(labelFont);
    const QRectF labelRect(rect.left() + 5, rect.top() + 3, std::max<qreal>(rect.width() - 10, 0), labelMetrics.height());
    painter.setFont(labelFont);
    painter.setPen(ViewColors::tertiary(palette));
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        localization.localizedString(labelKey(kind)).toUpper());

    // With a card from 0 to 60 and a label ending at 13, the body starts at 15 and is 45 high. On
    // a card too low for its label the height stops at 0 and does not turn negative.
    const QRectF body(rect.left(), labelRect.bottom() + 2, rect.width(), std::max<qreal>(rect.bottom() - labelRect.bottom() - 2, 0));
    drawBody(painter, entry, body, palette);

    // Painted after the body, which spans the full width, so a picture cannot hide it; the clip,
    // still set, rounds its outer corners.
    painter.fillRect(QRectF(rect.left(), rect.top(), stripeWidth, rect.height()), stripeColor(kind, palette));
    painter.restore();

    // Stroked inside the edge, as the rounded outline of the card.
    QPen outline(ViewColors::withOpacity(ViewColors::primary(palette), 0.12), 0.5);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    // The inset is half the pen's width of 0.5, so the outer side of the stroke falls on the
    // card's edge.
    painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    painter.restore();
}

} // namespace lumenfly::ClipboardTile
