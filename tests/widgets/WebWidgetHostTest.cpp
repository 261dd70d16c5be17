/*
 * Loads widget folders into real web views and checks how a host trades its live page for a stored
 * picture, which navigations it lets through, and where wheel events end up. Each test writes a
 * folder, makes a host over it, gets a view and spins the event loop until the awaited state is
 * there, since loading, painting and picture taking finish on later turns. Input goes to the
 * widget inside the view that takes it, and page state is read back by script.
 */
#include "WebWidgetHarness.h"

#include "support/FileModes.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWebEngineLoadingInfo>

#include <algorithm>

namespace lumenfly {
namespace {

// The colour fills the whole viewport without margins, so one pixel from the middle of the stored
// picture is enough to tell that the page was in it.
const QByteArray redPage = R"(<!doctype html><style>html, body { margin: 0; height: 100%; background: rgb(255, 0, 0); }</style>)";

using WebWidgetHostTest = test::WebWidgetTest;

TEST_F(WebWidgetHostTest, APictureIsTakenOnlyOfAViewWithASize)
{
    const QString folder = makeWidget(QStringLiteral("red"), {{QStringLiteral("widget.html"), redPage}});
    const QString snapshots = root.filePath(QStringLiteral("cache/Widgets"));
    // The path depends only on the folder and the snapshot directory, so an old picture can be
    // planted there before any host exists.
    const QString file = WidgetHost::snapshotURL(folder, snapshots);
    test::writeFile(file, "old");
    const auto host = makeHost(folder);

    auto* flat = host->makeWebView();
    // 240 by 0 is an empty size. The host then lets the view go within takeSnapshot itself, takes
    // no picture and leaves the old file's bytes as they were.
    flat->resize(240, 0);
    host->takeSnapshot(snapshots);
    EXPECT_EQ(host->webView(), nullptr);
    EXPECT_FALSE(host->didRenderLive());
    EXPECT_EQ(test::readFile(file), "old");
    EXPECT_TRUE(host->snapshot().isNull());

    QPointer<WidgetWebView> live = showLive(*host, QSize(240, 160));
    // A finished load does not mean a drawn frame; without this wait the picture could be taken
    // before the red is on screen.
    waitForPaint(pageOf(live));
    host->takeSnapshot(snapshots);
    EXPECT_EQ(host->webView(), live.data()) << "photographed on a later turn";
    // The view is already let go when the picture becomes visible on the host, so the next two
    // checks need no wait. The widget itself is destroyed later still, which is why it is watched
    // through a QPointer.
    ASSERT_TRUE(test::spinUntil([&] { return !host->snapshot().isNull(); }, patience));
    EXPECT_EQ(host->webView(), nullptr);
    EXPECT_FALSE(host->didRenderLive());
    EXPECT_TRUE(test::spinUntil([&] { return live.isNull(); }, patience)) << "no renderer is left";
    const QImage stored(file);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), QSize(240, 160));
    EXPECT_EQ(stored.pixelColor(120, 80), QColor(255, 0, 0));
    // Read and write for the owner and nothing for others, as the picture shows whatever the page
    // had on it.
    EXPECT_EQ(test::modeOf(file), 0600);
}

TEST_F(WebWidgetHostTest, ALatePictureLeavesANewerViewAlone)
{
    const QString snapshots = root.filePath(QStringLiteral("cache"));
    const auto host = makeHost(makeWidget(QStringLiteral("red"), {{QStringLiteral("widget.html"), redPage}}));
    auto* first = showLive(*host);
    int pictures = 0;
    QPointer<WidgetWebView> newer;
    // As a shown tile does: a new view as soon as the old one is let go.
    const auto tile = host->observeWebView([&](const QPointer<WidgetWebView>& view) {
        // The test on newer limits this to one replacement: it is null only at the first release,
        // so a later release would not quietly bring another view and hide the mistake.
        if (!view && !newer)
            newer = host->makeWebView();
    });
    const auto counting = host->observeSnapshot([&](const QImage&) { ++pictures; });
    // Both requests are made while the first view is current. The picture that arrives first
    // releases that view and the observer puts in the newer one; the picture that arrives second
    // then finds a view it was not taken of and must not release it.
    host->takeSnapshot(snapshots);
    host->takeSnapshot(snapshots);
    EXPECT_EQ(host->webView(), first);
    ASSERT_TRUE(test::spinUntil([&] { return pictures == 2; }, patience));
    ASSERT_FALSE(newer.isNull());
    EXPECT_EQ(host->webView(), newer.data());
    // Sized and shown only after both pictures, so going live proves that the host still follows
    // this view.
    newer->resize(240, 160);
    newer->show();
    EXPECT_TRUE(test::spinUntil([&] { return host->didRenderLive(); }, patience));
}

// A left click at a point of the view, as the user makes it.
void click(WidgetWebView& view, QPoint point)
{
    // The point is used as it is in the inner widget's coordinates, which holds as long as that
    // widget starts at the view's top left corner.
    QWidget* target = test::inputOf(&view);
    const QPointF global = target->mapToGlobal(QPointF(point));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The button that changed is still the left one, but none is held any more, hence NoButton
    // where the press has LeftButton.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

TEST_F(WebWidgetHostTest, OnlyAClickedWebLinkOpensOutsideAndThePageStaysInItsOrigin)
{
    // Its start address is a valid widget address of another origin, used below as a target the
    // page must not reach.
    const auto other = makeHost(makeWidget(QStringLiteral("other"), {{QStringLiteral("widget.html"), "<p>other</p>"}}));
    // Each link is a block 40 pixels high and the body has no margin, so the links are hit at y 20
    // (out), 60 (mail), 100 (next) and 140 (handled). The capital HTTPS checks that the scheme's
    // case does not matter.
    const auto host = makeHost(makeWidget(QStringLiteral("links"),
        {{QStringLiteral("widget.html"), R"html(<!doctype html><style>body { margin: 0; } a { display: block; height: 40px; }</style>
            <a href="HTTPS://example.com/path">out</a><a href="mailto:someone@example.com">mail</a><a href="page2.html">next</a>
            <a href="https://example.com/handled" onclick="event.preventDefault()">handled</a>)html"},
            {QStringLiteral("page2.html"), "<p>two</p>"}}));
    std::vector<QUrl> opened;
    web.setURLOpener([&](const QUrl& url) { opened.push_back(url); });
    auto* view = showLive(*host);
    auto* page = pageOf(view);
    const QUrl start = host->startURL();

    // A refused navigation ends as stopped, so each one below is waited for until it was decided.
    std::vector<std::pair<QUrl, QWebEngineLoadingInfo::LoadStatus>> loads;
    QObject::connect(page, &QWebEnginePage::loadingChanged, page,
        [&](const QWebEngineLoadingInfo& info) { loads.emplace_back(info.url(), info.status()); });
    const auto stopped = [&](const char* url) {
        const std::pair expected {QUrl(QString::fromUtf8(url)), QWebEngineLoadingInfo::LoadStoppedStatus};
        return test::spinUntil([&] { return std::ranges::count(loads, expected) > 0; }, patience);
    };

    click(*view, QPoint(20, 20));
    ASSERT_TRUE(test::spinUntil([&] { return !opened.empty(); }, patience));
    EXPECT_EQ(opened, (std::vector<QUrl> {QUrl(QStringLiteral("https://example.com/path"))}));
    // The handled link is clicked before the mail link, and only the mail link is waited for.
    // Input reaches the page in order, so by then an address from the handled link would have been
    // recorded too; the size check below relies on that.
    click(*view, QPoint(20, 140));
    click(*view, QPoint(20, 60));
    EXPECT_TRUE(stopped("mailto:someone@example.com"));
    // No click stands behind this navigation: even a web address is then refused and not passed to
    // the opener.
    run(page, QStringLiteral("location.href = 'https://example.org/'"));
    EXPECT_TRUE(stopped("https://example.org/"));
    const QString otherStart = other->startURL().toString();
    run(page, QStringLiteral("location.href = '%1'").arg(otherStart));
    EXPECT_TRUE(stopped(otherStart.toUtf8().constData()));
    EXPECT_EQ(page->url(), start);
    EXPECT_EQ(opened.size(), 1u);

    click(*view, QPoint(20, 100));
    EXPECT_TRUE(test::spinUntil([&] { return page->url() != start; }, patience));
    EXPECT_EQ(page->url(), QUrl(start.toString().replace(QStringLiteral("widget.html"), QStringLiteral("page2.html"))));
    // The address can change before the new document has a body; the guard then gives null where a
    // plain property access would throw.
    EXPECT_EQ(valueOf(page, QStringLiteral("document.body && document.body.textContent")).toString(), QStringLiteral("two"));

    // The live state is dropped within the call and comes back once the page has loaded again.
    host->reload();
    EXPECT_FALSE(host->didRenderLive());
    EXPECT_TRUE(test::spinUntil([&] { return host->didRenderLive(); }, patience));
}

TEST_F(WebWidgetHostTest, AWheelOverThePageScrollsWhatHoldsTheTileNotThePage)
{
    // Stands in for what holds a tile: it counts the wheels that reach it and accepts them, which
    // ends their way up.
    struct Row final : QWidget {
        int wheels = 0;
        void wheelEvent(QWheelEvent* event) override
        {
            ++wheels;
            event->accept();
        }
    } row;
    row.resize(300, 200);
    // 5000 pixels of content in a view 160 high: the page could scroll, so a scroll position of 0
    // at the end means something.
    const auto host = makeHost(makeWidget(QStringLiteral("tall"), {{QStringLiteral("widget.html"), "<div style='height: 5000px'>tall</div>"}}));
    auto* view = host->makeWebView();
    view->setParent(&row);
    view->resize(240, 160);
    row.show();
    // Until the engine has put its own widget into the view, inputOf gives the view itself, and a
    // wheel sent there would not test the page's input.
    ASSERT_TRUE(test::spinUntil([&] { return host->didRenderLive() && test::inputOf(view) != view; }, patience));
    waitForPaint(pageOf(view));

    // As the window system's wheel comes: to the widget under the pointer, and on to its parents while
    // none takes it (Qt passes on only events from the window system, not those a test sends).
    const QPointF global = view->mapToGlobal(QPointF(100, 80));
    for (QWidget* target = test::inputOf(view); target; target = target->isWindow() ? nullptr : target->parentWidget()) {
        // The position is mapped anew for each target, as every widget has its own coordinates.
        // The angle of -120 is one notch of an ordinary wheel, turned to scroll down.
        QWheelEvent wheel(target->mapFromGlobal(global), global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        if (QCoreApplication::sendEvent(target, &wheel) && wheel.isAccepted())
            break;
    }
    EXPECT_EQ(row.wheels, 1);
    // Another painted frame gives a scroll, had there been one, time to show in scrollY.
    waitForPaint(pageOf(view));
    EXPECT_EQ(valueOf(pageOf(view), QStringLiteral("window.scrollY")).toInt(), 0);
}

} // namespace
} // namespace lumenfly
