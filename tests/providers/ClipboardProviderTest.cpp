/*
 * Tests the clipboard row against a model context and a simulated desktop. Entries are inserted
 * and saved, refresh() turns them into tiles, and activating a tile writes its entry to the
 * pasteboard and may then hand a process id to the paste callback. Most tests record that id in a
 * list, while the last one connects the callback to the paste service. The tests with a
 * ManualExecutor also feed copies through ClipboardCapture, whose work proceeds as the test
 * advances the executor. A separate test uses a store on disk, so that a second connection can
 * break it.
 */
#include "clipboard/ClipboardFixtures.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardStore.h"
#include "clipboard/PasteService.h"
#include "platform/sim/SimDesktop.h"
#include "providers/clipboard/ClipboardProvider.h"
#include "runtime/ManualExecutor.h"

namespace lumenfly {
namespace {

using test::textEntry;

// GoogleTest builds a new fixture for every test, so the context, the preferences and the recorded
// pastes start afresh each time. Members are initialised in the order they are declared, and the
// constructor's body runs after them.
class ClipboardProviderTest : public testing::Test {
protected:
    ClipboardProviderTest()
    {
        target = desktop.launchApp(test::application(QStringLiteral("org.example.editor")));
    }

    // Saves at once, so that a later hasChanges() speaks of the row's own actions and not of the
    // setup. The pointer handed back is the one inserted, which lets a test compare identity or
    // look at the entry after the row changed it.
    std::shared_ptr<ClipboardEntry> stored(std::shared_ptr<ClipboardEntry> entry)
    {
        context->insert(entry);
        EXPECT_TRUE(context->save());
        return entry;
    }

    // The callbacks read the fixture's members when they are called, so a test may change the
    // target, the preference or the language after the provider is made. They hold the fixture's
    // address, so the provider must not outlive the test.
    ClipboardProvider makeProvider(std::unique_ptr<PasteboardWriting> writer = nullptr)
    {
        return ClipboardProvider(
            context, [this] { return pasteTarget; }, [this] { return preferences.pasteOnSelect.get(); },
            [this](std::int32_t pid) { pastes.push_back(pid); }, desktop.pasteboard(), std::move(writer),
            Localization([this] { return languageCode; }));
    }

    QStringList titles(const ClipboardProvider& provider) const
    {
        QStringList result;
        for (const auto& item : provider.items())
            result.append(item.title);
        return result;
    }

    SimDesktop desktop;
    Preferences preferences;
    std::shared_ptr<ModelContext> context = *ModelContext::openInMemory();
    // Empty stands for no application having been in front when the panel opened. It stays empty
    // until a test sets it, usually to the editor's id in target.
    std::optional<std::int32_t> pasteTarget;
    // Process ids the row asked to paste into, in order; no keystroke is sent from here.
    std::vector<std::int32_t> pastes;
    std::int32_t target = 0;
    QString languageCode = QStringLiteral("en");
};

// Image and files tiles are titled by their kind in the interface language, also where the
// entry's tile was made in another one at an earlier opening.
TEST_F(ClipboardProviderTest, ImageAndFilesTilesAreTitledInTheInterfaceLanguage)
{
    stored(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::image, std::nullopt, QByteArray("\x89PNG", 4), Date {800'000'000}.wallTime()));
    stored(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::files, std::nullopt, QStringList {"/d"}, Date {800'000'060}.wallTime()));
    stored(textEntry("Hallo", 2));
    struct Case {
        const char* code;
        QStringList titles;
    };
    const Case cases[] = {
        {"de", {"Hallo", "Dateien", "Bild"}},
        {"uk", {"Hallo", "Файли", "Зображення"}},
        {"en", {"Hallo", "Files", "Image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        languageCode = QString::fromLatin1(c.code);
        // The three providers share one context and its entries, so a title kept from the German
        // pass would show up in the Ukrainian one.
        auto provider = makeProvider();
        provider.refresh();
        EXPECT_EQ(titles(provider), c.titles);
    }
}

// The second argument of textEntry ranks the entries by age, higher being newer, and the third
// pins them. Pinned D (3) and B (0) come first, then A (2) and C (1): being pinned outweighs being
// new, and age decides within both groups.
TEST_F(ClipboardProviderTest, TilesListPinnedFirstThenNewest)
{
    stored(textEntry("A", 2));
    stored(textEntry("B", 0, true));
    stored(textEntry("C", 1));
    auto d = stored(textEntry("D", 3, true));
    auto provider = makeProvider();
    provider.refresh();
    EXPECT_EQ(titles(provider), QStringList({"D", "B", "A", "C"}));

    const RowItem& tile = provider.items().front();
    // QUuid writes lower-case digits, while the row's ids are in upper case; the lookup is keyed
    // by the prefixed form.
    const QString idText = d->id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(tile.id, QStringLiteral("clip-") + idText);
    EXPECT_EQ(tile.userData, idText);
    EXPECT_EQ(tile.iconName, "doc.text");
    EXPECT_EQ(tile.preview, PreviewSource::clipboard(d->id));
    EXPECT_TRUE(tile.removable);
    EXPECT_FALSE(tile.subtitle || tile.iconImage || tile.tintColorHex || tile.isRunning);
    // Shared pointers compare by address, so the lookup must give the very entry that was
    // inserted, not an equal copy.
    EXPECT_EQ(provider.lookup().value(tile.id), d);
    EXPECT_EQ(provider.lookup().size(), 4);
    EXPECT_EQ(provider.itemActions(tile), (std::vector {RowAction::togglePin, RowAction::removeFromList}));
    EXPECT_EQ(provider.displayNameKey(), "tabRow.clipboard");
}

TEST_F(ClipboardProviderTest, TitlesAndSymbolsFollowTheKind)
{
    struct TileCase {
        const char* kindRaw;
        std::optional<QString> text;
        QString title;
        const char* iconName;
    };
    // A title is cut to 80 characters as a reader counts them, not to 80 UTF-16 units. A flag
    // takes four units, so 100 flags are cut to 80 flags, or 320 units. An accent combined with
    // the 80th letter stays with it, and so does a line feed after a carriage return; both titles
    // come to 81 units.
    const QString flags = QString::fromUtf8("🇩🇪").repeated(100);
    const TileCase cases[] = {
        {"text", QString(200, QLatin1Char('x')), QString(80, QLatin1Char('x')), "doc.text"},
        {"text", flags, QString::fromUtf8("🇩🇪").repeated(80), "doc.text"},
        {"text", QString(80, QLatin1Char('x')) + QChar(0x0301) + QStringLiteral("tail"), QString(80, QLatin1Char('x')) + QChar(0x0301), "doc.text"},
        {"text", QString(79, QLatin1Char('x')) + QStringLiteral("\r\nnext line"), QString(79, QLatin1Char('x')) + QStringLiteral("\r\n"), "doc.text"},
        {"text", QStringLiteral("short"), QStringLiteral("short"), "doc.text"},
        {"text", std::nullopt, QString(), "doc.text"},
        {"rtf", QStringLiteral("styled"), QStringLiteral("styled"), "doc.text"},
        {"html", QStringLiteral("<b>"), QStringLiteral("<b>"), "doc.text"},
        {"image", std::nullopt, QStringLiteral("Image"), "photo"},
        {"files", std::nullopt, QStringLiteral("Files"), "doc.on.doc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kindRaw);
        ClipboardEntry entry;
        entry.kindRaw = QString::fromLatin1(c.kindRaw);
        entry.textPayload = c.text;
        entry.sourceBundleID = QStringLiteral("org.example.source");
        // Needs neither a store nor a provider, and without a Localization the kinds are titled in
        // English.
        const RowItem item = ClipboardProvider::makeItem(entry);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.iconName, c.iconName);
        EXPECT_EQ(item.subtitle, "org.example.source");
    }
}

TEST_F(ClipboardProviderTest, ActivationWritesTheEntryBack)
{
    auto text = stored(textEntry("plain"));
    auto rtf = textEntry("styled as plain", 1);
    rtf->kindRaw = QStringLiteral("rtf");
    stored(rtf);
    // The length is given because the bytes are data, not text: the signature byte, "PNG" and "
    // data" make 1 + 3 + 5 = 9.
    const QByteArray png("\x89PNG data", 9);
    stored(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::image, std::nullopt, png, WallTime {}));
    stored(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::files, std::nullopt, QStringList {"/a b/c.txt", "/d"}, WallTime {}));
    auto provider = makeProvider();
    provider.refresh();
    // Returns a copy, which stays valid if activating a tile rebuilds the row. The title must be
    // in the row, as the search result is used unchecked.
    const auto tileOf = [&](const QString& title) {
        return *std::ranges::find(provider.items(), title, &RowItem::title);
    };

    provider.activate(tileOf("plain"));
    EXPECT_EQ(desktop.pasteboard().string(), "plain");
    // A styled entry is written back as its plain text, with no other type beside it.
    provider.activate(tileOf("styled as plain"));
    EXPECT_EQ(desktop.pasteboard().types(), QStringList {PasteboardType::string});
    EXPECT_EQ(desktop.pasteboard().string(), "styled as plain");
    provider.activate(tileOf("Image"));
    EXPECT_EQ(desktop.pasteboard().data(PasteboardType::png), png);
    provider.activate(tileOf("Files"));
    std::vector<QUrl> urls {QUrl::fromLocalFile("/a b/c.txt"), QUrl::fromLocalFile("/d")};
    EXPECT_EQ(desktop.pasteboard().fileURLs(), urls);

    // A tile this row does not know does nothing.
    const auto count = desktop.pasteboard().changeCount();
    // Its id has the usual prefix but is not in the lookup, so neither activating nor pinning
    // finds an entry to work on.
    RowItem stranger;
    stranger.id = QStringLiteral("clip-unknown");
    provider.activate(stranger);
    provider.perform(RowAction::togglePin, stranger);
    EXPECT_EQ(desktop.pasteboard().changeCount(), count);
    EXPECT_FALSE(text->pinned);
}

TEST_F(ClipboardProviderTest, PasteFollowsOnlyAWriteWithPasteOnSelectAndATarget)
{
    auto text = stored(textEntry("paste me"));
    auto damaged = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::files, std::nullopt, QStringList {"/x"}, WallTime {});
    // The list breaks off after the comma and is not valid JSON, so no paths can be read from it.
    damaged->filePathsJSON = QByteArray("[\"/x\",");
    stored(damaged);
    auto noImage = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::image, std::nullopt, QByteArray(), WallTime {});
    noImage->imagePayload.reset();
    stored(noImage);
    auto provider = makeProvider();
    provider.refresh();
    // Builds the tile from the entry instead of searching by title; the id, which the lookup goes
    // by, is the same.
    const auto tileOf = [&](const std::shared_ptr<ClipboardEntry>& entry) {
        return ClipboardProvider::makeItem(*entry);
    };

    LogCaptureSink sink;
    const ScopedLogSink scoped(sink);
    // With the preference off the missing paste is intended, so nothing is logged although a
    // target exists. With it on and no target, the text is still written, but the user expected a
    // paste and an error is logged.
    preferences.pasteOnSelect = false;
    pasteTarget = target;
    provider.activate(tileOf(text));
    EXPECT_TRUE(sink.records().empty());
    preferences.pasteOnSelect = true;
    pasteTarget.reset();
    provider.activate(tileOf(text));
    EXPECT_TRUE(pastes.empty());
    EXPECT_EQ(desktop.pasteboard().string(), "paste me");
    // Without it the user is left wondering why nothing was pasted.
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::error,
        QStringLiteral("Paste failed: no application was in front when the panel opened")));

    // A secret on the pasteboard stays there, and is not pasted, when the entry writes nothing.
    pasteTarget = target;
    desktop.copyText(QStringLiteral("hunter2"));
    const auto count = desktop.pasteboard().changeCount();
    provider.activate(tileOf(damaged));
    provider.activate(tileOf(noImage));
    EXPECT_EQ(desktop.pasteboard().changeCount(), count);
    EXPECT_TRUE(pastes.empty());

    // With the preference and the target unchanged, a sound entry is pasted; this shows that the
    // failed writes held the two before it back.
    provider.activate(tileOf(text));
    EXPECT_EQ(pastes, std::vector {target});
}

// A pasteboard that refuses every write, as a display server may.
struct RefusingWriter final : PasteboardWriting {
    // False means the pasteboard still holds what it held before, so a paste now would send that
    // older content.
    bool writeString(const QString&) override { return false; }
    bool writePNG(const QByteArray&) override { return false; }
    bool writeFilePaths(const QStringList&) override { return false; }
};

TEST_F(ClipboardProviderTest, ARefusedWriteIsNotPasted)
{
    auto text = stored(textEntry("paste me"));
    auto provider = makeProvider(std::make_unique<RefusingWriter>());
    provider.refresh();
    pasteTarget = target;
    provider.activate(ClipboardProvider::makeItem(*text));
    EXPECT_TRUE(pastes.empty());
}

TEST_F(ClipboardProviderTest, PinAndRemoveSaveAndRefresh)
{
    auto older = stored(textEntry("older", 0));
    auto newer = stored(textEntry("newer", 1));
    auto provider = makeProvider();
    provider.refresh();
    int notifications = 0;
    auto subscription = provider.observeItems([&](const std::vector<RowItem>&) { ++notifications; });

    // Nothing changed since the last refresh, so observers are not told.
    provider.refresh();
    EXPECT_EQ(notifications, 0);
    // Actions this row does not offer are ignored: no notification and no unsaved change.
    provider.perform(RowAction::openInFinder, provider.items().back());
    provider.perform(RowAction::quitApp, provider.items().back());
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(context->hasChanges());

    // The older entry is last until pinned, then moves ahead of the newer one. perform() saves and
    // refreshes by itself, hence the clean context here and the two notifications after both
    // toggles.
    provider.perform(RowAction::togglePin, provider.items().back());
    EXPECT_EQ(titles(provider), QStringList({"older", "newer"}));
    EXPECT_TRUE(context->fetch({.id = older->id})->front()->pinned);
    EXPECT_FALSE(context->hasChanges());
    provider.perform(RowAction::togglePin, provider.items().front());
    EXPECT_EQ(titles(provider), QStringList({"newer", "older"}));
    EXPECT_FALSE(older->pinned);
    EXPECT_EQ(notifications, 2);

    // The first removal takes "newer" and brings "older" to the front, so the same line again
    // empties the row.
    provider.perform(RowAction::removeFromList, provider.items().front());
    provider.perform(RowAction::removeFromList, provider.items().front());
    EXPECT_TRUE(provider.items().empty());
    EXPECT_TRUE(provider.lookup().isEmpty());
    EXPECT_EQ(context->fetchCount(), 0);
}

TEST(ClipboardProviderStoreTest, FailedFetchEmptiesTheRowAndKeepsTheLookup)
{
    // Declared first, so that it outlives the context and the provider using the store inside it.
    test::StoreFolder folder;
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    auto context = *ClipboardStore::makeModelContainer(folder.paths());
    context->insert(textEntry("hunter2"));
    ASSERT_TRUE(context->save());
    SimPasteboard pasteboard;
    ClipboardProvider provider(context, [] { return std::nullopt; }, [] { return false; }, {}, pasteboard);
    provider.refresh();
    ASSERT_EQ(provider.items().size(), 1u);

    // Dropping the table behind the open context makes the next fetch fail. The tiles go, while
    // the lookup keeps its one entry from the last good refresh.
    test::OtherConnection(folder.storePath()).execute("DROP TABLE ClipboardEntry");
    provider.refresh();
    EXPECT_TRUE(provider.items().empty());
    EXPECT_EQ(provider.lookup().size(), 1);
    const auto failures = sink.withFormat(QStringLiteral("ClipboardProvider.refreshSync fetch failed: %{public}s | %{public}s"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].category, "providers");
    EXPECT_EQ(failures[0].type, LogType::error);
    EXPECT_TRUE(failures[0].text.contains(QStringLiteral("no such table")));
    // The entry's text must not reach the log, even on the error path.
    EXPECT_FALSE(test::logShows(sink, QStringLiteral("hunter2")));
}

// What the user sees of a row: each tile's id, title and source, in order, and what each id opens.
struct Shown {
    // Comparing the lookup as well catches a tile that reads correctly but opens another entry. A
    // tile without a source counts the same as one with an empty source.
    std::vector<std::tuple<QString, QString, QString>> tiles {};
    ClipboardProvider::Lookup lookup {};
    bool operator==(const Shown&) const = default;
};

Shown shownBy(const ClipboardProvider& row)
{
    Shown shown {.lookup = row.lookup()};
    for (const auto& item : row.items())
        shown.tiles.emplace_back(item.id, item.title, item.subtitle.value_or(QString()));
    return shown;
}

// A row that follows the writes, whether a panel shows it all along or shows it only at the end,
// holds what a row made afresh from the store holds.
TEST_F(ClipboardProviderTest, RowsFollowingWritesMatchARowMadeAfresh)
{
    ManualExecutor executor;
    preferences.clipboardLimit = 4;
    ClipboardCapture capture(context, preferences, executor);
    auto shownAllAlong = makeProvider();
    shownAllAlong.refresh();
    shownAllAlong.overlayDidShow();
    // Shown and hidden again before the first copy, so all the writes below happen while this row
    // is out of sight. Its revision is taken after hiding, as the mark to compare with.
    auto shownAtTheEnd = makeProvider();
    shownAtTheEnd.refresh();
    shownAtTheEnd.overlayDidShow();
    shownAtTheEnd.overlayDidHide();
    const auto hiddenRevision = shownAtTheEnd.contentRevision();

    const auto afresh = [&] {
        auto row = makeProvider();
        row.refresh();
        return shownBy(row);
    };
    const auto copy = [&](const QString& text) {
        // A minute between copies gives each a later time of its own; the order of the tiles rests
        // on these times.
        executor.advance(Seconds(60));
        capture.captureClipboard(PasteboardCopy {.sourceBundleID = QStringLiteral("org.example.editor"), .copiedAt = executor.clock().now(), .text = text});
        executor.runUntilIdle();
    };
    const auto copyImage = [&](const QByteArray& png) {
        executor.advance(Seconds(60));
        // The image is supplied by a function, which keeps its own copy of the bytes and so does
        // not depend on when it is called.
        capture.captureClipboard(PasteboardCopy {.copiedAt = executor.clock().now(), .imagePNG = [png] { return std::optional(png); }});
        executor.runUntilIdle();
    };
    const auto pin = [&](const QString& title) {
        for (const auto& item : shownAllAlong.items())
            if (item.title == title) {
                // Pinning rebuilds the list being walked, so the loop is left at once. A title
                // that is not found fails the test rather than passing silently.
                shownAllAlong.perform(RowAction::togglePin, item);
                return;
            }
        ADD_FAILURE() << "no tile " << title.toStdString();
    };

    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        {"a first copy", [&] { copy("one"); }},
        {"an image", [&] { copyImage("picture"); }},
        {"more copies", [&] {
             copy("two");
             copy("three");
         }},
        {"a pin", [&] { pin("one"); }},
        {"a repeat of the image", [&] { copyImage("picture"); }},
        {"a repeat of the pinned text", [&] { copy("one"); }},
        {"copies past the limit prune the oldest unpinned", [&] {
             // The limit of 4 leaves the pinned "one" uncounted. Unpinned before this step are the
             // image, "three" and "two"; "four" fills the limit, "five" pushes out "two" and "six"
             // pushes out "three".
             copy("four");
             copy("five");
             copy("six");
         }},
        {"a repeat of a pruned text comes back new", [&] { copy("two"); }},
        {"a lowered limit", [&] {
             // No copy follows the lowered limit, so the pruning is asked for outright.
             preferences.clipboardLimit = 2;
             capture.pruneClipboardHistory();
             executor.runUntilIdle();
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        // Compared after every step, so that a difference is reported under the step that brought
        // it about.
        EXPECT_EQ(shownBy(shownAllAlong), afresh());
    }
    EXPECT_EQ(shownAtTheEnd.contentRevision(), hiddenRevision) << "rebuilt while no panel showed it";
    // Showing the row is enough to bring it up to date; no refresh() is called. With the limit at
    // 2, the unpinned "two" and "six" remain beside the pinned "one".
    shownAtTheEnd.overlayDidShow();
    EXPECT_EQ(shownBy(shownAtTheEnd), afresh());
    EXPECT_EQ(titles(shownAtTheEnd), QStringList({"one", "two", "six"}));
}

// From a copy in one application to the keystroke in another, on the simulated desktop.
TEST_F(ClipboardProviderTest, CopyCaptureActivateAndPasteEndToEnd)
{
    ManualExecutor executor;
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    PasteService paste(executor, desktop.platform().workspace, desktop.platform().accessibility, desktop.keyStrokes(), desktop.pasteboard());
    PasteboardWatcher watcher(executor, desktop.pasteboard(), desktop.platform().workspace);
    // This row pastes through the real service and has the preference fixed to on, unlike the rows
    // from makeProvider().
    std::shared_ptr<ClipboardProvider> row = std::make_shared<ClipboardProvider>(
        context, [this] { return pasteTarget; }, [] { return true; }, [&](std::int32_t pid) { paste.pasteIntoApp(pid); },
        desktop.pasteboard());
    ClipboardCapture capture(context, preferences, executor);
    watcher.onCapture = [&](PasteboardCopy copy) { capture.captureClipboard(std::move(copy)); };
    watcher.start();
    // The panel shows the row throughout.
    row->refresh();
    row->overlayDidShow();

    const auto browser = desktop.launchApp(test::application(QStringLiteral("org.example.browser")));
    // Four copies of two texts follow, from two applications. Repeats move an entry up instead of
    // adding one, so two tiles remain, the last text copied first.
    desktop.copyText(QStringLiteral("my private note"), test::copiedIn(browser));
    desktop.copyText(QStringLiteral("later copy"), test::copiedIn(target));
    executor.advance(Seconds(0.5));
    desktop.copyText(QStringLiteral("my private note"), test::copiedIn(browser));
    executor.advance(Seconds(0.5));
    ASSERT_EQ(row->items().size(), 2u);
    desktop.copyText(QStringLiteral("later copy"), test::copiedIn(target));
    executor.advance(Seconds(0.5));
    ASSERT_EQ(titles(*row), QStringList({"later copy", "my private note"}));

    // The panel was opened over the editor; the browser came to the front meanwhile.
    pasteTarget = target;
    desktop.activateApp(browser);
    // The last tile is the older note, so the text pasted differs from what the pasteboard holds
    // at this moment.
    row->activate(row->items().back());
    // Half a second covers both the paste and the watcher's look at the pasteboard the row has
    // just written.
    executor.advance(Seconds(0.5));
    EXPECT_EQ(desktop.pasteboard().string(), "my private note");
    ASSERT_EQ(desktop.keyStrokes().posted().size(), 1u);
    EXPECT_EQ(desktop.keyStrokes().posted()[0].pid, target);
    // The write-back comes round as a repeat and only moves the entry up.
    EXPECT_EQ(titles(*row), QStringList({"my private note", "later copy"}));
    EXPECT_EQ(context->fetchCount(), 2);
    // The sink was in place before the services were made, so this covers capture, activation and
    // paste alike.
    EXPECT_FALSE(test::logShows(sink, QStringLiteral("private note")));
    EXPECT_FALSE(test::logShows(sink, QStringLiteral("later copy")));
}

} // namespace
} // namespace lumenfly
