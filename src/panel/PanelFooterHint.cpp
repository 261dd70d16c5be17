#include "panel/PanelFooterHint.h"

#include "rowviews/GlassStyles.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewColors.h"
#include "rowviews/ViewMetrics.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumenfly {

namespace {

// Fixed, whatever the panel size: the footer stays legible when compact.
constexpr qreal spacingInsideHint = 3;
constexpr qreal keyCapCornerRadius = 4;
constexpr qreal keyCapBorderWidth = 0.5;

} // namespace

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

PanelFooterHint::PanelFooterHint(bool showsTabs, bool showsSearch, qreal chrome, Localization localization, QWidget* parent)
    : QWidget(parent)
    , shown(footerHints(showsTabs, showsSearch))
    , chrome(chrome)
{
    for (const FooterHint& hint : shown)
        labelTexts.append(localization.localizedString(hint.labelKey));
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

PanelFooterHint::Frames PanelFooterHint::framesAtOrigin() const
{
    const QFont label = labelFont();
    const QFont cap = keyCapFont();
    const qreal capSidePadding = ViewMetrics::scaled(4, chrome);
    const qreal capVerticalPadding = ViewMetrics::scaled(1, chrome);
    const qreal capHeight = TileFont::lineHeight(cap) + 2 * capVerticalPadding;
    const qreal labelHeight = TileFont::lineHeight(label);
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
            x += width + spacingInsideHint;
        }
        const qreal width = TileFont::textWidth(label, labelTexts.value(qsizetype(index)));
        hint.label = QRectF(x, middle - labelHeight / 2, width, labelHeight);
        x += width;
        frames.hints.push_back(std::move(hint));
    }
    frames.capsule = QRectF(0, 0, x + sidePadding, rowHeight + 2 * verticalPadding);
    return frames;
}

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
    painter.setRenderHint(QPainter::Antialiasing);
    const Frames laidOut = frames();
    const QColor primary = ViewColors::primary(palette());
    const QColor tertiary = ViewColors::tertiary(palette());

    const GlassStyles::GlassChip chip {[primary](QPainter& target, const QRectF& area) {
        target.fillPath(GlassStyles::capsuleShape(area), ViewColors::withOpacity(primary, 0.06));
        target.strokePath(GlassStyles::capsuleShape(area.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(ViewColors::withOpacity(primary, 0.08), 1));
    }};
    chip.paintBackground(painter, laidOut.capsule);

    const QFont cap = keyCapFont();
    const QFont label = labelFont();
    constexpr qreal inset = keyCapBorderWidth / 2;
    for (std::size_t index = 0; index < laidOut.hints.size() && index < shown.size(); ++index) {
        const HintFrames& hint = laidOut.hints[index];
        for (std::size_t capIndex = 0; capIndex < hint.keyCaps.size(); ++capIndex) {
            const QRectF& frame = hint.keyCaps[capIndex];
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
