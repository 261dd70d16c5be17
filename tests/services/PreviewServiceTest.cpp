#include "services/PreviewService.h"

#include "ThumbnailWorld.h"
#include "platform/FileThumbnailer.h"
#include "runtime/LogCaptureSink.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace lumenfly;

namespace {

// Answers every request at once: a picture of the asked size in pixels, or the failure set for
// the file.
class InstantThumbnailer final : public FileThumbnailer {
public:
    struct Request {
        QUrl file;
        SizeF size;
        double scale = 0;
    };

    std::map<QString, QString> failures;
    std::vector<Request> requests;

    void thumbnail(const QUrl& file, SizeF size, double scale, Completion completion) override
    {
        requests.push_back({file, size, scale});
        if (const auto failure = failures.find(file.path()); failure != failures.end()) {
            completion(std::unexpected(failure->second));
            return;
        }
        completion(test::SizedCaptures::picture(QSize(int(size.width * scale), int(size.height * scale))));
    }
};

QByteArray pngOf(QSize size)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    test::SizedCaptures::picture(size).save(&buffer, "PNG");
    return data;
}

class PreviewServiceTest : public testing::Test, protected test::ThumbnailWorld {
protected:
    PreviewServiceTest()
    {
        previews.windowInfoProvider = [this](std::uint32_t number) -> std::optional<WindowInfo> {
            asked.push_back(number);
            const auto found = windows.find(number);
            return found == windows.end() ? std::nullopt : std::optional(found->second);
        };
    }

    std::uint32_t addWindow(std::optional<QSize> picture)
    {
        const auto info = window({1600, 900}, picture);
        windows.emplace(info.id, info);
        return info.id;
    }

    std::optional<PreviewImage> preview(const PreviewSource& source, PreviewService::ClipboardImageLookup lookup = {})
    {
        return *run(previews.image(source, std::move(lookup)));
    }
    std::optional<PreviewImage> filePreview(int number)
    {
        return preview(PreviewSource::file(QUrl::fromLocalFile(QStringLiteral("/docs/%1.pdf").arg(number))));
    }

    InstantThumbnailer thumbnailer;
    PreviewService previews {generator, thumbnailer, executor};
    std::map<std::uint32_t, WindowInfo> windows;
    std::vector<std::uint32_t> asked;
};

// The window module keeps only a small preview of each window; the preview shows the whole window.
TEST_F(PreviewServiceTest, AWindowPreviewIsTheFullSizeWindowAt512PointsSquareAndKeptAfterTheWindowChanges)
{
    const auto id = addWindow(QSize(1600, 900));
    windows.at(id).capturedWindow->cachedPreview = test::SizedCaptures::picture({160, 90});
    const auto first = preview(PreviewSource::window(id));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image.size(), QSize(1600, 900));
    EXPECT_EQ(first->size, (SizeF {512, 512}));

    captures.pictureSizes[id] = QSize(800, 450);
    const auto second = preview(PreviewSource::window(id));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->image.size(), QSize(1600, 900));
    EXPECT_EQ(captures.listImages[id], 1);
}

// Full-size previews of 2560 x 1440 windows: as many as fit in the bound stay, and one more pushes
// out the one used longest ago.
TEST_F(PreviewServiceTest, KeptPreviewsStayWithinTheirBytesDroppingTheLeastRecentlyUsed)
{
    constexpr QSize window {2560, 1440};
    constexpr std::int64_t cost = std::int64_t(window.width()) * 4 * window.height();
    constexpr int fits = int(PreviewService::costLimit / cost);
    static_assert(fits >= 3);
    std::vector<std::uint32_t> ids;
    for (int index = 0; index < 3 * fits; ++index)
        ids.push_back(addWindow(window));
    const auto show = [&](int index) {
        EXPECT_TRUE(preview(PreviewSource::window(ids[std::size_t(index)])));
        EXPECT_LE(previews.cachedCost(), PreviewService::costLimit);
    };
    const auto isKept = [&](int index) {
        const int before = captures.listImages[ids[std::size_t(index)]];
        show(index);
        return captures.listImages[ids[std::size_t(index)]] == before;
    };

    for (int index = 0; index < fits; ++index)
        show(index);
    EXPECT_EQ(previews.cachedCost(), fits * cost);
    EXPECT_TRUE(isKept(0)) << "used again: now the most recent";
    show(fits);
    EXPECT_FALSE(isKept(1)) << "the least recently used went";
    EXPECT_TRUE(isKept(0));
    for (int index = fits + 1; index < 3 * fits; ++index)
        show(index);
    EXPECT_EQ(previews.cachedCost(), fits * cost);

    // A preview larger than the whole bound is shown, and keeps nothing with it.
    const auto huge = addWindow(QSize(5000, 3500));
    EXPECT_TRUE(preview(PreviewSource::window(huge)));
    EXPECT_EQ(previews.cachedCost(), 0);
}

TEST_F(PreviewServiceTest, TheFiftyFirstPreviewEmptiesTheCacheItselfIncluded)
{
    for (int file = 1; file <= 50; ++file)
        ASSERT_TRUE(filePreview(file));
    EXPECT_TRUE(filePreview(1));
    EXPECT_EQ(thumbnailer.requests.size(), 50u) << "fifty previews stay";

    const auto id = addWindow(QSize(1600, 900));
    EXPECT_TRUE(preview(PreviewSource::window(id)));
    EXPECT_TRUE(preview(PreviewSource::window(id)));
    EXPECT_EQ(captures.listImages[id], 2);
    EXPECT_TRUE(filePreview(1));
    EXPECT_EQ(thumbnailer.requests.size(), 51u);
}

TEST_F(PreviewServiceTest, AFailedFilePreviewIsLoggedAndNotKept)
{
    LogCaptureSink logs;
    ScopedLogSink scoped(logs);
    thumbnailer.failures[QStringLiteral("/docs/7.pdf")] = QStringLiteral("The file could not be read.");

    EXPECT_FALSE(filePreview(7));
    const auto logged = logs.withFormat(QStringLiteral("QL failed for %s: %s"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().category, QStringLiteral("preview"));
    EXPECT_EQ(logged.front().type, LogType::debug);
    EXPECT_EQ(logged.front().text, QStringLiteral("QL failed for /docs/7.pdf: The file could not be read."));

    EXPECT_FALSE(filePreview(7));
    EXPECT_EQ(thumbnailer.requests.size(), 2u);
}

TEST_F(PreviewServiceTest, AClipboardPreviewIsTheEntrysImageEachTimeAsked)
{
    const QUuid withImage = QUuid::createUuid();
    const QUuid withText = QUuid::createUuid();
    int lookups = 0;
    const PreviewService::ClipboardImageLookup lookup = [&](const QUuid& id) -> std::optional<QByteArray> {
        ++lookups;
        return id == withImage ? std::optional(pngOf({30, 20})) : std::nullopt;
    };

    const auto image = preview(PreviewSource::clipboard(withImage), lookup);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image.size(), QSize(30, 20));
    EXPECT_TRUE(preview(PreviewSource::clipboard(withImage), lookup));
    EXPECT_FALSE(preview(PreviewSource::clipboard(withText), lookup));
    EXPECT_EQ(lookups, 3);
}

} // namespace
