/*
 * Checks how a widget page decides on a navigation, calling the static decision directly so that
 * no page is created. The table holds addresses with a click flag and the expected answer: the
 * widget's own host loads, a clicked http or https link opens outside, and the other rows are
 * cancelled.
 */
#include "widgets/WidgetPage.h"

#include <gtest/gtest.h>

namespace lumenfly {
namespace {

TEST(WidgetPageNavigationTest, OnlyTheOwnOriginLoadsAndOnlyAClickedWebLinkOpensOutside)
{
    using Navigation = WidgetPage::Navigation;
    const QString own = QStringLiteral("w0123456789abcdef01234567");
    struct Case {
        const char* url;
        bool isUserClick;
        Navigation decision;
    };
    // The two https rows differ only in the click: with it the link opens outside, without it
    // nothing happens. QUrl lower-cases schemes, so HTTP counts as http, while httpx shows that a
    // scheme must match whole.
    const Case cases[] = {
        {"lumenfly-widget://w0123456789abcdef01234567/widget.html", false, Navigation::allow},
        {"lumenfly-widget://w0123456789abcdef01234567/page2.html?x#y", true, Navigation::allow},
        {"lumenfly-widget://wffffffffffffffffffffffff/widget.html", false, Navigation::cancel},
        {"lumenfly-widget://wffffffffffffffffffffffff/widget.html", true, Navigation::cancel},
        {"https://example.com/", true, Navigation::openOutside},
        {"HTTP://example.com/a", true, Navigation::openOutside},
        {"https://example.com/", false, Navigation::cancel},
        {"http://example.com/", false, Navigation::cancel},
        {"mailto:someone@example.com", true, Navigation::cancel},
        {"httpx://example.com/", true, Navigation::cancel},
        {"file:///etc/passwd", true, Navigation::cancel},
        {"about:blank", false, Navigation::cancel},
        {"data:text/html,hi", true, Navigation::cancel},
        {"javascript:alert(1)", true, Navigation::cancel},
        {"", true, Navigation::cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.isUserClick ? " clicked" : ""));
        EXPECT_EQ(WidgetPage::decideNavigation(QUrl(QString::fromUtf8(c.url)), own, c.isUserClick), c.decision);
    }
}

} // namespace
} // namespace lumenfly
