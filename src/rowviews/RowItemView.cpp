/*
 * Works out the measures of a tile and where each of its parts goes, before painting starts.
 * RowItemLayout::of turns a view into rectangles counted from the tile's top left corner, in one
 * of three forms: window card, title lines, or image over title. It builds on the static size
 * functions of RowItemView, where scale sizes the content while chrome sizes the padding and the
 * label's font. hasSameContent tells whether two views would show the same, and titleRuns splits a
 * title into plain and emphasised stretches.
 */
#include "rowviews/RowItemView.h"

#include "rowviews/TileFont.h"
#include "rowviews/ViewMetrics.h"

#include <QFontDatabase>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace lumenfly {

namespace {

constexpr int maximumTitleLines = 3;
constexpr qreal defaultTitleLineSize = 11;
constexpr qreal contentSpacing = 4;
constexpr qreal infoIconSize = 16;

// Pixels first: a tile keeps the QImage it was given, so equal keys are the common case.
bool sameImage(const std::optional<QImage>& a, const std::optional<QImage>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are set or both unset by now, so testing one is enough. Different keys don't prove
    // different pictures, as two images may be loaded separately from one source; only then are
    // the pixels compared, which costs the most.
    return !a || a->cacheKey() == b->cacheKey() || *a == *b;
}

bool sameLine(const RowItemTitleLine& a, const RowItemTitleLine& b)
{
    return a.text == b.text && a.iconName == b.iconName && sameImage(a.iconImage, b.iconImage)
        && a.tintColorHex == b.tintColorHex && a.fontName == b.fontName && a.fontSize == b.fontSize;
}

// The fields are listed by hand, here and in sameLine: a new field that affects the tile must be
// added, or a change in it goes unnoticed. Title lines beyond the shown three count as well.
bool sameItemContent(const RowItem& a, const RowItem& b)
{
    return a.id == b.id && a.title == b.title && a.subtitle == b.subtitle && a.iconName == b.iconName
        && sameImage(a.iconImage, b.iconImage) && a.themeIconName == b.themeIconName && a.preview == b.preview && a.tintColorHex == b.tintColorHex
        && a.isRunning == b.isRunning && a.isMissing == b.isMissing
        && std::ranges::equal(a.titleLines, b.titleLines, sameLine);
}

// Only the id and the title count; any other change to the window leaves the views equal.
bool sameWindow(const std::optional<WindowInfo>& a, const std::optional<WindowInfo>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->id == b->id && a->title == b->title);
}

// Zero means the line has no icon, and the layout then also drops the gap before the text. An
// image goes before a symbol name, as it does in painting.
qreal lineIconSide(const RowItemTitleLine& line, qreal scale)
{
    if (line.iconImage)
        return ViewMetrics::scaled(14, scale);
    if (line.iconName)
        return ViewMetrics::scaled(11, scale);
    return 0;
}

} // namespace

bool RowItemView::hasSameContent(const RowItemView& other) const
{
    return sameItemContent(item, other.item) && style == other.style && scale == other.scale && chrome == other.chrome
        && sameWindow(window, other.window) && clipboardEntry == other.clipboardEntry
        && loadsFileThumbnail == other.loadsFileThumbnail && titleHighlights == other.titleHighlights;
}

QSize RowItemView::imageBox(Style style, qreal scale)
{
    switch (style) {
    case Style::icon:
        return {ViewMetrics::scaled(44, scale), ViewMetrics::scaled(44, scale)};
    case Style::window:
        return {ViewMetrics::scaled(148, scale), ViewMetrics::scaled(84, scale)};
    case Style::clipboard:
        return {ViewMetrics::scaled(136, scale), ViewMetrics::scaled(72, scale)};
    }
    return {};
}

// Only the icon style has a title wider than its image box, 64 against 44 before scaling; in the
// other two styles they are equal.
int RowItemView::titleWidth(Style style, qreal scale)
{
    switch (style) {
    case Style::icon:
        return ViewMetrics::scaled(64, scale);
    case Style::window:
        return ViewMetrics::scaled(148, scale);
    case Style::clipboard:
        return ViewMetrics::scaled(136, scale);
    }
    return 0;
}

int RowItemView::padding(qreal chrome)
{
    return ViewMetrics::scaled(8, chrome);
}

int RowItemView::titleFontSize(qreal chrome)
{
    return ViewMetrics::scaled(11, chrome);
}

int RowItemView::runningMarkerDiameter(qreal scale)
{
    // The marker grows with the scale only within narrow limits: a scaled value of 8 becomes 5,
    // one of 2 becomes 3.
    return std::clamp(ViewMetrics::scaled(4, scale), 3, 5);
}

std::vector<RowItemView::TitleRun> RowItemView::titleRuns(const QString& title, const std::vector<int>& highlights)
{
    if (highlights.empty())
        return {{title, false}};
    // The set makes order and duplicates in the highlights irrelevant. Indices outside the title
    // match nothing.
    const std::set<int> marked(highlights.begin(), highlights.end());
    std::vector<TitleRun> runs;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    qsizetype start = 0;
    int character = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        // Highlights count graphemes, not QChars, so the counter must advance exactly once per
        // boundary. For "Mail" with highlights 0 and 1, the runs are "Ma" emphasised and "il"
        // plain.
        const bool isEmphasised = marked.contains(character++);
        const QString text = title.mid(start, end - start);
        if (!runs.empty() && runs.back().isEmphasised == isEmphasised)
            runs.back().text += text;
        else
            runs.push_back({text, isEmphasised});
        start = end;
    }
    // An empty title has no boundary to step to; callers still get one run, with empty text.
    if (runs.empty())
        runs.push_back({title, false});
    return runs;
}

std::vector<RowItemTitleLine> RowItemView::shownTitleLines() const
{
    // Layout and painting both take their lines from here, so the limit of three has to be applied
    // in this one place to keep their indices matched.
    const auto count = std::min<std::size_t>(item.titleLines.size(), maximumTitleLines);
    return {item.titleLines.begin(), item.titleLines.begin() + count};
}

QFont RowItemView::titleLineFont(const RowItemTitleLine& line, qreal scale)
{
    const qreal size = line.fontSize.value_or(defaultTitleLineSize) * scale;
    QFont font = TileFont::system(size);
    // A family that isn't installed leaves the system font in place, instead of letting Qt pick a
    // substitute. Only the family is replaced; the scaled size stays.
    if (line.fontName && !line.fontName->isEmpty() && QFontDatabase::hasFamily(*line.fontName))
        font.setFamilies({*line.fontName});
    return font;
}

RowItemLayout RowItemLayout::of(const RowItemView& view)
{
    using Style = RowItemView::Style;
    // Rectangles start empty, and parts the chosen form doesn't have stay so. The painter reads
    // this: an empty infoSubtitle or an empty list of lines means there is nothing of that kind to
    // draw.
    RowItemLayout layout;
    const qreal padding = RowItemView::padding(view.chrome);
    const QSize box = RowItemView::imageBox(view.style, view.scale);

    if (view.style == Style::window) {
        const bool hasIcon = view.item.iconImage.has_value();
        const bool hasSubtitle = view.item.subtitle && !view.item.subtitle->isEmpty();
        const qreal subtitleHeight = hasSubtitle ? TileFont::metrics(TileFont::system(9)).height() : 0;
        const qreal titleHeight = TileFont::metrics(TileFont::system(12, QFont::Medium)).height();
        const qreal columnHeight = subtitleHeight + titleHeight;
        // The 10 gives 5 above and below the taller of icon and text column. A title 15 high
        // beside the 16 high icon makes a bar of 26; with a subtitle of 11 the column is 26 and
        // the bar 36.
        const qreal barHeight = 10 + std::max(hasIcon ? infoIconSize : 0, columnHeight);
        layout.imageBox = QRectF(padding, padding, box.width(), box.height());
        layout.infoBar = QRectF(padding, padding + box.height(), box.width(), barHeight);
        layout.card = layout.imageBox.united(layout.infoBar);
        layout.size = QSizeF(box.width() + 2 * padding, layout.card.height() + 2 * padding);
        qreal x = layout.infoBar.left() + 6;
        const qreal middle = layout.infoBar.center().y();
        if (hasIcon) {
            layout.infoIcon = QRectF(x, middle - infoIconSize / 2, infoIconSize, infoIconSize);
            x += infoIconSize + 6;
        }
        // Text takes what is left between the icon and a margin of 6. With padding 8 and a card
        // 148 wide, the icon starts at 14, the text at 36, and it ends at 150, so 114 wide. The
        // lower bound of 0 prevents a negative width on a very narrow card.
        const qreal width = std::max<qreal>(layout.infoBar.right() - 6 - x, 0);
        const qreal top = middle - columnHeight / 2;
        if (hasSubtitle)
            layout.infoSubtitle = QRectF(x, top, width, subtitleHeight);
        // Without a subtitle its height is 0, so the title alone is centred on the bar's middle.
        layout.infoTitle = QRectF(x, top + subtitleHeight, width, titleHeight);
        return layout;
    }

    const std::vector<RowItemTitleLine> lines = view.shownTitleLines();
    if (!lines.empty()) {
        const qreal maximumWidth = ViewMetrics::scaled(200, view.scale);
        qreal contentWidth = 0;
        qreal contentHeight = 0;
        std::vector<QSizeF> sizes;
        for (const RowItemTitleLine& line : lines) {
            const QFont font = RowItemView::titleLineFont(line, view.scale);
            const QFontMetricsF metrics = TileFont::metrics(font);
            const qreal icon = lineIconSide(line, view.scale);
            // The natural width is icon, gap of 4 and text: 14 + 4 + 50 makes 68. Beyond the
            // maximum the line is capped, and the painter elides its text.
            const qreal natural = icon + (icon > 0 ? 4 : 0) + metrics.horizontalAdvance(line.text);
            const QSizeF size(std::min(maximumWidth, natural), std::max(icon, metrics.height()));
            sizes.push_back(size);
            contentWidth = std::max(contentWidth, size.width());
            contentHeight += size.height();
            layout.lines.push_back({QRectF(), QRectF(), font});
        }
        // Gaps of 2 between the lines, so 4 for three lines; this must match the step that
        // advances y below. The list isn't empty here, so the unsigned subtraction can't wrap.
        contentHeight += 2 * qreal(lines.size() - 1);
        // The 8 is the margin of 4 on each side, of which the left one appears again in x below.
        // Short content still gets the minimum width and height.
        const qreal stackWidth = std::max<qreal>(ViewMetrics::scaled(60, view.scale), contentWidth + 8);
        const qreal stackHeight = std::max<qreal>(ViewMetrics::scaled(44, view.scale), contentHeight);
        qreal y = padding + (stackHeight - contentHeight) / 2;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const qreal icon = lineIconSide(lines[index], view.scale);
            const QSizeF size = sizes[index];
            const qreal x = padding + 4;
            auto& line = layout.lines[index];
            if (icon > 0)
                line.icon = QRectF(x, y + (size.height() - icon) / 2, icon, icon);
            const qreal textLeft = x + (icon > 0 ? icon + 4 : 0);
            // The text gets the line's width less icon and gap, so 68 - 18 gives back the measured
            // 50. For a capped line it is less than the text needs.
            line.text = QRectF(textLeft, y, std::max<qreal>(x + size.width() - textLeft, 0), size.height());
            y += size.height() + 2;
        }
        layout.size = QSizeF(stackWidth + 2 * padding, stackHeight + 2 * padding);
        return layout;
    }

    const qreal titleWidth = RowItemView::titleWidth(view.style, view.scale);
    const qreal contentWidth = std::max<qreal>(box.width(), titleWidth);
    const qreal titleHeight = TileFont::metrics(TileFont::system(RowItemView::titleFontSize(view.chrome))).height();
    // The narrower of image and title is centred in the wider. In the icon style with a box of 44
    // and a title of 64, the image moves in by 10 and the title by 0.
    layout.imageBox = QRectF(padding + (contentWidth - box.width()) / 2, padding, box.width(), box.height());
    layout.title = QRectF(padding + (contentWidth - titleWidth) / 2, layout.imageBox.bottom() + contentSpacing, titleWidth, titleHeight);
    const qreal diameter = RowItemView::runningMarkerDiameter(view.scale);
    // Starts one unit inside the image box and hangs into the gap of 4 below it. Even the largest
    // diameter, 5, ends exactly where the title begins.
    layout.runningMarker = QRectF(layout.imageBox.center().x() - diameter / 2, layout.imageBox.bottom() - 1, diameter, diameter);
    // The title's bottom already includes the top padding, so only the bottom one is added to the
    // height.
    layout.size = QSizeF(contentWidth + 2 * padding, layout.title.bottom() + padding);
    return layout;
}

} // namespace lumenfly
