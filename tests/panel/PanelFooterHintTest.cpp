/*
 * Checks the footer's line of key hints: which ones the two flags bring, how they are spaced at
 * two chrome scales, and how they are painted. footerHints() gives the expected list, which a
 * footer built from the same flags must repeat in hints() and labels(). frames() gives the
 * geometry for the footer's present size, so tests that measure positions resize it first.
 * Painting is compared through pictures made by drawn(), without showing a window.
 */
#include "panel/PanelFooterHint.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumenfly;

namespace {

// The text of a whole key cap, letters included, not the dash alone.
const QString enDash = QStringLiteral("A\u2013Z");
const QString left = QStringLiteral("\u2190");
const QString right = QStringLiteral("\u2192");

// Paints the footer into a picture of its size times the ratio: 300 by 20 at ratio 2 gives 600 by
// 40 pixels. The ratio is set before render() so that painting scales with it, and the fill is
// needed because a new QImage holds undefined pixels. It goes back to 1 at the end, so callers
// compare and scale in plain pixels.
QImage drawn(PanelFooterHint& footer, qreal ratio)
{
    QImage frame(footer.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    footer.render(&frame);
    frame.setDevicePixelRatio(1);
    return frame;
}

TEST(PanelFooterHintTest, HintsFollowTheTabAndSearchFlagsInTheirFixedOrder)
{
    const FooterHint search {{enDash}, QStringLiteral("hint.search")};
    const FooterHint tabs {{QStringLiteral("Ctrl+1"), QStringLiteral("Ctrl+9")}, QStringLiteral("hint.tabs")};
    const FooterHint cycle {{QStringLiteral("Ctrl+") + left, QStringLiteral("Ctrl+") + right}, QStringLiteral("hint.tabsCycle")};
    const FooterHint items {{left, right}, QStringLiteral("hint.items")};
    const FooterHint next {{QStringLiteral("Tab")}, QStringLiteral("hint.next")};
    const FooterHint close {{QStringLiteral("Esc")}, QStringLiteral("hint.close")};

    struct Case {
        const char* name;
        bool showsTabs;
        bool showsSearch;
        std::vector<FooterHint> expected;
    };
    // The search flag puts one hint in front, the tabs flag adds two after it, and the last three
    // stay in each case.
    const Case cases[] = {
        {"one tab, no search", false, false, {items, next, close}},
        {"one tab, search", false, true, {search, items, next, close}},
        {"tabs, search typed or off", true, false, {tabs, cycle, items, next, close}},
        {"tabs, search", true, true, {search, tabs, cycle, items, next, close}},
    };
    const Localization localization;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(footerHints(c.showsTabs, c.showsSearch), c.expected);

        const PanelFooterHint footer(c.showsTabs, c.showsSearch, 1.0, localization);
        ASSERT_EQ(footer.hints(), c.expected);
        // Stops the test on a mismatch, as the loop below indexes the labels by the expected
        // count.
        ASSERT_EQ(footer.labels().size(), qsizetype(c.expected.size()));
        for (std::size_t index = 0; index < c.expected.size(); ++index)
            EXPECT_EQ(footer.labels()[qsizetype(index)], localization.localizedString(c.expected[index].labelKey));
        EXPECT_EQ(footer.frames().hints.size(), c.expected.size());
    }
}

// The capsule hugs its hints, so every gap in it is one of the footer's own lengths.
TEST(PanelFooterHintTest, SizesFollowTheChromeScaleAndTheFixedOnesStay)
{
    struct Case {
        qreal chrome;
        int textSize;
        qreal hintSpacing;
        qreal sidePadding;
        qreal verticalPadding;
        qreal capSidePadding;
        qreal capVerticalPadding;
    };
    // The second row is the first times 0.8, rounded to the nearest whole number: 14 gives 11.2
    // and so 11, 12 gives 9.6 and so 10, and a cap's vertical padding of 1 gives 0.8 and stays 1.
    const Case cases[] = {
        {1.0, 10, 14, 12, 5, 4, 1},
        {0.8, 8, 11, 10, 4, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chrome);
        PanelFooterHint footer(true, true, c.chrome, Localization());
        footer.resize(footer.sizeHint());
        EXPECT_EQ(footer.labelFont().pixelSize(), c.textSize);
        EXPECT_EQ(footer.keyCapFont().pixelSize(), c.textSize);
        EXPECT_EQ(footer.keyCapFont().weight(), QFont::Medium);
        EXPECT_EQ(footer.labelFont().weight(), QFont::Normal);

        const auto frames = footer.frames();
        // Both flags are on, so the six hints are search, tabs, cycle, items, next and close. The
        // front() and back() calls below rely on the list not being empty.
        ASSERT_EQ(frames.hints.size(), 6u);
        EXPECT_EQ(frames.capsule, QRectF(QPointF(), QSizeF(footer.size())));
        EXPECT_DOUBLE_EQ(frames.hints.front().keyCaps.front().left() - frames.capsule.left(), c.sidePadding);
        EXPECT_DOUBLE_EQ(frames.capsule.right() - frames.hints.back().label.right(), c.sidePadding);

        const QFontMetricsF capMetrics(footer.keyCapFont());
        // Gathers the greatest height among caps and labels, since the capsule's height is that
        // plus its padding above and below.
        qreal tallest = 0;
        for (std::size_t index = 0; index < frames.hints.size(); ++index) {
            const auto& hint = frames.hints[index];
            if (index > 0) {
                EXPECT_DOUBLE_EQ(hint.keyCaps.front().left() - frames.hints[index - 1].label.right(), c.hintSpacing);
            }
            for (std::size_t cap = 0; cap < hint.keyCaps.size(); ++cap) {
                const QString text = footer.hints()[index].keyCaps[qsizetype(cap)];
                EXPECT_DOUBLE_EQ(hint.keyCaps[cap].width(), std::ceil(capMetrics.horizontalAdvance(text)) + 2 * c.capSidePadding) << text.toStdString();
                EXPECT_DOUBLE_EQ(hint.keyCaps[cap].height(), std::ceil(capMetrics.height()) + 2 * c.capVerticalPadding);
                // A hint's caps come first and its label last, so what follows a cap is the next
                // cap or, after the last one, the label.
                const qreal following = cap + 1 < hint.keyCaps.size() ? hint.keyCaps[cap + 1].left() : hint.label.left();
                // This gap is the same 3 at both scales; scaled and rounded like the others it
                // would be 2 at 0.8.
                EXPECT_DOUBLE_EQ(following - hint.keyCaps[cap].right(), 3);
                tallest = std::max(tallest, hint.keyCaps[cap].height());
                EXPECT_DOUBLE_EQ(hint.keyCaps[cap].center().y(), frames.capsule.center().y());
            }
            tallest = std::max(tallest, hint.label.height());
            EXPECT_DOUBLE_EQ(hint.label.center().y(), frames.capsule.center().y());
        }
        EXPECT_DOUBLE_EQ(frames.capsule.height(), tallest + 2 * c.verticalPadding);
    }
}

TEST(PanelFooterHintTest, StaysCentredWhenGivenMoreRoomAndLetsThePointerThrough)
{
    PanelFooterHint footer(false, false, 1.0, Localization());
    const QSize natural = footer.sizeHint();
    // The extra 100 by 20 is split evenly, which moves the capsule to (50, 10) and leaves its size
    // as it was.
    footer.resize(natural + QSize(100, 20));
    const auto frames = footer.frames();
    EXPECT_EQ(frames.capsule, QRectF(QPointF(50, 10), QSizeF(natural)));
    EXPECT_TRUE(footer.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(footer.focusPolicy(), Qt::NoFocus);
}

// Footers come and go with the panel's layout: each draws its own hints in its own colours,
// sharp at the ratio of the frame it is drawn into, whatever another footer drew before.
TEST(PanelFooterHintTest, DrawsItsOwnHintsColoursAndRatioWhateverWasDrawnBefore)
{
    PanelFooterHint withSearch(false, true, 1.0, Localization());
    PanelFooterHint withoutSearch(false, false, 1.0, Localization());
    // Both footers get one common size, so that pictures that differ do so by their content and
    // not by their dimensions.
    const QSize size = withSearch.sizeHint().expandedTo(withoutSearch.sizeHint());
    withSearch.resize(size);
    withoutSearch.resize(size);

    const QImage first = drawn(withSearch, 1);
    // The other footer is drawn between two drawings of the first, which must come out the same
    // both times.
    EXPECT_NE(drawn(withoutSearch, 1), first);
    EXPECT_EQ(drawn(withSearch, 1), first);

    // Only the text colour changes here; hints and size stay, so a picture kept for those alone
    // would show the old colour.
    QPalette red = withSearch.palette();
    red.setColor(QPalette::WindowText, Qt::red);
    withSearch.setPalette(red);
    const QImage reddened = drawn(withSearch, 1);
    EXPECT_NE(reddened, first);

    const QImage sharp = drawn(withSearch, 2);
    ASSERT_EQ(sharp.size(), reddened.size() * 2);
    // Fast scaling by two repeats each pixel as a block of four, which is what an enlarged picture
    // from ratio 1 would look like.
    EXPECT_NE(sharp, reddened.scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation))
        << "a picture drawn at the frame's own ratio, not an earlier one enlarged";
}

} // namespace
