/*
 * Runs real web pages against a scripted plugin bridge and checks the page's lumenfly API: plugin
 * requests as promises, refresh callbacks, and the bounds on name length and requests in flight. A
 * test writes a widget folder, shows its page, runs script in it and polls for values the page
 * leaves on window. Those are compared with expected text, and the bridge's asked list shows which
 * requests got through and in what order.
 */
#include "WebWidgetHarness.h"

#include "widgets/WidgetJSBridge.h"

#include <algorithm>

namespace lumenfly {
namespace {

// Records how each promise settled, in the order they settle.
const QByteArray recorderScript = R"(
window.settled = [];
window.record = function (promise, label) {
    return promise.then(function (result) {
        const line = label + ' ok ' + result.id + ' ' + result.name + ' ' + result.header.map(function (item) { return item.text; }).join();
        settled.push(line);
        return line;
    }, function (error) {
        const line = label + ' rejected ' + error.message;
        settled.push(line);
        return line;
    });
};
)";

// Joined at static initialisation, which works because recorderScript is defined earlier in this
// same file. For tests that send their requests only after the page is up.
const QByteArray recorderPage = "<!doctype html><title>recorder</title><script>" + recorderScript + "</script>";

// Asks for a plugin while the page is still being parsed, before the channel can be up, and
// holds an iframe that posts as if it were the page.
const QByteArray bridgePage = R"(<!doctype html><title>bridge</title>
<script>)" + recorderScript + R"(
record(window.lumenfly.plugin('early'), 'early');
</script>
<iframe src="frame.html"></iframe>)";

// The message is well formed and carries id 1, the id of the page's own first request, so only its
// coming from a frame sets it apart. The frame also notes on its parent whether it was given the
// API.
const QByteArray framePage = R"(<!doctype html><script>
parent.postMessage({ lumenflyHandler: 'lumenflyPlugin', body: { id: 1, name: 'from-frame' } }, '*');
parent.frameSaw = typeof window.lumenfly;
</script>)";

using WebWidgetBridgeTest = test::WebWidgetTest;
using Status = WidgetPluginResult::Status;

TEST_F(WebWidgetBridgeTest, EachRequestIsSettledByItsOwnReplyAndOnlyTheMainFramesWellFormedOnesReachTheBridge)
{
    // Names with no entry here, such as overtaken and 42, are answered as not found.
    bridge.answers.insert(QStringLiteral("early"), {Status::ok, PluginOutput::parse(QStringLiteral("Early"))});
    bridge.answers.insert(QStringLiteral("slow"), {Status::ok, PluginOutput::parse(QStringLiteral("Slow"))});
    bridge.answers.insert(QStringLiteral("fast"), {Status::ok, PluginOutput::parse(QStringLiteral("Fast"))});
    bridge.answers.insert(QStringLiteral("locked"), {Status::notAllowed, {}});
    bridge.answers.insert(QStringLiteral("off"), {Status::disabled, {}});
    // Slow is asked before fast but answered 0.3 seconds later, so replies come back out of order
    // and have to be matched by id.
    bridge.delays.insert(QStringLiteral("slow"), Seconds(0.3));
    bridge.delays.insert(QStringLiteral("overtaken"), Seconds(0.3));
    const auto host = makeHost(makeWidget(QStringLiteral("bridge"),
        {{QStringLiteral("widget.html"), bridgePage}, {QStringLiteral("frame.html"), framePage}}));
    auto* page = pageOf(showLive(*host));
    // This is the text typeof gave inside the frame. A real undefined would keep valueOf polling
    // until its patience ran out.
    EXPECT_EQ(valueOf(page, QStringLiteral("window.frameSaw")).toString(), QStringLiteral("undefined"));

    // The raw posts skip lumenfly.plugin: one lacks an id, one has a fractional id and one a name
    // of 10 MiB, and none of them may reach the bridge. Ids count up from early's 1, so overtaken
    // is 2, slow 3 and fast 4, which is why the page's own reply below uses id 2. Id 99 belongs to
    // no request.
    run(page, QStringLiteral(R"(
        window.postMessage({ lumenflyHandler: 'lumenflyPlugin', body: { name: 'no-id' } }, '*');
        window.postMessage({ lumenflyHandler: 'lumenflyPlugin', body: { id: 1.5, name: 'fractional' } }, '*');
        window.postMessage({ lumenflyHandler: 'lumenflyPlugin', body: { id: 900, name: 'x'.repeat(10 * 1024 * 1024) } }, '*');
        window.postMessage({ lumenflyHandler: 'lumenflySubscribe', body: {} }, '*');
        const overtaken = record(lumenfly.plugin('overtaken'), 'overtaken');
        Promise.all([record(lumenfly.plugin('slow'), 'slow'), record(lumenfly.plugin('fast'), 'fast'),
                     record(lumenfly.plugin(42), 'number'), record(lumenfly.plugin('locked'), 'locked'),
                     record(lumenfly.plugin('off'), 'off')]).then(function (lines) { window.round = lines; });
        // A reply the page delivers itself settles first; the bridge's own one for that id is ignored.
        lumenfly.__deliverPluginResult({ id: 2, name: 'overtaken', status: 'weird' });
        lumenfly.__deliverPluginResult({ id: 99, name: 'nobody', status: 'ok' });
    )"));
    // Promise.all keeps the order of the calls, not of settling, so this list checks the pairing
    // of replies while the settled list checks their timing. Rejections appear as lines because
    // record() turns them into results.
    EXPECT_EQ(valueOf(page, QStringLiteral("window.round")).toStringList(),
        (QStringList {
            QStringLiteral("slow ok 3 slow Slow"),
            QStringLiteral("fast ok 4 fast Fast"),
            QStringLiteral("number rejected Plugin not found: 42"),
            QStringLiteral("locked rejected Plugin not allowed: locked"),
            QStringLiteral("off rejected Plugins row is not configured"),
        }));
    // The fast reply came back before the slow one; the overtaken request stays settled as the page settled it.
    EXPECT_TRUE(test::spinUntil([&] { return bridge.asked.size() == 7; }, patience));
    const QStringList settled = valueOf(page, QStringLiteral("window.settled")).toStringList();
    EXPECT_EQ(settled.first(), QStringLiteral("early ok 1 early Early"));
    // Had the bridge's later reply won, this line would say that the plugin was not found.
    EXPECT_EQ(settled.at(1), QStringLiteral("overtaken rejected Unknown plugin bridge status"));
    EXPECT_LT(settled.indexOf(QStringLiteral("fast ok 4 fast Fast")), settled.indexOf(QStringLiteral("slow ok 3 slow Slow")));
    // Neither the frame's name nor those of the malformed posts are here, and the number 42
    // arrives as text.
    EXPECT_EQ(bridge.asked,
        (std::vector<QString> {QStringLiteral("early"), QStringLiteral("overtaken"), QStringLiteral("slow"), QStringLiteral("fast"),
            QStringLiteral("42"), QStringLiteral("locked"), QStringLiteral("off")}));
}

TEST_F(WebWidgetBridgeTest, RefreshesReachEveryCallbackUntilThePageReplacesItsAPI)
{
    bridge.answers.insert(QStringLiteral("fast"), {Status::ok, PluginOutput::parse(QStringLiteral("Fast"))});
    // Registers a callback that throws between two that record, and then a string. The throw must
    // not keep the refresh from the callback after it, and the string must not disturb the others.
    const auto host = makeHost(makeWidget(QStringLiteral("refresh"), {{QStringLiteral("widget.html"), R"(<!doctype html><script>
        window.refreshes = [];
        lumenfly.onRefresh(function (payload) { refreshes.push(payload.name + ' ' + payload.output.header[0].text); });
        lumenfly.onRefresh(function () { throw new Error('a broken callback'); });
        lumenfly.onRefresh(function (payload) { refreshes.push('second ' + payload.name); });
        lumenfly.onRefresh('not a function');
    </script>)"}}));
    auto* page = pageOf(showLive(*host));
    bridge.refresh(QStringLiteral("cpu.10s.sh"), PluginOutput::parse(QStringLiteral("42%")));
    // Undefined until both lines are in, which keeps valueOf polling; a third line would make it
    // time out.
    EXPECT_EQ(valueOf(page, QStringLiteral("refreshes.length === 2 ? refreshes : undefined")).toStringList(),
        (QStringList {QStringLiteral("cpu.10s.sh 42%"), QStringLiteral("second cpu.10s.sh")}));

    // Keeps the old API object in a constant and puts an empty one on window. A request through
    // the old object still reaches the bridge, but its promise is never settled, so late stays
    // pending.
    run(page, QStringLiteral(R"(
        const api = window.lumenfly;
        window.lumenfly = {};
        window.late = 'pending';
        api.plugin('fast').then(function () { window.late = 'settled'; }, function () { window.late = 'rejected'; });
    )"));
    ASSERT_TRUE(test::spinUntil([&] { return bridge.asked.size() == 1; }, patience));
    bridge.refresh(QStringLiteral("cpu.10s.sh"), PluginOutput::parse(QStringLiteral("43%")));
    // Both calls reached the page before this one, and found nothing to call.
    EXPECT_EQ(valueOf(page, QStringLiteral("[late, String(refreshes.length)]")).toStringList(),
        (QStringList {QStringLiteral("pending"), QStringLiteral("2")}));

    // A bridge without refreshes: the page is given none.
    host->takeSnapshot(root.filePath(QStringLiteral("cache")));
    // The live view has to be gone first, so that showLive() below sets up a new page that asks
    // for refreshes again.
    EXPECT_TRUE(test::spinUntil([&] { return host->webView() == nullptr; }, patience));
    bridge.givesRefreshes = false;
    // The first page's listener is still stored; without clearing it, the last check could not
    // tell whether a new one was added.
    bridge.listener = nullptr;
    showLive(*host);
    EXPECT_FALSE(bridge.listener);
}



TEST_F(WebWidgetBridgeTest, ANameTooLongForAnyPluginIsRejectedNotLeftWaiting)
{
    const auto host = makeHost(makeWidget(QStringLiteral("names"), {{QStringLiteral("widget.html"), recorderPage}}));
    auto* page = pageOf(showLive(*host));
    // The first name is exactly at the limit, the second one character over. Lines are cut to 45
    // characters: "longest rejected Plugin not found: " takes 35, which leaves the ten x's
    // expected below, while the other two lines are shorter than the cut.
    run(page, QStringLiteral(R"(
        Promise.all([record(lumenfly.plugin('x'.repeat(%1)), 'longest'), record(lumenfly.plugin('x'.repeat(%1 + 1)), 'too long'),
                     record(lumenfly.plugin('x'.repeat(10 * 1024 * 1024)), 'huge')])
            .then(function (lines) { window.round = lines.map(function (line) { return line.slice(0, 45); }); });
    )").arg(WidgetJSBridge::maximumNameLength));
    EXPECT_EQ(valueOf(page, QStringLiteral("window.round")).toStringList(),
        (QStringList {QStringLiteral("longest rejected Plugin not found: xxxxxxxxxx"), QStringLiteral("too long rejected Plugin name is too long"),
            QStringLiteral("huge rejected Plugin name is too long")}));
    // The two longer names were turned away before the bridge was asked.
    EXPECT_EQ(bridge.asked, (std::vector<QString> {QString(WidgetJSBridge::maximumNameLength, u'x')}));
}

TEST_F(WebWidgetBridgeTest, APageBeyondItsRequestsInFlightIsRejectedAndAnotherPageIsStillAnswered)
{
    // Held requests stay in flight until releaseHeld(), so no slot frees up while the burst is
    // running.
    bridge.held.insert(QStringLiteral("slow"));
    bridge.answers.insert(QStringLiteral("slow"), {Status::ok, PluginOutput::parse(QStringLiteral("Slow"))});
    bridge.answers.insert(QStringLiteral("quick"), {Status::ok, PluginOutput::parse(QStringLiteral("Quick"))});
    const auto busy = makeHost(makeWidget(QStringLiteral("busy"), {{QStringLiteral("widget.html"), recorderPage}}));
    const auto calm = makeHost(makeWidget(QStringLiteral("calm"), {{QStringLiteral("widget.html"), recorderPage}}));
    auto* busyPage = pageOf(showLive(*busy));
    auto* calmPage = pageOf(showLive(*calm));

    const int bound = WidgetJSBridge::maximumRequestsInFlight;
    // Far more calls than slots: if the bound were 8, 160 calls would leave 8 waiting and 152
    // refused.
    const int calls = 20 * bound;
    run(busyPage, QStringLiteral(R"(
        const all = [];
        for (let call = 0; call < %1; ++call) all.push(record(lumenfly.plugin('slow'), 'slow'));
        Promise.all(all.slice(0, %2)).then(function (lines) { window.answered = lines; });
        Promise.all(all.slice(%2)).then(function (lines) { window.refused = lines; });
    )").arg(calls).arg(bound));
    // These settle while the first ones are still held, so a refusal does not wait for a free
    // slot.
    const QStringList refused = valueOf(busyPage, QStringLiteral("window.refused")).toStringList();
    EXPECT_EQ(refused.size(), calls - bound);
    EXPECT_EQ(refused.count(QStringLiteral("slow rejected Too many plugin requests in flight")), calls - bound);
    // Refused calls never get as far as the bridge.
    EXPECT_EQ(bridge.asked.size(), std::size_t(bound));

    run(calmPage, QStringLiteral("record(lumenfly.plugin('quick'), 'quick').then(function (line) { window.quick = line; });"));
    // Id 1 shows that ids are counted per page, and the answer shows that the busy page's full
    // slots do not count against this one.
    EXPECT_EQ(valueOf(calmPage, QStringLiteral("window.quick")).toString(), QStringLiteral("quick ok 1 quick Quick"));

    // Answered, the first ones make room again.
    bridge.releaseHeld();
    const QStringList answered = valueOf(busyPage, QStringLiteral("window.answered")).toStringList();
    EXPECT_EQ(answered.size(), bound);
    EXPECT_TRUE(std::ranges::all_of(answered, [](const QString& line) { return line.startsWith(QStringLiteral("slow ok ")); }));
    run(busyPage, QStringLiteral("record(lumenfly.plugin('quick'), 'again').then(function (line) { window.again = line; });"));
    // Refused calls used up ids too, so the next request gets calls + 1 rather than bound + 1.
    EXPECT_EQ(valueOf(busyPage, QStringLiteral("window.again")).toString(), QStringLiteral("again ok %1 quick Quick").arg(calls + 1));
}

} // namespace
} // namespace lumenfly
