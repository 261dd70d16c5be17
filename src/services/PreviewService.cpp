#include "services/PreviewService.h"

#include "platform/FileThumbnailer.h"
#include "runtime/AppLog.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/Observation.h"
#include "services/ThumbnailGenerator.h"

#include <algorithm>
#include <expected>

namespace lumenfly {

namespace {

std::int64_t costOf(const PreviewImage& preview)
{
    return std::int64_t(preview.image.bytesPerLine()) * preview.image.height();
}

} // namespace

PreviewService::PreviewService(ThumbnailGenerator& thumbnails, FileThumbnailer& fileThumbnailer, Executor& executor)
    : thumbnails(thumbnails), fileThumbnailer(fileThumbnailer), executor(executor)
{
}

QCoro::Task<std::optional<PreviewImage>> PreviewService::image(PreviewSource source, ClipboardImageLookup clipboardLookup)
{
    assertOnMainThread();
    if (const auto* window = source.asWindow()) {
        auto pending = windowPreview(window->windowNumber);
        co_return co_await std::move(pending);
    }
    if (const auto* file = source.asFile()) {
        auto pending = filePreview(file->url);
        co_return co_await std::move(pending);
    }
    const auto* clipboard = source.asClipboard();
    const auto data = clipboard && clipboardLookup ? clipboardLookup(clipboard->id) : std::nullopt;
    if (!data)
        co_return std::nullopt;
    QImage image = QImage::fromData(*data);
    if (image.isNull())
        co_return std::nullopt;
    const SizeF size {double(image.width()), double(image.height())};
    co_return PreviewImage {std::move(image), size};
}

QCoro::Task<std::optional<PreviewImage>> PreviewService::windowPreview(std::uint32_t windowNumber)
{
    const QString key = QStringLiteral("window-") + QString::number(windowNumber);
    if (auto cached = kept(key))
        co_return cached;
    if (windowNumber == 0 || !windowInfoProvider)
        co_return std::nullopt;
    auto window = windowInfoProvider(windowNumber);
    if (!window)
        co_return std::nullopt;
    auto pending = thumbnails.fullSizeImage(std::move(*window));
    auto image = co_await std::move(pending);
    if (!image)
        co_return std::nullopt;
    const PreviewImage preview {std::move(*image), windowPreviewSize};
    store(key, preview);
    co_return preview;
}

QCoro::Task<std::optional<PreviewImage>> PreviewService::filePreview(QUrl url)
{
    const QString path = url.path();
    const QString key = QStringLiteral("file-") + path;
    if (auto cached = kept(key))
        co_return cached;
    using Answer = std::expected<QImage, QString>;
    CompletionAwaiter<Answer> request(executor, [this, &url](CompletionAwaiter<Answer>::Deliver deliver) {
        fileThumbnailer.thumbnail(url, filePreviewSize, filePreviewScale, std::move(deliver));
    });
    const Answer answer = co_await request;
    if (!answer) {
        AppLog::preview().debug("QL failed for %s: %s", {path, answer.error()});
        co_return std::nullopt;
    }
    // Asked for at twice its size in points.
    const PreviewImage preview {*answer, {answer->width() / filePreviewScale, answer->height() / filePreviewScale}};
    store(key, preview);
    co_return preview;
}

std::optional<PreviewImage> PreviewService::kept(const QString& key)
{
    const auto cached = cache.find(key);
    if (cached == cache.end())
        return std::nullopt;
    std::erase(recency, key);
    recency.push_back(key);
    return cached->second;
}

void PreviewService::store(const QString& key, const PreviewImage& image)
{
    if (const auto old = cache.find(key); old != cache.end()) {
        totalCost -= costOf(old->second);
        std::erase(recency, key);
    }
    cache.insert_or_assign(key, image);
    recency.push_back(key);
    totalCost += costOf(image);
    // Nothing finer: past the bound everything goes, the image just stored included.
    if (int(cache.size()) > cacheLimit) {
        cache.clear();
        recency.clear();
        totalCost = 0;
    }
    // An image too large to keep on its own goes last, after every other.
    while (totalCost > costLimit && !recency.empty()) {
        const auto oldest = cache.find(recency.front());
        totalCost -= costOf(oldest->second);
        cache.erase(oldest);
        recency.pop_front();
    }
}

} // namespace lumenfly
