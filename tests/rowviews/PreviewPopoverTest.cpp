/*
 * Checks what a preview popover gives its view to draw, for clipboard entries, files, windows and
 * an item with nothing to preview, and how its load starts, restarts and stops. Most tests build
 * an item, make a popover, call appear, run the manual executor until idle and then read content.
 * Clipboard entries come from a map filled by the test, while file thumbnails stay pending until
 * the test answers them. That split lets a test look at the popover between request and answer, or
 * answer after the popover has moved on.
 */
#include "rowviews/PreviewPopover.h"

#include "PreviewWorld.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenfly;

namespace {

QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

QByteArray pngOf(QSize size)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture(size).save(&buffer, "PNG");
    return data;
}

QUrl file(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// The title is the same for any path, so a caption that names the file must have been taken from
// the path.
RowItem fileItem(const char* path)
{
    RowItem item;
    item.id = QStringLiteral("doc-") + QString::fromUtf8(path);
    item.title = QStringLiteral("Document");
    item.preview = PreviewSource::file(file(path));
    return item;
}

// The world is a base class, so its executor, services and entries are built before the members
// below and destroyed after them. A popover kept in the fixture therefore never outlives the
// services it was given.
class PreviewPopoverTest : public testing::Test, protected test::PreviewWorld {
protected:
    std::unique_ptr<PreviewPopover> makePopover(RowItem item)
    {
        auto popover = std::make_unique<PreviewPopover>(std::move(item), previews, lookup(), localization);
        // The callback owns a share of the counter and does not refer to the fixture, so the count
        // can still be read once the popover is destroyed.
        popover->onChange = [changes = changes] { ++*changes; };
        return popover;
    }

    // The content once the popover is shown and its load has ended.
    PreviewPopover::Content shownContent(RowItem item)
    {
        // Loops call this repeatedly; the assignment destroys the popover of the previous round.
        popover = makePopover(std::move(item));
        popover->appear();
        // Enough only for loads that need no answer from the thumbnailer. A file item would still
        // be waiting here and fail the check below.
        executor.runUntilIdle();
        // An ASSERT would not compile here, because it returns without a value from a function
        // that must return one.
        EXPECT_FALSE(popover->isLoading());
        return popover->content();
    }

    Localization localization;
    std::shared_ptr<int> changes = std::make_shared<int>(0);
    std::unique_ptr<PreviewPopover> popover;
};

} // namespace

TEST_F(PreviewPopoverTest, AFilesEntryListsSixNamesAndCountsTheRest)
{
    struct Case {
        int paths;
        std::optional<int> more;
    };
    // Six paths are the last case without a further line; 7 gives 7 - 6 = 1 and 10 gives 10 - 6 =
    // 4.
    const Case cases[] = {{2, std::nullopt}, {6, std::nullopt}, {7, 1}, {10, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths);
        QStringList paths;
        QStringList expectedNames;
        for (int index = 0; index < c.paths; ++index) {
            // One arg call fills both markers, so index 3 gives /home/me/Reports 3/report-3.pdf,
            // of which only the last part is expected in the list.
            paths.append(QStringLiteral("/home/me/Reports %1/report-%1.pdf").arg(index));
            if (index < PreviewPopover::listedFileCount)
                expectedNames.append(QStringLiteral("report-%1.pdf").arg(index));
        }
        // Kept in a local because get_if returns a pointer into it.
        const auto content = shownContent(clipboardItem(ClipboardEntry::Kind::files, paths));
        const auto* files = std::get_if<PreviewPopover::ClipboardFiles>(&content);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->label, localization.localizedString(QStringLiteral("Files")));
        EXPECT_EQ(files->names, expectedNames);
        // Both sides are optionals, so a line that is present but empty would not pass for an
        // absent one.
        const std::optional<QString> expectedMore = c.more
            ? std::optional(localization.localizedString(QStringLiteral("+%lld more"), *c.more))
            : std::nullopt;
        EXPECT_EQ(files->moreLine, expectedMore);
    }
}

TEST_F(PreviewPopoverTest, AFileListThatDoesNotDecodeShowsOnlyTheLabel)
{
    // An array cut off before its end, valid JSON that is an object instead of an array, and no
    // JSON at all.
    const std::optional<QByteArray> stored[] = {QByteArray("[\"/a\", 3"), QByteArray("{\"path\": \"/a\"}"), std::nullopt};
    for (const auto& json : stored) {
        SCOPED_TRACE(json.value_or("absent").toStdString());
        auto item = clipboardItem(ClipboardEntry::Kind::files, QStringList {QStringLiteral("/a")});
        // The item carries only the entry's id. The lookup returns this same shared entry, so a
        // change made before the popover is shown is what the load reads.
        entries.at(item.preview->asClipboard()->id)->filePathsJSON = json;
        const auto content = shownContent(item);
        const auto* files = std::get_if<PreviewPopover::ClipboardFiles>(&content);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->label, localization.localizedString(QStringLiteral("Files")));
        EXPECT_TRUE(files->names.isEmpty());
        EXPECT_FALSE(files->moreLine);
    }
}

TEST_F(PreviewPopoverTest, ClipboardEntriesWithoutAPictureShowTheirPlaceholder)
{
    // 20 characters repeated 400 times make 8000, so a preview that shortened the text would fail
    // the comparison.
    const QString longText = QStringLiteral("line of copied text\n").repeated(400);
    auto text = shownContent(clipboardItem(ClipboardEntry::Kind::text, longText));
    ASSERT_TRUE(std::holds_alternative<PreviewPopover::ClipboardText>(text));
    EXPECT_EQ(std::get<PreviewPopover::ClipboardText>(text).text, longText);

    auto rtfItem = clipboardItem(ClipboardEntry::Kind::rtf, QStringLiteral("styled"));
    // Without its text the entry still counts as text and yields an empty string, not the block
    // for a missing preview.
    entries.at(rtfItem.preview->asClipboard()->id)->textPayload.reset();
    auto rtf = shownContent(rtfItem);
    ASSERT_TRUE(std::holds_alternative<PreviewPopover::ClipboardText>(rtf));
    EXPECT_EQ(std::get<PreviewPopover::ClipboardText>(rtf).text, QString());

    // An image that does not decode, and an entry gone from the store.
    const RowItem noPicture[] = {
        clipboardItem(ClipboardEntry::Kind::image, QByteArray("not a png")),
        clipboardTile(QUuid::createUuid()),
    };
    for (const RowItem& item : noPicture) {
        SCOPED_TRACE(item.id.toStdString());
        const auto content = shownContent(item);
        ASSERT_TRUE(std::holds_alternative<PreviewPopover::NoPreview>(content));
        EXPECT_EQ(std::get<PreviewPopover::NoPreview>(content).title, item.title);
    }
}

TEST_F(PreviewPopoverTest, APictureIsShownAtMost360By260KeepingItsProportions)
{
    struct Case {
        QSize pixels;
        QSizeF expected;
    };
    // The smaller of 360 / width and 260 / height sets the scale. For 2000 x 500 that is 0.18,
    // giving 360 x 90; for 400 x 1000 it is 0.26, giving 104 x 260. The 100 x 50 picture already
    // fits and is not enlarged.
    const Case cases[] = {
        {{2000, 500}, {360, 90}},
        {{400, 1000}, {104, 260}},
        {{100, 50}, {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels.width() << " x " << c.pixels.height());
        const auto content = shownContent(clipboardItem(ClipboardEntry::Kind::image, pngOf(c.pixels)));
        const auto* shown = std::get_if<PreviewPopover::Picture>(&content);
        ASSERT_TRUE(shown);
        // Only the size to draw at is limited; the image itself keeps its full pixels.
        EXPECT_EQ(shown->image.size(), c.pixels);
        EXPECT_EQ(shown->size, c.expected);
        EXPECT_FALSE(shown->caption);
    }
}

TEST_F(PreviewPopoverTest, AnItemWithoutPreviewSourceIsEmptyAndNeverLoads)
{
    RowItem item;
    item.id = QStringLiteral("app-42");
    item.title = QStringLiteral("Editor");
    popover = makePopover(item);
    bool wasLoading = false;
    // Replaces the counting callback before appear, so that a load that began and ended in between
    // would be noticed too. The checks after the run see only the final state.
    popover->onChange = [this, &wasLoading] { wasLoading = wasLoading || popover->isLoading(); };
    popover->appear();
    executor.runUntilIdle();
    EXPECT_FALSE(wasLoading);
    EXPECT_FALSE(popover->isLoading());
    EXPECT_TRUE(std::holds_alternative<PreviewPopover::Empty>(popover->content()));
}

TEST_F(PreviewPopoverTest, AWindowWithoutPictureShowsTheNoPreviewBlock)
{
    RowItem item;
    item.id = QStringLiteral("win-42-7");
    item.title = QStringLiteral("Budget.ods");
    // The world's accessibility client lists no windows, so the load ends without a picture and
    // the item's title is what remains to show.
    item.preview = PreviewSource::window(7);
    const auto content = shownContent(item);
    ASSERT_TRUE(std::holds_alternative<PreviewPopover::NoPreview>(content));
    EXPECT_EQ(std::get<PreviewPopover::NoPreview>(content).title, QStringLiteral("Budget.ods"));
}

TEST_F(PreviewPopoverTest, AFileShowsProgressUntilItsThumbnailComes)
{
    const PreviewPopover::FileCaption caption {QStringLiteral("Plan.pdf"), QStringLiteral("/home/me/Documents")};
    struct Case {
        const char* name;
        std::expected<QImage, QString> answer;
        bool isPicture;
    };
    const Case cases[] = {
        {"thumbnail", picture({300, 200}), true},
        {"no thumbnail", std::unexpected(QStringLiteral("unreadable")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A service keeps thumbnails it has received. With a shared one, the second case could be
        // served the picture of the first and never reach its error answer.
        PreviewService service {generator, thumbnailer, executor};
        PreviewPopover shown {fileItem("/home/me/Documents/Plan.pdf"), service, lookup(), localization};
        // Before appear there is no load, so the caption placeholder shows instead of the progress
        // state. The same placeholder returns when the thumbnail fails.
        EXPECT_TRUE(std::holds_alternative<PreviewPopover::FilePlaceholder>(shown.content()));
        shown.appear();
        executor.runUntilIdle();
        EXPECT_TRUE(shown.isLoading());
        EXPECT_TRUE(std::holds_alternative<PreviewPopover::Loading>(shown.content()));

        thumbnailer.answer(file("/home/me/Documents/Plan.pdf"), c.answer);
        executor.runUntilIdle();
        EXPECT_FALSE(shown.isLoading());
        const auto content = shown.content();
        if (c.isPicture) {
            const auto* thumbnail = std::get_if<PreviewPopover::Picture>(&content);
            ASSERT_TRUE(thumbnail);
            // Asked for at twice its size in points.
            EXPECT_EQ(thumbnail->size, QSizeF(150, 100));
            EXPECT_EQ(thumbnail->caption, caption);
        } else {
            const auto* placeholder = std::get_if<PreviewPopover::FilePlaceholder>(&content);
            ASSERT_TRUE(placeholder);
            EXPECT_EQ(placeholder->caption, caption);
        }
    }
}

TEST_F(PreviewPopoverTest, AnotherItemRestartsTheLoadAndDropsTheOldAnswer)
{
    popover = makePopover(fileItem("/tmp/first.pdf"));
    popover->appear();
    // Only the title differs. The source is unchanged, so the load under way goes on and no second
    // request is made.
    auto renamed = fileItem("/tmp/first.pdf");
    renamed.title = QStringLiteral("Renamed");
    popover->setItem(renamed);
    ASSERT_EQ(thumbnailer.waiting.size(), 1u);

    popover->setItem(fileItem("/tmp/second.pdf"));
    // The thumbnailer drops a request only when it is answered, so the two are the abandoned first
    // file and the new one.
    ASSERT_EQ(thumbnailer.waiting.size(), 2u);
    EXPECT_TRUE(popover->isLoading());

    // The late answer must neither end the new load nor leave its picture behind. The two answers
    // differ in size, 80 x 80 and 60 x 40, so the final check can tell them apart.
    thumbnailer.answer(file("/tmp/first.pdf"), picture({80, 80}));
    executor.runUntilIdle();
    EXPECT_TRUE(popover->isLoading());
    EXPECT_FALSE(popover->image());

    thumbnailer.answer(file("/tmp/second.pdf"), picture({60, 40}));
    executor.runUntilIdle();
    ASSERT_TRUE(popover->image());
    EXPECT_EQ(popover->image()->image.size(), QSize(60, 40));
    const auto content = popover->content();
    ASSERT_TRUE(std::holds_alternative<PreviewPopover::Picture>(content));
    EXPECT_EQ(std::get<PreviewPopover::Picture>(content).caption->name, QStringLiteral("second.pdf"));
}

TEST_F(PreviewPopoverTest, HidingDropsTheLoadUnderWay)
{
    popover = makePopover(fileItem("/tmp/slow.pdf"));
    popover->appear();
    EXPECT_TRUE(popover->isLoading());
    popover->disappear();
    EXPECT_FALSE(popover->isLoading());
    // Read after disappear, so a change reported by the hiding itself is not counted against the
    // late answer.
    const int changesWhenHidden = *changes;

    thumbnailer.answer(file("/tmp/slow.pdf"), picture({80, 80}));
    executor.runUntilIdle();
    EXPECT_EQ(*changes, changesWhenHidden);
    EXPECT_FALSE(popover->image());
    EXPECT_TRUE(std::holds_alternative<PreviewPopover::FilePlaceholder>(popover->content()));

    // Shown again, it loads again, and the service still has the thumbnail.
    popover->appear();
    executor.runUntilIdle();
    // The test gives no second answer, so this image can only come from what the service kept.
    ASSERT_TRUE(popover->image());
    EXPECT_EQ(popover->image()->image.size(), QSize(80, 80));
}

TEST_F(PreviewPopoverTest, TheLoadEndsQuietlyWhenThePopoverIsGone)
{
    popover = makePopover(fileItem("/tmp/slow.pdf"));
    popover->appear();
    const int changesBefore = *changes;
    // The request is still waiting when the popover is destroyed. Its completion runs afterwards
    // and must not reach the popover or its callback.
    popover.reset();

    thumbnailer.answer(file("/tmp/slow.pdf"), picture({80, 80}));
    executor.runUntilIdle();
    EXPECT_EQ(*changes, changesBefore);
}

TEST(PreviewPopoverCaption, NamesTheFileAndItsFolder)
{
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    // A trailing slash is dropped before the path is split, so /home/me/Projects/ is named
    // Projects in /home/me. A file directly under the root has the folder / and not an empty one.
    const Case cases[] = {
        {"/home/me/Documents/Plan.pdf", "Plan.pdf", "/home/me/Documents"},
        {"/home/me/Projects/", "Projects", "/home/me"},
        {"/notes.txt", "notes.txt", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto caption = PreviewPopover::fileCaption(file(c.path));
        EXPECT_EQ(caption.name, QString::fromUtf8(c.name));
        EXPECT_EQ(caption.folder, QString::fromUtf8(c.folder));
    }
}
