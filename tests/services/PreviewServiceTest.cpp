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

TEST_F(PreviewServiceTest, AWindowPreviewIs512PointsSquareAndKeptAfterTheWindowChanges)
{
    const auto id = addWindow(QSize(1600, 900));
    const auto first = preview(PreviewSource::window(id));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image.size(), QSize(1600, 900));
    EXPECT_EQ(first->size, (SizeF {512, 512}));

    captures.pictureSizes[id] = QSize(800, 450);
    const auto second = preview(PreviewSource::window(id));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->image.size(), QSize(1600, 900));
    EXPECT_EQ(captures.screenshots[id], 1);
}

TEST_F(PreviewServiceTest, AWindowWithoutItsInfoOrPictureGivesNothing)
{
    const std::uint32_t unknown = 999;
    const auto uncapturable = addWindow(std::nullopt);
    desktop.windows().setScreenCaptureAllowed(false);

    struct Case {
        const char* name;
        std::uint32_t window;
        bool hasProvider;
        std::vector<std::uint32_t> asked;
    };
    const Case cases[] = {
        {"window 0", 0, true, {}},
        {"no provider", 5, false, {}},
        {"unknown to the provider", unknown, true, {unknown}},
        {"not capturable", uncapturable, true, {uncapturable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        PreviewService service(generator, thumbnailer, executor);
        if (c.hasProvider)
            service.windowInfoProvider = previews.windowInfoProvider;
        EXPECT_FALSE(*run(service.image(PreviewSource::window(c.window), {})));
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(PreviewServiceTest, AFilePreviewIsAskedFor256PointsAtScaleTwoAndKept)
{
    const auto first = filePreview(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image.size(), QSize(512, 512));
    EXPECT_EQ(first->size, (SizeF {256, 256}));
    ASSERT_EQ(thumbnailer.requests.size(), 1u);
    EXPECT_EQ(thumbnailer.requests.front().size, (SizeF {256, 256}));
    EXPECT_EQ(thumbnailer.requests.front().scale, 2.0);

    EXPECT_TRUE(filePreview(1));
    EXPECT_EQ(thumbnailer.requests.size(), 1u);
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
    EXPECT_EQ(captures.screenshots[id], 2);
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
