/*
 * Checks the panel's small controls (round buttons, tab dropdown, search capsule, add-row button)
 * for size, fonts, names, click area and the caret's colour. Expected sizes add the paddings of
 * each case to text measured in the control's own font, so they hold whichever font is installed.
 * Clicks are mouse events sent straight to the control by the helpers below, which leaves the
 * decision whether a point counts to the control itself.
 */
#include "panel/PanelChrome.h"

#include "rowviews/ViewColors.h"
#include "ui/WindowDragBlocker.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace lumenfly;

namespace {

// processEvents() alone leaves objects given to deleteLater() waiting when no event loop runs, so
// their deletion is delivered separately, for whichever object it was posted to.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Qt reports in buttons() what is held after the event: the left button on a press, nothing on a
// release. The button that caused the event is the left one both times.
void press(QWidget& target, QPoint position, QEvent::Type type)
{
    const QPointF global = target.mapToGlobal(QPointF(position));
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(position), global, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

// QAbstractButton emits clicked() on the release, and only if the press before it was accepted, so
// both events go to the same point.
void clickAt(QWidget& target, QPoint position)
{
    press(target, position, QEvent::MouseButtonPress);
    press(target, position, QEvent::MouseButtonRelease);
}

// The connection must end before the return: the lambda holds a reference to the local count, and
// a later click would write to a variable that no longer exists.
int clicksOf(QAbstractButton& button, QPoint position)
{
    int count = 0;
    const auto connection = QObject::connect(&button, &QAbstractButton::clicked, [&count] { ++count; });
    clickAt(button, position);
    QObject::disconnect(connection);
    return count;
}

TEST(PanelChromeTest, RoundButtonsAreNamedHelpfulUnfocusableCircles)
{
    struct Case {
        PanelRoundButton::Kind kind;
        const char* key;
        QString text;
    };
    const Case cases[] = {
        {PanelRoundButton::Kind::close, "panel.close", QStringLiteral("Esc")},
        {PanelRoundButton::Kind::settings, "panel.settings", QString()},
    };
    const Localization localization;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PanelRoundButton button(c.kind, localization);
        // A widget that was never shown or laid out has Qt's default size, so it takes its own
        // hint first; otherwise the points clicked below would not relate to the circle.
        button.resize(button.sizeHint());
        const QString help = localization.localizedString(QString::fromLatin1(c.key));
        EXPECT_EQ(button.objectName(), QString::fromLatin1(c.key));
        EXPECT_EQ(button.toolTip(), help);
        EXPECT_EQ(button.accessibleName(), help);
        EXPECT_EQ(button.text(), c.text);
        EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button.sizeHint(), QSize(26, 26));
        EXPECT_EQ(button.labelFont().pixelSize(), 11);
        EXPECT_EQ(button.labelFont().weight(), QFont::Medium);
        // In a 26 by 26 square the centre is (13, 13) and the radius 13. The point (1, 1) is 12
        // away on both axes, about 17 in a straight line, and so beyond the edge.
        EXPECT_EQ(clicksOf(button, QPoint(13, 13)), 1);
        // The corner of the square lies outside the circle.
        EXPECT_EQ(clicksOf(button, QPoint(1, 1)), 0);
    }
}

TEST(PanelChromeTest, DropdownShowsTheSymbolOnlyWhenAskedAndScalesWhenCompact)
{
    struct Case {
        bool compact;
        int titleSize;
        qreal symbolAndSpacing;
        qreal horizontalInsets;
        qreal chevronAndSpacing;
        qreal verticalInsets;
    };
    // Sums are written as part plus spacing. Without the symbol the regular button is its title
    // plus 24 + 14 = 38 wide, the compact one its title plus 20 + 11 = 31; the symbol then adds 18
    // or 14.
    const Case cases[] = {
        {false, 14, 13 + 5, 24, 9 + 5, 10},
        {true, 11, 10 + 4, 20, 7 + 4, 8},
    };
    const QString title = QStringLiteral("Work");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        TabDropdownButton button(c.compact);
        // A symbol name is passed here too, with the flag off: the name alone must not widen the
        // button.
        button.setTab(title, QStringLiteral("briefcase"), false);
        EXPECT_EQ(button.titleFont().pixelSize(), c.titleSize);
        EXPECT_EQ(button.titleFont().weight(), QFont::DemiBold);
        const qreal titleWidth = std::ceil(QFontMetricsF(button.titleFont()).horizontalAdvance(title));
        const QSize withoutSymbol = button.sizeHint();
        EXPECT_EQ(withoutSymbol.width(), int(titleWidth + c.horizontalInsets + c.chevronAndSpacing));
        EXPECT_EQ(withoutSymbol.height(), int(std::ceil(QFontMetricsF(button.titleFont()).height()) + c.verticalInsets));
        EXPECT_EQ(button.accessibleName(), title);

        button.setTab(title, QStringLiteral("briefcase"), true);
        EXPECT_EQ(button.sizeHint().width() - withoutSymbol.width(), int(c.symbolAndSpacing));
        EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    }
}

TEST(PanelChromeTest, DropdownElidesItsTitleWhenSqueezedAndIsClickedOnlyInsideItsCapsule)
{
    TabDropdownButton button(false);
    button.setTab(QStringLiteral("A rather long tab name"), QString(), false);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.displayedTitle(), button.title());
    // Forty less than the natural width leaves too little room for the title, which must then lose
    // its end and keep its beginning.
    button.resize(button.sizeHint().width() - 40, button.sizeHint().height());
    EXPECT_TRUE(button.displayedTitle().endsWith(QStringLiteral("\u2026")));
    EXPECT_TRUE(button.displayedTitle().startsWith(QStringLiteral("A rather")));
    // The smallest size the button asks for must allow this squeeze, or a layout would never make
    // it so narrow.
    EXPECT_LE(button.minimumSizeHint().width(), button.width());

    EXPECT_EQ(clicksOf(button, button.rect().center()), 1);
    EXPECT_EQ(clicksOf(button, QPoint(0, 0)), 0);
}

// The panel window must not start moving when a drag begins on the dropdown.
TEST(PanelChromeTest, PointerOverTheDropdownStopsBackgroundDragsOfItsWindow)
{
    QWidget window;
    window.resize(300, 80);
    // The window owns the button as its child and deletes it when the test ends.
    auto* button = new TabDropdownButton(false, &window);
    button->setTab(QStringLiteral("Home"), QString(), false);
    button->setGeometry(QRect(QPoint(10, 10), button->sizeHint()));
    window.show();
    settle();
    // Without this the last check could pass on a window that was never movable, whatever the
    // button does.
    ASSERT_TRUE(WindowDragBlocker::isMovableByBackground(&window));

    const QPointF inside = QPointF(button->rect().center());
    // Sent by hand, as no real pointer enters the window. The three points are one place, seen
    // from the button, the window and the screen.
    QEnterEvent enter(inside, button->mapTo(&window, inside), button->mapToGlobal(inside));
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(WindowDragBlocker::isMovableByBackground(&window));
}

TEST(PanelChromeTest, SearchCapsuleKeepsTheQueryEndInViewAndDrawsItsCaretInTheAccentColour)
{
    struct Case {
        bool compact;
        int querySize;
        qreal caretHeight;
        qreal trailingInset;
    };
    const Case cases[] = {{false, 14, 16, 12}, {true, 11, 13, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        SearchCapsule capsule(c.compact);
        EXPECT_EQ(capsule.objectName(), QStringLiteral("search.query"));
        EXPECT_EQ(capsule.queryFont().pixelSize(), c.querySize);
        EXPECT_EQ(capsule.focusPolicy(), Qt::NoFocus);

        capsule.setQuery(QStringLiteral("saf"));
        capsule.resize(capsule.sizeHint());
        EXPECT_EQ(capsule.displayedQuery(), QStringLiteral("saf"));
        EXPECT_EQ(capsule.accessibleName(), QStringLiteral("saf"));
        QRectF caret = capsule.caretFrame();
        EXPECT_DOUBLE_EQ(caret.width(), 2);
        EXPECT_DOUBLE_EQ(caret.height(), c.caretHeight);
        // QRectF's right() is left plus width, with no pixel taken off as in QRect, so the
        // difference is the exact inset.
        EXPECT_DOUBLE_EQ(capsule.width() - caret.right(), c.trailingInset);
        EXPECT_DOUBLE_EQ(caret.center().y(), capsule.height() / 2.0);

        const QImage drawn = capsule.grab().toImage();
        // The caret is two pixels wide. In the regular size it runs from width - 14 to width - 12,
        // so its middle falls at width - 13, the second of its two columns.
        const QPoint caretMiddle = caret.center().toPoint();
        EXPECT_EQ(drawn.pixelColor(caretMiddle).rgb(), ViewColors::accent(capsule.palette()).rgb());

        const QString longQuery = QStringLiteral("the beginning of a query far too long to fit the end");
        capsule.setQuery(longQuery);
        // Half the width the capsule asks for cannot hold this query, so the start gives way to an
        // ellipsis and the letters typed last stay readable beside the caret.
        capsule.resize(capsule.sizeHint().width() / 2, capsule.sizeHint().height());
        const QString shown = capsule.displayedQuery();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("\u2026"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("fit the end"))) << shown.toStdString();
        caret = capsule.caretFrame();
        // An upper bound instead of the exact inset: shortening drops whole characters, so the
        // text and its caret may stop a little before it.
        EXPECT_LE(caret.right(), capsule.width() - c.trailingInset);
    }
}

TEST(PanelChromeTest, AddRowButtonIsAnUnfocusableLabelledButtonInEitherSize)
{
    struct Case {
        bool compact;
        int textSize;
        int horizontalPadding;
        int verticalPadding;
    };
    const Case cases[] = {{false, 11, 10, 4}, {true, 9, 8, 3}};
    const Localization localization;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        AddRowButton button(c.compact, localization);
        button.resize(button.sizeHint());
        EXPECT_EQ(button.text(), localization.localizedString(QStringLiteral("addTabRow")));
        EXPECT_EQ(button.accessibleName(), button.text());
        EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button.labelFont().pixelSize(), c.textSize);
        const QFontMetricsF metrics(button.labelFont());
        // The text size also counts as the side of a square beside the label: it is the least
        // height of the content and is added to the width below. With text 14 high, the regular
        // button is 14 + 2 * 4 = 22 high.
        EXPECT_EQ(button.sizeHint().height(),
            int(std::max<qreal>(c.textSize, std::ceil(metrics.height())) + 2 * c.verticalPadding));
        // Only a lower bound, which leaves room for spacing between the parts.
        EXPECT_GE(button.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(button.text())) + 2 * c.horizontalPadding + c.textSize));
        EXPECT_EQ(clicksOf(button, button.rect().center()), 1);
    }
}

} // namespace
