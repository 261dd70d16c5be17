/*
 * Lays out a fixed grid of symbols with a button back to the automatic one, counts the pickers on
 * screen, and works out the symbol a tab is drawn with. A click goes from a cell or the automatic
 * button straight to the callback given at construction; the picker does not move its own marks,
 * which are set once while it is built. Show, hide and destruction share one flag per picker, so
 * the common count takes each picker in and out once per showing.
 */
#include "rowviews/TabSymbolPicker.h"

#include "model/PanelTab.h"
#include "rowviews/ViewColors.h"
#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace lumenfly {
namespace {

constexpr int gridColumns = 6;
// Laid out row by row, so the order here is the order on screen: 24 names over 6 columns make 4
// rows, and index 7 lands in row 1, column 1.
constexpr std::array<const char*, 24> gridSymbols {
    "briefcase", "house", "chevron.left.forwardslash.chevron.right", "terminal", "paintpalette", "pencil.and.ruler",
    "doc.text", "folder", "envelope", "bubble.left.and.bubble.right", "person.2", "globe",
    "music.note", "film", "camera", "gamecontroller", "book", "cart",
    "cup.and.saucer", "leaf", "star", "heart", "bolt", "flag",
};
// Tabs find their default by position, so adding, removing or moving an entry changes the
// automatic symbol of existing tabs.
constexpr std::array<const char*, 9> defaultSymbols {
    "briefcase", "house", "paintpalette", "book", "hammer", "gamecontroller", "leaf", "star", "bolt",
};

constexpr int cellSide = 34;
constexpr qreal cellCornerRadius = 8;
constexpr qreal cellBorderWidth = 1.5;
constexpr qreal cellSymbolSize = 15;

int shownPickers = 0;

// Checked means "the tab's symbol"; a click picks, it never toggles that.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, bool isSelected, QWidget* parent) : QAbstractButton(parent), symbol(symbol)
    {
        setCheckable(true);
        setChecked(isSelected);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(symbol);
        setAccessibleName(symbol);
        setFixedSize(cellSide, cellSide);
    }

    QSize sizeHint() const override { return {cellSide, cellSide}; }

protected:
    // A checkable button would flip its mark on a click; left empty, this keeps the mark while
    // `clicked` is still emitted.
    void nextCheckState() override {}

    // The test is the drawn outline and not the full square, so the cut-off corners take no
    // presses.
    bool hitButton(const QPoint& position) const override { return outline().contains(position); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.setOpacity(0.7);
        const QPalette& colors = palette();
        const QColor accent = ViewColors::accent(colors);
        painter.fillPath(outline(), isChecked() ? ViewColors::withOpacity(accent, 0.25)
                                                : ViewColors::withOpacity(ViewColors::primary(colors), 0.06));
        if (isChecked()) {
            // Stroked inside the edge, as the fill's outline is the button's.
            const qreal inset = cellBorderWidth / 2;
            // With a border of 1.5 the inset is 0.75 and the radius 7.25, so the outer edge of the
            // stroke meets the fill's radius of 8.
            QPainterPath border;
            border.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cellCornerRadius - inset,
                cellCornerRadius - inset);
            painter.strokePath(border, QPen(accent, cellBorderWidth));
        }
        const QPixmap glyph = Symbols::pixmap(symbol, cellSymbolSize, ViewColors::primary(colors), devicePixelRatioF());
        if (!glyph.isNull()) {
            // Measured in logical pixels: a glyph 30 pixels wide at ratio 2 counts as 15 and
            // starts at (34 - 15) / 2 = 9.5.
            const QSizeF size = glyph.deviceIndependentSize();
            painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
        }
    }

private:
    QPainterPath outline() const
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cellCornerRadius, cellCornerRadius);
        return path;
    }

    QString symbol;
};

} // namespace

TabSymbolPicker::TabSymbolPicker(
    std::optional<QString> selectedSymbol, OnPick onPickSymbol, Localization localization, QWidget* parent)
    : QWidget(parent), selected(std::move(selectedSymbol)), onPick(std::move(onPickSymbol))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(localization.localizedString(QStringLiteral("panelTab.icon.title")), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    QPalette titleColors = title->palette();
    titleColors.setColor(QPalette::WindowText, ViewColors::secondary(palette()));
    title->setPalette(titleColors);
    column->addWidget(title, 0, Qt::AlignLeft);

    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    grid->setAlignment(Qt::AlignLeft);
    for (size_t index = 0; index < gridSymbols.size(); ++index) {
        const QString symbol = QString::fromLatin1(gridSymbols[index]);
        // Read from the member, since the constructor's argument has been moved from. Without a
        // value, or with a symbol outside the grid, no cell is checked.
        auto* button = new SymbolButton(symbol, selected == symbol, this);
        connect(button, &QAbstractButton::clicked, this, [this, symbol] {
            // A copy: the one who shows the picker may close and destroy it from here.
            if (const OnPick callback = onPick)
                callback(symbol);
        });
        grid->addWidget(button, int(index) / gridColumns, int(index) % gridColumns, Qt::AlignCenter);
    }
    column->addLayout(grid);

    auto* automatic = new QToolButton(this);
    automatic->setAutoRaise(true);
    automatic->setFocusPolicy(Qt::NoFocus);
    automatic->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    automatic->setText(localization.localizedString(QStringLiteral("panelTab.icon.auto")));
    automatic->setIcon(Symbols::icon(QStringLiteral("wand.and.stars")));
    automatic->setIconSize(QSize(12, 12));
    QFont automaticFont = automatic->font();
    automaticFont.setPixelSize(12);
    automatic->setFont(automaticFont);
    // Without a symbol of its own the tab is already automatic, so there is nothing to go back to.
    automatic->setEnabled(selected.has_value());
    connect(automatic, &QToolButton::clicked, this, [this] {
        if (const OnPick callback = onPick)
            callback(std::nullopt);
    });
    column->addWidget(automatic, 0, Qt::AlignLeft);
}

TabSymbolPicker::~TabSymbolPicker()
{
    // A picker destroyed while shown gets no call of its own `hideEvent`: this part of the object
    // is gone by the time the base destructor runs.
    leaveOpenCount();
}

int TabSymbolPicker::openCount()
{
    return shownPickers;
}

void TabSymbolPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Further show events without a hide between them must not count again.
    if (!isCounted) {
        ++shownPickers;
        isCounted = true;
    }
}

void TabSymbolPicker::hideEvent(QHideEvent* event)
{
    leaveOpenCount();
    QWidget::hideEvent(event);
}

void TabSymbolPicker::leaveOpenCount()
{
    if (!isCounted)
        return;
    shownPickers = std::max(shownPickers - 1, 0);
    isCounted = false;
}

QString displaySymbol(const PanelTab& tab)
{
    const std::optional<QString>& own = tab.symbol.get();
    if (own && Symbols::exists(*own))
        return *own;
    // The RFC 4122 form is 16 bytes even for a null id, so a first byte exists. A byte of 31 gives
    // 31 % 9 = 4, which is "hammer".
    const auto firstByte = static_cast<unsigned char>(tab.id.toRfc4122().at(0));
    return QString::fromLatin1(defaultSymbols[firstByte % defaultSymbols.size()]);
}

} // namespace lumenfly
