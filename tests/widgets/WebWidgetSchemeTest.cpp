/*
 * Checks which files the widget scheme gives a page, and for how long a folder is served. Pages in
 * real views ask for addresses by script and leave the outcome in a window property, which valueOf
 * reads back. What is served follows from the folder of the asking page, not from the origin in
 * the address, and refusals reach the page as plain failures while the log tells their reasons.
 * The later tests tie service to the hosts' views: it lasts until the last view of a folder is
 * gone.
 */
#include "WebWidgetHarness.h"

#include "support/WebPages.h"
#include "widgets/WidgetScheme.h"

#include <QPointer>
#include <QWebEngineProfile>

LUMENFLY_TESTS_SHOW_WEB_PAGES()

namespace lumenfly {
namespace {

// Both helpers resolve with 'failed' where they could reject, so Promise.all gives one result per
// address even when some are refused. probe reports status, content type and text length; servedBy
// runs the address as a script and reports the folder name that script sets. The umlaut and the ß
// in the text show whether the page was decoded as UTF-8.
const QByteArray clockPage = R"(<!doctype html><title>clock</title><p>Grüße</p>
<script>
window.probe = function (url) {
    return new Promise(function (resolve) {
        const request = new XMLHttpRequest();
        request.open('GET', url);
        request.onload = function () {
            resolve(request.status + ' ' + request.getResponseHeader('content-type') + ' ' + request.responseText.length);
        };
        request.onerror = function () { resolve('failed'); };
        request.send();
    });
};
window.servedBy = function (url) {
    return new Promise(function (resolve) {
        const script = document.createElement('script');
        script.src = url;
        script.onload = function () { resolve(window.probeFolder); };
        script.onerror = function () { resolve('failed'); };
        document.head.appendChild(script);
    });
};
</script>)";

using WebWidgetSchemeTest = test::WebWidgetTest;

TEST_F(WebWidgetSchemeTest, APageReadsOnlyItsOwnFolderWhicheverOriginItNames)
{
    const QString clock = makeWidget(QStringLiteral("clock"),
        {{QStringLiteral("widget.html"), clockPage}, {QStringLiteral("probe.js"), "window.probeFolder = 'clock';"},
            {QStringLiteral("img.PNG"), "png"}, {QStringLiteral("empty.txt"), ""}, {QStringLiteral("sub/inner.css"), "p{}"}});
    // The name begins with the first folder's name, so a check by bare text prefix would take
    // clock2 for a part of clock. Its only-here.js has no counterpart in clock, so that running it
    // would give 'leaked'.
    const QString other = makeWidget(QStringLiteral("clock2"),
        {{QStringLiteral("widget.html"), "<p>other</p>"}, {QStringLiteral("probe.js"), "window.probeFolder = 'clock2';"},
            {QStringLiteral("only-here.js"), "window.probeFolder = 'leaked';"}});
    test::writeFile(root.filePath(QStringLiteral("secret.txt")), "secret");
    // The link lies in the widget's folder but leads out of it; the request has to be judged by
    // where the link ends.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("secret.txt")), clock + QStringLiteral("/leak.txt")));
    const auto host = makeHost(clock);
    const auto otherHost = makeHost(other);
    auto* view = showLive(*host);
    // The other host is live as well, so its origin is a served one and the failures below cannot
    // come from an unknown widget.
    showLive(*otherHost);
    auto* page = pageOf(view);
    EXPECT_EQ(valueOf(page, QStringLiteral("document.querySelector('p').textContent")).toString(), QStringLiteral("Grüße"));

    const QString origin = QStringLiteral("lumenfly-widget://") + host->widgetOriginHost();
    const QString otherOrigin = QStringLiteral("lumenfly-widget://") + otherHost->widgetOriginHost();
    // One call of arg fills only the lowest marker, %1, so the %2 in the escaped dots %2e%2e
    // reaches the page untouched.
    run(page, QStringLiteral("Promise.all(['/', '%1', 'img.PNG', 'empty.txt', 'sub', 'missing.js', 'leak.txt', '%2e%2e/secret.txt', "
                             "'../clock2/widget.html'].map(probe)).then(function (v) { window.probes = v; })")
                  .arg(origin));
    // responseText.length and QString::size both count UTF-16 units, so the text is decoded first:
    // ü is two bytes in the file but counts as one here.
    const QString html = QStringLiteral("200 text/html; charset=utf-8 ") + QString::number(QString::fromUtf8(clockPage).size());
    // In the order asked: the root and the bare origin both give widget.html, the capital PNG
    // still gets its image type, and an empty file is a success of length 0. A folder, a missing
    // file, the link and both ways of climbing out fail.
    EXPECT_EQ(valueOf(page, QStringLiteral("window.probes")).toStringList(),
        (QStringList {html, html, QStringLiteral("200 image/png 3"), QStringLiteral("200 application/octet-stream 0"), QStringLiteral("failed"),
            QStringLiteral("failed"), QStringLiteral("failed"), QStringLiteral("failed"), QStringLiteral("failed")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("providers"), LogType::error,
        QStringLiteral("widget scheme handler: outside widget folder \u2014 ") + origin + QStringLiteral("/leak.txt")));
    EXPECT_TRUE(logs.contains(QStringLiteral("providers"), LogType::error,
        QStringLiteral("widget scheme handler: file not readable \u2014 ") + origin + QStringLiteral("/missing.js")));

    // Another widget's origin named by this page is this page's own folder.
    run(page, QStringLiteral("Promise.all(['%1/probe.js', '%1/only-here.js'].map(servedBy)).then(function (v) { window.served = v; })").arg(otherOrigin));
    // Under the other origin's name, probe.js still comes from clock, and only-here.js fails
    // because clock has no such file.
    EXPECT_EQ(valueOf(page, QStringLiteral("window.served")).toStringList(), (QStringList {QStringLiteral("clock"), QStringLiteral("failed")}));
}

TEST_F(WebWidgetSchemeTest, AnOriginNoLiveHostServesIsNotFound)
{
    const auto host = makeHost(makeWidget(QStringLiteral("clock"), {{QStringLiteral("widget.html"), "<p>clock</p>"}}));
    auto* view = host->makeWebView();
    // An empty size lets takeSnapshot release the view at once, without waiting for a picture; the
    // assertion after it depends on that.
    view->resize(0, 0);
    EXPECT_TRUE(test::spinUntil([&] { return host->didRenderLive(); }, patience));
    // Released: its origin is served no more.
    host->takeSnapshot(root.filePath(QStringLiteral("cache")));
    ASSERT_EQ(host->webView(), nullptr);

    // This page belongs to no host but shares the engine's profile, so its request goes through
    // the same scheme handler.
    QWebEnginePage page(&static_cast<WebWidgetEngine*>(web.engine())->profile());
    // Empty until the load has ended, so that a load still running is not mistaken for one that
    // failed.
    std::optional<bool> loaded;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page.load(host->startURL());
    ASSERT_TRUE(test::spinUntil([&] { return loaded.has_value(); }, patience));
    EXPECT_FALSE(*loaded);
    EXPECT_TRUE(logs.contains(QStringLiteral("providers"), LogType::error,
        QStringLiteral("widget scheme handler: no such widget \u2014 ") + host->startURL().toString()));
}

// Two hosts of one folder, as the panel's old and new rows have while a reload replaces them.
TEST_F(WebWidgetSchemeTest, AFolderIsServedUntilTheLastOfItsHostsLetsGo)
{
    const QString clock = makeWidget(QStringLiteral("clock"), {{QStringLiteral("widget.html"), clockPage}, {QStringLiteral("data.txt"), "abc"}});
    const auto older = makeHost(clock);
    older->makeWebView()->resize(0, 0);
    ASSERT_TRUE(test::spinUntil([&] { return older->didRenderLive(); }, patience));
    const auto newer = makeHost(clock);
    auto* newerView = showLive(*newer);
    // Both hosts share one origin because they share the folder, which is what makes the release
    // of one a danger to the other.
    ASSERT_EQ(newer->widgetOriginHost(), older->widgetOriginHost());

    older->takeSnapshot(root.filePath(QStringLiteral("cache")));
    ASSERT_EQ(older->webView(), nullptr);
    // The name is relative, so it resolves against the origin that the older host has just let go.
    run(pageOf(newerView), QStringLiteral("probe('data.txt').then(function (v) { window.afterOlder = v; })"));
    EXPECT_TRUE(valueOf(pageOf(newerView), QStringLiteral("window.afterOlder")).toString().startsWith(QStringLiteral("200 ")));

    // A page on its way out still reads its own files: what it asks for until it is gone is not an
    // unknown widget's.
    const QPointer<WidgetWebView> going = newerView;
    // Empty again, so that the host gives up its view within takeSnapshot while the view itself
    // still exists.
    newerView->resize(0, 0);
    newer->takeSnapshot(root.filePath(QStringLiteral("cache")));
    ASSERT_EQ(newer->webView(), nullptr);
    // No host holds a view now, yet the origin still leads to the folder. The entry goes only with
    // the destruction of the view, which the wait below observes.
    EXPECT_EQ(web.folderOf(newer->widgetOriginHost()), clock);
    ASSERT_TRUE(test::spinUntil([&] { return going.isNull(); }, patience));
    EXPECT_EQ(web.folderOf(newer->widgetOriginHost()), QString());
}

} // namespace
} // namespace lumenfly
