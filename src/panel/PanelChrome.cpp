/*
 * Sizes and paints the panel's round buttons, tab chip, search capsule and add-row button by hand.
 * The three widgets with a compact flag take their measures from small tables, and size hints and
 * painting both read those tables, so the two stay in step only while they add up the same parts.
 * Setters store the text, then ask for a new layout and a repaint; painting shortens the text to
 * the width the layout granted. Clicks are tested against the round outline, not the bounding
 * rectangle.
 */
#include "panel/PanelChrome.h"

#include "rowviews/GlassStyles.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewColors.h"
#include "ui/Symbols.h"
#include "ui/WindowDragBlocker.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lumenfly {

namespace {

// A pressed control dims a little, as a plain button does.
constexpr qreal pressedOpacity = 0.6;

// Filled, with a one-point line along the inside of its edge.
void paintOutlinedCapsule(QPainter& painter, const QRectF& area, const QColor& fill, const QColor& line)
{
    // The fill covers the whole area, but a stroke is centred on its path. Moving the path in by
    // half the pen's width puts the full point of line inside the edge; on the edge itself, the
    // outer half would fall outside the widget and be clipped.
    painter.fillPath(GlassStyles::capsuleShape(area), fill);
    painter.strokePath(GlassStyles::capsuleShape(area.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(line, 1));
}

// The pixmap is requested by width alone, so callers pass square frames. The ratio is that of the
// screen, which keeps the symbol sharp on dense displays. A null pixmap draws nothing, and the
// space reserved for the symbol stays blank.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& frame, const QColor& color, qreal ratio)
{
    const QPixmap pixmap = Symbols::pixmap(name, frame.width(), color, ratio);
    if (!pixmap.isNull())
        painter.drawPixmap(frame, pixmap, QRectF(pixmap.rect()));
}

// Text widths are fractional while widget sizes are integers, so the size hints in this file all
// pass through here.
QSize wholeSize(qreal width, qreal height)
{
    return GlassStyles::wholePointSize(QSizeF(width, height)).toSize();
}

// The round buttons keep one size in every panel size.
constexpr qreal roundLabelSize = 11;
// Also fixes the gear's square: half of it, 7 points, lies on either side of the button's centre.
constexpr qreal roundSymbolSize = 14;

} // namespace

// One string serves as object name and as localization key, so renaming it affects both lookups
// and the translated help. The settings button keeps an empty text, because it paints a symbol
// instead.
PanelRoundButton::PanelRoundButton(Kind kind, Localization localization, QWidget* parent)
    : QAbstractButton(parent)
    , buttonKind(kind)
{
    const QString name = kind == Kind::close ? QStringLiteral("panel.close") : QStringLiteral("panel.settings");
    const QString help = localization.localizedString(name);
    setObjectName(name);
    setToolTip(help);
    setAccessibleName(help);
    if (kind == Kind::close)
        setText(QStringLiteral("Esc"));
    setFont(labelFont());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont PanelRoundButton::labelFont() const
{
    return TileFont::screen(roundLabelSize, QFont::Medium);
}

// Both kinds ask for the same square, whatever their label, so the two buttons match in size.
QSize PanelRoundButton::sizeHint() const
{
    const qreal side = GlassStyles::GlassButtonLabel::side;
    return wholeSize(side, side);
}

QSize PanelRoundButton::minimumSizeHint() const
{
    return sizeHint();
}

// Uses the same centred frame as paintEvent, so the corners between the circle and the widget's
// rectangle do not react to clicks.
bool PanelRoundButton::hitButton(const QPoint& position) const
{
    const QRectF frame = GlassStyles::GlassButtonLabel::frame(QRectF(rect()).center());
    QPainterPath circle;
    circle.addEllipse(frame);
    return circle.contains(position);
}

// The opacity is set before anything is drawn, so a pressed button dims its background and its
// label together.
void PanelRoundButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(pressedOpacity);
    const QPointF center = QRectF(rect()).center();
    const QColor primary = ViewColors::primary(palette());
    // The closure takes the colour by value and draws with the painter and frame it is handed. Its
    // edge is inset by 0.5 for the one-point pen, as in paintOutlinedCapsule.
    const GlassStyles::GlassButtonLabel label {[primary](QPainter& target, const QRectF& frame) {
        QPainterPath circle;
        circle.addEllipse(frame);
        target.fillPath(circle, ViewColors::withOpacity(primary, 0.1));
        QPainterPath edge;
        edge.addEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
        target.strokePath(edge, QPen(ViewColors::withOpacity(primary, 0.14), 1));
    }};
    label.paintBackground(painter, center);

    const QColor secondary = ViewColors::secondary(palette());
    const QRectF frame = GlassStyles::GlassButtonLabel::frame(center);
    // The close button ends here with its text; the rest of the method belongs to the settings
    // button.
    if (buttonKind == Kind::close) {
        painter.setFont(labelFont());
        painter.setPen(secondary);
        painter.drawText(frame, Qt::AlignCenter, text());
        return;
    }
    const QRectF symbolFrame(center - QPointF(roundSymbolSize / 2, roundSymbolSize / 2), QSizeF(roundSymbolSize, roundSymbolSize));
    paintSymbol(painter, QStringLiteral("gearshape"), symbolFrame, secondary, devicePixelRatioF());
}

namespace {

// Filled by position in dropdownSizes, so reordering the fields means reordering the numbers
// there. The spacing applies both between symbol and title and between title and chevron.
struct DropdownSizes {
    qreal spacing;
    qreal symbol;
    qreal title;
    qreal chevron;
    qreal horizontalInset;
    qreal verticalInset;
};

DropdownSizes dropdownSizes(bool compact)
{
    if (compact)
        return {4, 10, 11, 7, 10, 4};
    return {5, 13, 14, 9, 12, 5};
}

} // namespace

// Starts without a title or symbol; setTab supplies them.
TabDropdownButton::TabDropdownButton(bool compact, QWidget* parent)
    : QAbstractButton(parent)
    , compact(compact)
{
    setFont(titleFont());
    setFocusPolicy(Qt::NoFocus);
    // Shrinks, eliding the title, only when the header has no room for all of it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    new WindowDragBlocker(this);
}

// The size hints depend on the title and on whether the symbol shows, so the layout must be told.
// The explicit repaint covers a new title that leaves the size unchanged.
void TabDropdownButton::setTab(const QString& title, const QString& symbol, bool showsSymbol)
{
    tabTitle = title;
    tabSymbol = symbol;
    isSymbolShown = showsSymbol;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QFont TabDropdownButton::titleFont() const
{
    return TileFont::screen(dropdownSizes(compact).title, QFont::DemiBold);
}

// Must count the same parts that paintEvent steps over. In the regular size that is 2 * 12 + 5 + 9
// = 38, and 38 + 13 + 5 = 56 with the symbol; in the compact size 31 and 45.
qreal TabDropdownButton::fixedWidth() const
{
    const DropdownSizes sizes = dropdownSizes(compact);
    qreal width = 2 * sizes.horizontalInset + sizes.spacing + sizes.chevron;
    if (isSymbolShown)
        width += sizes.symbol + sizes.spacing;
    return width;
}

// The tallest part decides the height; a hidden symbol counts as 0.
qreal TabDropdownButton::contentHeight() const
{
    const DropdownSizes sizes = dropdownSizes(compact);
    return std::max({TileFont::lineHeight(titleFont()), isSymbolShown ? sizes.symbol : 0, sizes.chevron});
}

// The title gets what the fixed parts leave: a regular chip 120 wide with its symbol has 120 - 56
// = 64 points for it. The clamp keeps the room from going negative in a chip narrower than its
// fixed parts.
QString TabDropdownButton::displayedTitle() const
{
    const qreal room = std::max<qreal>(0, width() - fixedWidth());
    return QFontMetricsF(titleFont()).elidedText(tabTitle, Qt::ElideRight, room);
}

// Measures the full title, not the displayed one, which depends on the current width and would
// keep a shrunken chip from asking for its room back.
QSize TabDropdownButton::sizeHint() const
{
    const DropdownSizes sizes = dropdownSizes(compact);
    return wholeSize(fixedWidth() + TileFont::textWidth(titleFont(), tabTitle), contentHeight() + 2 * sizes.verticalInset);
}

// Leaves room for an ellipsis, or for the title itself if that is narrower, so a very short title
// does not make the minimum wider than the preferred width.
QSize TabDropdownButton::minimumSizeHint() const
{
    const DropdownSizes sizes = dropdownSizes(compact);
    const qreal ellipsis = TileFont::textWidth(titleFont(), QStringLiteral("\u2026"));
    return wholeSize(fixedWidth() + std::min(ellipsis, TileFont::textWidth(titleFont(), tabTitle)),
        contentHeight() + 2 * sizes.verticalInset);
}

// Clicks in the corners outside the capsule are ignored, although they lie within the widget.
bool TabDropdownButton::hitButton(const QPoint& position) const
{
    return GlassStyles::capsuleShape(QRectF(rect())).contains(position);
}

void TabDropdownButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(pressedOpacity);
    const QRectF frame(rect());
    const QColor primary = ViewColors::primary(palette());
    const GlassStyles::GlassChip chip {[primary](QPainter& target, const QRectF& area) {
        paintOutlinedCapsule(target, area, ViewColors::withOpacity(primary, 0.08), ViewColors::withOpacity(primary, 0.1));
    }};
    chip.paintBackground(painter, frame);

    const DropdownSizes sizes = dropdownSizes(compact);
    const QColor secondary = ViewColors::secondary(palette());
    const qreal middle = frame.height() / 2;
    const qreal ratio = devicePixelRatioF();
    // From here x moves from left to right over the parts, by the same steps that fixedWidth adds
    // up.
    qreal x = sizes.horizontalInset;
    if (isSymbolShown) {
        paintSymbol(painter, tabSymbol, QRectF(x, middle - sizes.symbol / 2, sizes.symbol, sizes.symbol), secondary, ratio);
        x += sizes.symbol + sizes.spacing;
    }
    const QString shownTitle = displayedTitle();
    // The width of the shortened title, not the room it had, so the chevron follows directly after
    // the text.
    const qreal titleWidth = TileFont::textWidth(titleFont(), shownTitle);
    painter.setFont(titleFont());
    painter.setPen(secondary);
    painter.drawText(QRectF(x, 0, titleWidth, frame.height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    x += titleWidth + sizes.spacing;
    // Multiplies instead of setting, so the chevron also dims with a pressed button: 0.6 at rest,
    // 0.6 * 0.6 = 0.36 when pressed. The painter keeps this opacity, so anything that should not
    // be faint must be drawn earlier.
    painter.setOpacity(painter.opacity() * 0.6);
    paintSymbol(painter, QStringLiteral("chevron.down"), QRectF(x, middle - sizes.chevron / 2, sizes.chevron, sizes.chevron),
        secondary, ratio);
}

namespace {

// Filled by position in searchSizes, so the order of the fields matters.
struct SearchSizes {
    qreal spacing;
    qreal symbol;
    qreal query;
    qreal caretHeight;
    qreal horizontalInset;
    qreal verticalInset;
};

constexpr qreal caretWidth = 2;

SearchSizes searchSizes(bool compact)
{
    if (compact)
        return {5, 10, 11, 13, 10, 4};
    return {6, 12, 14, 16, 12, 5};
}

} // namespace

SearchCapsule::SearchCapsule(bool compact, QWidget* parent)
    : QWidget(parent)
    , compact(compact)
{
    setObjectName(QStringLiteral("search.query"));
    setFocusPolicy(Qt::NoFocus);
    // Shrinks, hiding the query's head, only when the search line has no room for all of it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// An empty query is valid: the capsule then shrinks to the symbol and the caret.
void SearchCapsule::setQuery(const QString& query)
{
    text = query;
    setAccessibleName(query);
    updateGeometry();
    update();
}

QFont SearchCapsule::queryFont() const
{
    return TileFont::screen(searchSizes(compact).query, QFont::DemiBold);
}

// The gap before the caret exists only after a query, as in caretFrame. The regular size gives 2 *
// 12 + 12 + 6 + 2 = 44 when empty and 50 with text; the compact size 37 and 42.
qreal SearchCapsule::fixedWidth() const
{
    const SearchSizes sizes = searchSizes(compact);
    qreal width = 2 * sizes.horizontalInset + sizes.symbol + sizes.spacing + caretWidth;
    if (!text.isEmpty())
        width += sizes.spacing;
    return width;
}

// The caret counts too, so the capsule does not become lower than its bar when the font's line is
// short.
qreal SearchCapsule::contentHeight() const
{
    const SearchSizes sizes = searchSizes(compact);
    return std::max({TileFont::lineHeight(queryFont()), sizes.symbol, sizes.caretHeight});
}

// Elides on the left, so the letters typed last remain next to the caret. The room is clamped at 0
// for a capsule narrower than its fixed parts.
QString SearchCapsule::displayedQuery() const
{
    const qreal room = std::max<qreal>(0, width() - fixedWidth());
    return QFontMetricsF(queryFont()).elidedText(text, Qt::ElideLeft, room);
}

// Follows the displayed query, not the full one, so the caret stays inside a shrunken capsule. In
// the regular size an empty query puts it at 12 + 12 + 6 = 30; a query drawn 40 wide puts it at 30
// + 40 + 6 = 76, which leaves the inset of 12 at the right of a capsule 90 wide.
QRectF SearchCapsule::caretFrame() const
{
    const SearchSizes sizes = searchSizes(compact);
    qreal x = sizes.horizontalInset + sizes.symbol + sizes.spacing;
    if (!text.isEmpty())
        x += TileFont::textWidth(queryFont(), displayedQuery()) + sizes.spacing;
    return {x, height() / 2.0 - sizes.caretHeight / 2, caretWidth, sizes.caretHeight};
}

QSize SearchCapsule::sizeHint() const
{
    const SearchSizes sizes = searchSizes(compact);
    return wholeSize(fixedWidth() + TileFont::textWidth(queryFont(), text), contentHeight() + 2 * sizes.verticalInset);
}

// As for the tab chip, the smaller of ellipsis and query keeps the minimum from exceeding the
// preferred width.
QSize SearchCapsule::minimumSizeHint() const
{
    const SearchSizes sizes = searchSizes(compact);
    const qreal ellipsis = TileFont::textWidth(queryFont(), QStringLiteral("\u2026"));
    return wholeSize(fixedWidth() + std::min(ellipsis, TileFont::textWidth(queryFont(), text)), contentHeight() + 2 * sizes.verticalInset);
}

void SearchCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const QColor primary = ViewColors::primary(palette());
    paintOutlinedCapsule(painter, frame, ViewColors::withOpacity(primary, 0.08), ViewColors::withOpacity(primary, 0.1));

    const SearchSizes sizes = searchSizes(compact);
    const qreal middle = frame.height() / 2;
    qreal x = sizes.horizontalInset;
    paintSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(x, middle - sizes.symbol / 2, sizes.symbol, sizes.symbol),
        ViewColors::secondary(palette()), devicePixelRatioF());
    x += sizes.symbol + sizes.spacing;
    if (!text.isEmpty()) {
        const QString shown = displayedQuery();
        const qreal width = TileFont::textWidth(queryFont(), shown);
        painter.setFont(queryFont());
        painter.setPen(primary);
        painter.drawText(QRectF(x, 0, width, frame.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    // Painted from caretFrame, so the position reported to callers is the one drawn.
    painter.fillRect(caretFrame(), ViewColors::accent(palette()));
}

namespace {

// Filled by position in addRowSizes.
struct AddRowSizes {
    qreal font;
    qreal spacing;
    qreal horizontalPadding;
    qreal verticalPadding;
};

AddRowSizes addRowSizes(bool compact)
{
    if (compact)
        return {9, 3, 8, 3};
    return {11, 4, 10, 4};
}

} // namespace

// The title is set once here; sizeHint and paintEvent both read it back through text().
AddRowButton::AddRowButton(bool compact, Localization localization, QWidget* parent)
    : QAbstractButton(parent)
    , compact(compact)
{
    const QString title = localization.localizedString(QStringLiteral("addTabRow"));
    setText(title);
    setAccessibleName(title);
    setFont(labelFont());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont AddRowButton::labelFont() const
{
    return TileFont::screen(addRowSizes(compact).font, QFont::Normal);
}

// The plus sign is as large as the font, so the two scale together.
qreal AddRowButton::symbolSize() const
{
    return addRowSizes(compact).font;
}

// Regular: 2 * 10 + 11 + 4 = 35 points plus the label's width; compact: 28 plus the label.
QSize AddRowButton::sizeHint() const
{
    const AddRowSizes sizes = addRowSizes(compact);
    const qreal width = 2 * sizes.horizontalPadding + symbolSize() + sizes.spacing + TileFont::textWidth(labelFont(), text());
    const qreal height = 2 * sizes.verticalPadding + std::max(symbolSize(), TileFont::lineHeight(labelFont()));
    return wholeSize(width, height);
}

// Equal to the preferred size, because paintEvent draws the label without eliding it.
QSize AddRowButton::minimumSizeHint() const
{
    return sizeHint();
}

bool AddRowButton::hitButton(const QPoint& position) const
{
    return GlassStyles::capsuleShape(QRectF(rect())).contains(position);
}

void AddRowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(pressedOpacity);
    // The chip's fallback is clear: without a glass material the label stands on the panel alone.
    const GlassStyles::GlassChip chip {};
    chip.paintBackground(painter, QRectF(rect()));

    const AddRowSizes sizes = addRowSizes(compact);
    // A borderless button shows its label in the accent colour, as a link would.
    const QColor color = ViewColors::accent(palette());
    const qreal middle = height() / 2.0;
    qreal x = sizes.horizontalPadding;
    paintSymbol(painter, QStringLiteral("plus.circle.fill"), QRectF(x, middle - symbolSize() / 2, symbolSize(), symbolSize()),
        color, devicePixelRatioF());
    x += symbolSize() + sizes.spacing;
    painter.setFont(labelFont());
    painter.setPen(color);
    // The rectangle runs to the widget's right edge, so the trailing padding serves as slack if
    // the text comes out slightly wider than measured.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace lumenfly
