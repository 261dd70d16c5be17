/*
 * Lays out and paints the footer's row of keyboard hints, each made of key caps and a label,
 * inside one capsule. The constructor fixes which hints appear and translates their labels;
 * framesAtOrigin computes the geometry from those and the chrome value, and sizeHint, frames and
 * painting all build on it. Painting goes through a small list of finished pictures shared by all
 * footers in the process: paintEvent looks its inputs up there and runs paintHints only on a miss.
 */
#include "panel/PanelFooterHint.h"

#include "rowviews/GlassStyles.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewColors.h"
#include "rowviews/ViewMetrics.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace lumenfly {

namespace {

// Fixed, whatever the panel size: the footer stays legible when compact.
constexpr qreal spacingInsideHint = 3;
constexpr qreal keyCapCornerRadius = 4;
// Half a point, which is why paintHints insets the border's path by a quarter.
constexpr qreal keyCapBorderWidth = 0.5;

// What a footer's picture depends on, whichever footer drew it.
struct PictureKey {
    // One entry for each hint, holding its caps joined by a null character.
    QStringList keyCaps;
    QStringList labels;
    qreal chrome;
    // In logical points. It belongs in the key because frames() centres the capsule in the widget,
    // so the same hints sit elsewhere at another size.
    QSize size;
    qreal pixelRatio;
    QRgb primary;
    QRgb tertiary;

    // Compares all the fields. Any further input that paintHints comes to depend on needs a field
    // here, or a stale picture is shown.
    bool operator==(const PictureKey&) const = default;
};

// The panel makes a new footer at each change of layout, the first typed letter among them: its
// antialiased caps cost more than the rest of the frame, so the few pictures there are outlive
// the footers that drew them.
std::vector<std::pair<PictureKey, QImage>>& pictures()
{
    // Not locked: it is touched from paintEvent, which Qt runs on the GUI thread.
    static std::vector<std::pair<PictureKey, QImage>> kept;
    return kept;
}

// When the list is full the entry added first goes, even if it was used recently, as a hit does
// not move an entry.
constexpr std::size_t keptPictures = 4;

} // namespace

// The order here is the order on screen. The last three hints appear in any case, so the list is
// not empty; search adds one and tabs add two, for at most six.
std::vector<FooterHint> footerHints(bool showsTabs, bool showsSearch)
{
    std::vector<FooterHint> hints;
    if (showsSearch)
        hints.push_back({{QStringLiteral("A\u2013Z")}, QStringLiteral("hint.search")});
    if (showsTabs) {
        hints.push_back({{QStringLiteral("Ctrl+1"), QStringLiteral("Ctrl+9")}, QStringLiteral("hint.tabs")});
        hints.push_back({{QStringLiteral("Ctrl+\u2190"), QStringLiteral("Ctrl+\u2192")}, QStringLiteral("hint.tabsCycle")});
    }
    hints.push_back({{QStringLiteral("\u2190"), QStringLiteral("\u2192")}, QStringLiteral("hint.items")});
    hints.push_back({{QStringLiteral("Tab")}, QStringLiteral("hint.next")});
    hints.push_back({{QStringLiteral("Esc")}, QStringLiteral("hint.close")});
    return hints;
}

// labelTexts is filled in the order of shown, and the layout and painting pair the two by index,
// so they must keep the same length and order.
PanelFooterHint::PanelFooterHint(bool showsTabs, bool showsSearch, qreal chrome, Localization localization, QWidget* parent)
    : QWidget(parent)
    , shown(footerHints(showsTabs, showsSearch))
    , chrome(chrome)
{
    for (const FooterHint& hint : shown)
        labelTexts.append(localization.localizedString(hint.labelKey));
    // Mouse events pass through to whatever lies beneath the footer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont PanelFooterHint::labelFont() const
{
    return TileFont::screen(ViewMetrics::scaled(10, chrome), QFont::Normal);
}

QFont PanelFooterHint::keyCapFont() const
{
    return TileFont::screen(ViewMetrics::scaled(10, chrome), QFont::Medium);
}

// Places everything as if the capsule's corner were at (0, 0), without looking at the widget's
// size. x moves along the row: with a side padding of 12 and a first cap 30 wide, the next cap or
// label starts at 12 + 30 + 3 = 45.
PanelFooterHint::Frames PanelFooterHint::framesAtOrigin() const
{
    const QFont label = labelFont();
    const QFont cap = keyCapFont();
    const qreal capSidePadding = ViewMetrics::scaled(4, chrome);
    const qreal capVerticalPadding = ViewMetrics::scaled(1, chrome);
    const qreal capHeight = TileFont::lineHeight(cap) + 2 * capVerticalPadding;
    const qreal labelHeight = TileFont::lineHeight(label);
    // The taller of cap and label sets the height of the row, and the other is centred in it.
    const qreal rowHeight = std::max(capHeight, labelHeight);
    const qreal sidePadding = ViewMetrics::scaled(12, chrome);
    const qreal verticalPadding = ViewMetrics::scaled(5, chrome);
    const qreal hintSpacing = ViewMetrics::scaled(14, chrome);

    Frames frames;
    // Everything in the row is centred on its middle line.
    const qreal middle = verticalPadding + rowHeight / 2;
    qreal x = sidePadding;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        if (index > 0)
            x += hintSpacing;
        HintFrames hint;
        for (const QString& text : shown[index].keyCaps) {
            const qreal width = TileFont::textWidth(cap, text) + 2 * capSidePadding;
            hint.keyCaps.emplace_back(x, middle - capHeight / 2, width, capHeight);
            // The gap is added after the last cap as well, and so separates it from the label.
            x += width + spacingInsideHint;
        }
        const qreal width = TileFont::textWidth(label, labelTexts.value(qsizetype(index)));
        hint.label = QRectF(x, middle - labelHeight / 2, width, labelHeight);
        x += width;
        frames.hints.push_back(std::move(hint));
    }
    // x now stands at the end of the last label, so one more side padding closes the capsule.
    frames.capsule = QRectF(0, 0, x + sidePadding, rowHeight + 2 * verticalPadding);
    return frames;
}

// Moves the whole layout by one offset that centres it: a capsule 380 wide in a widget 400 wide
// shifts right by 10. In a widget smaller than the capsule the offset is negative and the overflow
// is equal on both sides.
PanelFooterHint::Frames PanelFooterHint::frames() const
{
    Frames frames = framesAtOrigin();
    const QPointF offset((width() - frames.capsule.width()) / 2, (height() - frames.capsule.height()) / 2);
    frames.capsule.translate(offset);
    for (HintFrames& hint : frames.hints) {
        for (QRectF& cap : hint.keyCaps)
            cap.translate(offset);
        hint.label.translate(offset);
    }
    return frames;
}

// Built on framesAtOrigin because frames() depends on the current size, which the layout derives
// from this hint.
QSize PanelFooterHint::sizeHint() const
{
    return framesAtOrigin().capsule.size().toSize();
}

QSize PanelFooterHint::minimumSizeHint() const
{
    return sizeHint();
}

void PanelFooterHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor primary = ViewColors::primary(palette());
    const QColor tertiary = ViewColors::tertiary(palette());
    // The device painted on, not the widget's screen: a frame rendered at another ratio stays sharp.
    PictureKey key {{}, labelTexts, chrome, size(), painter.paintEngine()->paintDevice()->devicePixelRatioF(), primary.rgba(), tertiary.rgba()};
    // The separator keeps different splits apart: without it the caps "A", "B" and the single cap
    // "AB" would give the same key.
    for (const FooterHint& hint : shown)
        key.keyCaps.append(hint.keyCaps.join(QChar(0)));

    auto& kept = pictures();
    // A linear search is enough for a list this short.
    auto found = std::ranges::find_if(kept, [&](const auto& each) { return each.first == key; });
    if (found == kept.end()) {
        // An image, not a pixmap: it may outlive the application, and the raster engine draws both alike.
        QImage picture(size() * key.pixelRatio, QImage::Format_ARGB32_Premultiplied);
        // The image is allocated in device pixels, but with the ratio set it is painted in logical
        // points: a footer of 300 by 24 at ratio 2 gets 600 by 48 pixels, and paintHints needs no
        // scaling of its own.
        picture.setDevicePixelRatio(key.pixelRatio);
        // A new QImage holds uninitialised memory, which would show through around the capsule.
        picture.fill(Qt::transparent);
        QPainter drawing(&picture);
        paintHints(drawing, primary, tertiary);
        // The painter must let go of the image before it is moved into the list.
        drawing.end();
        if (kept.size() >= keptPictures)
            kept.erase(kept.begin());
        kept.emplace_back(std::move(key), std::move(picture));
        // Erasing and adding both invalidate iterators into the vector, so found is taken anew.
        found = kept.end() - 1;
    }
    painter.drawImage(QPointF(0, 0), found->second);
}

// Draws in the widget's coordinates, but onto the painter it is given, which belongs to the cached
// picture.
void PanelFooterHint::paintHints(QPainter& painter, const QColor& primary, const QColor& tertiary) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const Frames laidOut = frames();

    const GlassStyles::GlassChip chip {[primary](QPainter& target, const QRectF& area) {
        target.fillPath(GlassStyles::capsuleShape(area), ViewColors::withOpacity(primary, 0.06));
        target.strokePath(GlassStyles::capsuleShape(area.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(ViewColors::withOpacity(primary, 0.08), 1));
    }};
    chip.paintBackground(painter, laidOut.capsule);

    const QFont cap = keyCapFont();
    const QFont label = labelFont();
    // A quarter point, so the half-point border lies within the cap. The corner radius shrinks by
    // the same amount, from 4 to 3.75, which keeps the border parallel to the fill's edge.
    constexpr qreal inset = keyCapBorderWidth / 2;
    for (std::size_t index = 0; index < laidOut.hints.size() && index < shown.size(); ++index) {
        const HintFrames& hint = laidOut.hints[index];
        for (std::size_t capIndex = 0; capIndex < hint.keyCaps.size(); ++capIndex) {
            const QRectF& frame = hint.keyCaps[capIndex];
            // The fill and the border are drawn separately, because the border follows the inset
            // path while the fill reaches the cap's edge.
            painter.setPen(Qt::NoPen);
            painter.setBrush(ViewColors::withOpacity(primary, 0.08));
            painter.drawRoundedRect(frame, keyCapCornerRadius, keyCapCornerRadius);
            painter.setPen(QPen(ViewColors::withOpacity(primary, 0.1), keyCapBorderWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame.adjusted(inset, inset, -inset, -inset), keyCapCornerRadius - inset,
                keyCapCornerRadius - inset);
            painter.setFont(cap);
            painter.setPen(tertiary);
            painter.drawText(frame, Qt::AlignCenter, shown[index].keyCaps.value(qsizetype(capIndex)));
        }
        painter.setFont(label);
        painter.setPen(tertiary);
        painter.drawText(hint.label, Qt::AlignLeft | Qt::AlignVCenter, labelTexts.value(qsizetype(index)));
    }
}

} // namespace lumenfly
