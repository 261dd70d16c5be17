/*
 * Checks how a lumenfly link becomes an action on a plugins row. Parsing yields an action and an
 * optional row id; handling picks the row, drops the link if the same action went to the same row
 * less than half a second ago, and otherwise passes the action to the row's provider and returns
 * true. Recording providers show which row was reached, a captured log shows why a link was not
 * carried out, and time moves only when a test advances its clock. The last test puts a real
 * provider and its dialog behind the handler.
 */
#include "providers/PluginsProviderWorld.h"
#include "model/RowProvider.h"
#include "plugins/LumenflyURLHandler.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"
#include "ui/DialogPresenter.h"

#include "support/Printers.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;
using namespace std::chrono_literals;

namespace {

using Action = LumenflyURLHandler::Action;
using Parsed = LumenflyURLHandler::Parsed;

const QUuid firstRow = QUuid::fromString(QStringLiteral("0c6f1a52-4d0e-4f8e-9a7b-2b1c3d4e5f60"));
const QUuid secondRow = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"));
// Matches no row of ActiveTab, so a link carrying it falls back to the first plugins row there.
const QUuid otherTabRow = QUuid::fromString(QStringLiteral("ffffffff-0000-4000-8000-000000000001"));

const QString unknownLink = QStringLiteral("lumenfly: неизвестная или чужая ссылка %{public}s");
// A format with its placeholders unfilled, which is what withFormat counts records by, whatever
// action or row was filled in.
const QString repeatLink = QStringLiteral("lumenfly: %{public}s row=%{public}s дебаунс");
const QString noPluginsRow = QStringLiteral("lumenfly: строк Plugins нет, действие %{public}s пропущено");

// Stands for a row and keeps the actions handed to it in order of arrival; it carries none of them
// out.
class RecordingProvider final : public RowProvider {
public:
    explicit RecordingProvider(TabRowType kind) : kind(kind) {}
    TabRowType id() const override { return kind; }
    void refresh() override {}
    void handleRowMenuAction(const RowMenuAction& action) override { received.push_back(action); }

    TabRowType kind;
    std::vector<RowMenuAction> received;
};

// An active tab of a folder row and two plugins rows, on virtual time.
struct ActiveTab {
    // Declared first because the handler is built from its clock and members are initialised in
    // declaration order.
    ManualExecutor executor;
    LumenflyURLHandler handler {executor.clock()};
    RecordingProvider folder {TabRowType::folder};
    RecordingProvider first {TabRowType::plugins};
    RecordingProvider second {TabRowType::plugins};
    // Points at the providers above, so a copied ActiveTab would still reach the original's. The
    // folder row comes first, so the first plugins row is at index 1 and taking the first row of
    // the list would be wrong.
    std::vector<LumenflyURLHandler::Row> rows {{QUuid::createUuid(), &folder}, {firstRow, &first}, {secondRow, &second}};

    bool open(const char* link) { return handler.handle(QUrl(QString::fromUtf8(link)), rows); }
    void advance(double seconds) { executor.advance(Seconds(seconds)); }
};

} // namespace

TEST(LumenflyURLHandler, ParsesPluginLinksInAnyCaseAndDropsBadRowIDs)
{
    struct Case {
        const char* link;
        std::optional<Parsed> expected;
    };
    // A link is refused as a whole when its scheme, host or path does not fit, but a bad row id
    // only drops the id. An id counts in the hyphenated 36-character form: braces, missing hyphens
    // or a trailing encoded newline make it bad.
    const Case cases[] = {
        {"lumenfly://plugins/new", Parsed {Action::newPlugin, std::nullopt}},
        {"LUMENFLY://Plugins/NEW/", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new//", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/add", Parsed {Action::addPlugin, std::nullopt}},
        {"lumenfly://plugins/more", Parsed {Action::getMorePlugins, std::nullopt}},
        {"lumenfly://plugins/Folder", Parsed {Action::openPluginsFolder, std::nullopt}},
        {"lumenfly://plugins/guide/", Parsed {Action::howPluginsWork, std::nullopt}},
        {"lumenfly://plugins/new?row=0c6f1a52-4d0e-4f8e-9a7b-2b1c3d4e5f60", Parsed {Action::newPlugin, firstRow}},
        {"lumenfly://plugins/new?ROW=0C6F1A52-4D0E-4F8E-9A7B-2B1C3D4E5F60", Parsed {Action::newPlugin, firstRow}},
        {"lumenfly://plugins/add?other=1&Row=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", Parsed {Action::addPlugin, secondRow}},
        {"lumenfly://plugins/new?row=abc", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new?row=", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new?row", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new?row={0c6f1a52-4d0e-4f8e-9a7b-2b1c3d4e5f60}", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new?row=0c6f1a524d0e4f8e9a7b2b1c3d4e5f60", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new?row=0c6f1a52-4d0e-4f8e-9a7b-2b1c3d4e5f60%0A", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new?row=%27%3B%20rm%20-rf%20~", Parsed {Action::newPlugin, std::nullopt}},
        // Only the first row item counts, even when it is the malformed one.
        {"lumenfly://plugins/new?row=bad&row=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", Parsed {Action::newPlugin, std::nullopt}},
        {"lumenfly://plugins/new?row=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d&row=bad", Parsed {Action::newPlugin, secondRow}},
        {"lumenfly://plugins/", std::nullopt},
        {"lumenfly://plugins", std::nullopt},
        {"lumenfly://plugins/new/x", std::nullopt},
        {"lumenfly://plugins/writing", std::nullopt},
        {"lumenfly:plugins/new", std::nullopt},
        {"lumenfly://widgets/new", std::nullopt},
        {"lumenflyx://plugins/new", std::nullopt},
        {"https://plugins/new", std::nullopt},
        {"plugins/new", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(LumenflyURLHandler::parse(QUrl(QString::fromUtf8(c.link))), c.expected);
    }
}

// The named plugins row gets the action; a link naming none of them goes to the first plugins row.
TEST(LumenflyURLHandler, HandsTheActionToTheNamedPluginsRowElseTheFirst)
{
    struct Case {
        const char* link;
        RowMenuAction action;
        bool toSecond;
    };
    const Case cases[] = {
        {"lumenfly://plugins/new", RowMenuAction::Kind::newPlugin, false},
        {"lumenfly://plugins/add?row=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", RowMenuAction::Kind::addPlugin, true},
        {"lumenfly://plugins/more?ROW=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", RowMenuAction::Kind::getMorePlugins, true},
        {"lumenfly://plugins/folder?row=ffffffff-0000-4000-8000-000000000001", RowMenuAction::Kind::openPluginsFolder, false},
        {"lumenfly://plugins/guide?row=nonsense", RowMenuAction::Kind::howPluginsWork, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // A fresh tab for each link, so neither received actions nor a running wait carry over
        // from the case before.
        ActiveTab tab;
        EXPECT_TRUE(tab.open(c.link));
        EXPECT_TRUE(tab.folder.received.empty()) << "only plugins rows are handed links";
        const std::vector<RowMenuAction> expected {c.action};
        EXPECT_EQ(tab.first.received, c.toSecond ? std::vector<RowMenuAction> {} : expected);
        EXPECT_EQ(tab.second.received, c.toSecond ? expected : std::vector<RowMenuAction> {});
    }
}

TEST(LumenflyURLHandler, LinksThatCannotBeCarriedOutAreOnlyLogged)
{
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    ActiveTab tab;
    RecordingProvider shelf {TabRowType::shelf};
    // A tab with no plugins row: its only row has the id the link names, but is of another kind,
    // and that match is not enough.
    const std::vector<LumenflyURLHandler::Row> noPlugins {{otherTabRow, &shelf}};

    EXPECT_FALSE(tab.open("https://example.com/plugins/new"));
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::info,
        QStringLiteral("lumenfly: неизвестная или чужая ссылка https://example.com/plugins/new")));

    const QUrl link(QStringLiteral("lumenfly://plugins/add?row=ffffffff-0000-4000-8000-000000000001"));
    EXPECT_FALSE(tab.handler.handle(link, noPlugins));
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::info,
        QStringLiteral("lumenfly: строк Plugins нет, действие addPlugin пропущено")));
    // A link that found no row still counts: its repeat is a repeat, not another missing row.
    EXPECT_FALSE(tab.handler.handle(link, noPlugins));
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::info,
        QStringLiteral("lumenfly: addPlugin row=FFFFFFFF-0000-4000-8000-000000000001 дебаунс")));
    EXPECT_EQ(sink.withFormat(noPluginsRow).size(), 1u);
    EXPECT_TRUE(shelf.received.empty());
    EXPECT_TRUE(tab.first.received.empty());
}

// Half a second from the last link carried out, per action and row id; a dropped repeat does not
// extend the wait.
TEST(LumenflyURLHandler, RepeatsWithinHalfASecondAreDropped)
{
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    ActiveTab tab;
    const char* link = "lumenfly://plugins/new";

    EXPECT_TRUE(tab.open(link));
    tab.advance(0.3);
    EXPECT_FALSE(tab.open(link));
    EXPECT_TRUE(tab.open("lumenfly://plugins/new?row=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d")) << "another row id is another key";
    EXPECT_TRUE(tab.open("lumenfly://plugins/add")) << "another action is another key";
    EXPECT_FALSE(tab.open("LUMENFLY://plugins/NEW/?row=garbage")) << "no valid row id is the same key as none";
    // The drop at 0.3 s is only 0.2 s old at 0.5 s, so carrying the link out here shows that the
    // wait runs from the one at 0 s.
    tab.advance(0.2);
    EXPECT_TRUE(tab.open(link)) << "exactly half a second after the last one carried out";
    tab.advance(0.6);
    EXPECT_TRUE(tab.open(link));

    // New plugin at 0, 0.5 and 1.1 s and add plugin at 0.3 s make four; the link naming the second
    // row went there.
    EXPECT_EQ(tab.first.received.size(), 4u);
    EXPECT_EQ(tab.second.received.size(), 1u);
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::info, QStringLiteral("lumenfly: newPlugin row=- дебаунс")));
    // The plain repeat at 0.3 s and the one with the garbage id.
    EXPECT_EQ(sink.withFormat(repeatLink).size(), 2u);
}

// A clock whose date the test sets apart from its monotonic time.
class AdjustableClock final : public Clock {
public:
    // now() answers the settable date while continuous() and uptime() share one monotonic value,
    // so a test can move either without the other.
    WallTime now() const override { return wallTime; }
    Seconds continuous() const override { return monotonic; }
    Seconds uptime() const override { return monotonic; }

    WallTime wallTime = WallTime(std::chrono::hours(480000));
    Seconds monotonic {5000};
};

// The date does not take part: a clock set back drops no link, one set forward lets no repeat through.
TEST(LumenflyURLHandler, TheWaitRunsOnMonotonicTime)
{
    AdjustableClock clock;
    LumenflyURLHandler handler(clock);
    RecordingProvider plugins {TabRowType::plugins};
    const std::vector<LumenflyURLHandler::Row> rows {{firstRow, &plugins}};
    const QUrl link(QStringLiteral("lumenfly://plugins/guide"));

    EXPECT_TRUE(handler.handle(link, rows));
    clock.wallTime -= std::chrono::hours(1);
    // One second of monotonic time is past the wait although the date has gone back by an hour.
    clock.monotonic += Seconds(1);
    EXPECT_TRUE(handler.handle(link, rows)) << "the date was set back";
    clock.wallTime += std::chrono::hours(2);
    // Only 0.1 s has passed since the last link carried out, although the date has gone forward by
    // two hours.
    clock.monotonic += Seconds(0.1);
    EXPECT_FALSE(handler.handle(link, rows)) << "the date was set forward";
    EXPECT_EQ(plugins.received.size(), 2u);
}

TEST(LumenflyURLHandler, ABurstOfRepeatsCarriesOutOnePerHalfSecond)
{
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    ActiveTab tab;
    // The clock stands still here, so the first link is carried out and the other 9,999 are
    // repeats.
    for (int index = 0; index < 10000; ++index)
        tab.open("lumenfly://plugins/folder?row=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
    EXPECT_EQ(tab.second.received.size(), 1u);

    // Every 0.2 s for 2,000 s: carried out at 0, 0.6, 1.2, ... (0.4 is still within the wait).
    for (int index = 0; index < 10000; ++index) {
        tab.advance(0.2);
        tab.open("lumenfly://plugins/more");
    }
    // The first step carries out and then each third one: steps 1, 4, 7 up to 10,000, which is
    // 9,999 / 3 + 1 = 3,334. The folder links before it used another action and so started no wait
    // for this one.
    EXPECT_EQ(tab.first.received.size(), 3334u);
    // Malformed row ids of every kind share the key without a row id.
    for (int index = 0; index < 10000; ++index)
        tab.handler.handle(QUrl(QStringLiteral("lumenfly://plugins/add?row=%1").arg(index)), tab.rows);
    // Numbers 0 to 9,999 are not valid ids and the clock does not move, so the whole loop adds one
    // action to the first row.
    EXPECT_EQ(tab.first.received.size(), 3335u);
    EXPECT_TRUE(tab.second.received.size() == 1u);
}

// The wait is keyed by what the link does: ids that name no row all go to the first plugins row,
// so made-up ids are repeats of one another and of the link naming that row.
TEST(LumenflyURLHandler, RepeatsAreKeyedByTheRowTheLinkGoesTo)
{
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    ActiveTab tab;
    for (int index = 0; index < 2000; ++index) {
        // Braces are left off because the parser drops a braced id, and the loop would then test
        // links without an id instead of ids that name no row.
        const QString row = QUuid::createUuid().toString(QUuid::WithoutBraces);
        tab.handler.handle(QUrl(QStringLiteral("lumenfly://plugins/new?row=") + row), tab.rows);
    }
    EXPECT_EQ(tab.first.received.size(), 1u);
    EXPECT_FALSE(tab.open("lumenfly://plugins/new?row=0c6f1a52-4d0e-4f8e-9a7b-2b1c3d4e5f60")) << "the first row by name is the same row";
    EXPECT_TRUE(tab.open("lumenfly://plugins/new?row=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d")) << "the second row is another";
    // 1,999 repeats from the loop and one from the link naming the first row; the link to the
    // second row was carried out.
    EXPECT_EQ(sink.withFormat(repeatLink).size(), 2000u);
}

// Links arriving faster than anyone answers: past the wait the row asks again, and the dialog
// already open comes forward instead of another one stacking up.
TEST(LumenflyURLHandler, AFloodOfNewPluginLinksOpensOneDialog)
{
    PluginsWorld world;
    SystemPluginAlertPresenter presenter {Localization(), world.executor.main()};
    // Held by pointer so that it can be destroyed below while its dialog is still open.
    auto provider = std::make_unique<PluginsProvider>(world.row, world.workspace, world.trust.records(), world.runner, presenter,
        world.fileActions, world.commands, world.files, world.executor, Localization(),
        pluginOptions(world.caches.filePath(QStringLiteral("Plugins")), false), [] {});
    LumenflyURLHandler handler(world.executor.clock());
    const std::vector<LumenflyURLHandler::Row> rows {{world.row->id, provider.get()}};

    int carriedOut = 0;
    for (int index = 0; index < 2000; ++index) {
        // Time moves before links 0, 100, 200 and so on, and stands still in between. Of each
        // hundred links one is carried out, so 2,000 links give 20.
        if (index % 100 == 0)
            world.executor.advance(1s);
        const QString row = QUuid::createUuid().toString(QUuid::WithoutBraces);
        carriedOut += handler.handle(QUrl(QStringLiteral("lumenfly://plugins/new?row=") + row), rows);
    }
    EXPECT_EQ(carriedOut, 20) << "one per wait";
    QList<QWidget*> shown;
    // Counts windows instead of asking openDialog, which answers with one dialog and would not
    // show a second.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == SystemPluginAlertPresenter::newPluginKind)
            shown << window;
    }
    ASSERT_EQ(shown.size(), 1);

    // The row goes with its dialog still open: the dialog ends with it.
    provider.reset();
    // Deferred deletions wait for an event loop, which does not run here, so they are delivered by
    // hand before the executor finishes what is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    world.executor.runUntilIdle();
    EXPECT_EQ(DialogPresenter::openDialog(SystemPluginAlertPresenter::newPluginKind), nullptr);
    EXPECT_TRUE(QDir(world.folder.path()).entryList(QDir::Files).isEmpty()) << "nothing was written";
}
