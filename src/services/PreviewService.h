#pragma once

#include "model/PreviewSource.h"
#include "runtime/Geometry.h"
#include "services/WindowInfo.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace lumenfly {

class Executor;
class FileThumbnailer;
class ThumbnailGenerator;

// A preview and the size in points it is drawn at, which need not keep the image's proportions.
struct PreviewImage {
    QImage image;
    SizeF size;
};

// Preview images for the items of the panel: a window at its full size, a file's thumbnail, a
// clipboard entry's stored image. Window and file images are kept, and all of them are dropped
// once more than cacheLimit are kept; the least recently used go first while their pixels pass
// costLimit. Main thread only; the generator and the thumbnailer outlive it.
class PreviewService {
public:
    static constexpr int cacheLimit = 50;
    // Bytes of kept pixels: room for cacheLimit file previews (1 MB each at 512 x 512), or eight
    // full-size windows of a 1920 x 1080 screen, without letting a few 4K windows take hundreds.
    static constexpr std::int64_t costLimit = 64 << 20;
    static constexpr SizeF windowPreviewSize {512, 512};
    static constexpr SizeF filePreviewSize {256, 256};
    static constexpr double filePreviewScale = 2.0;

    // The window with this number, as the application-windows row lists it.
    using WindowInfoProvider = std::function<std::optional<WindowInfo>(std::uint32_t windowNumber)>;
    // The image data of the clipboard entry with this id; nothing for no entry or one without an
    // image. The caller reads it from its clipboard store, which lives above this layer.
    using ClipboardImageLookup = std::function<std::optional<QByteArray>(const QUuid& id)>;

    PreviewService(ThumbnailGenerator& thumbnails, FileThumbnailer& fileThumbnailer, Executor& executor);

    QCoro::Task<std::optional<PreviewImage>> image(PreviewSource source, ClipboardImageLookup clipboardLookup);
    // The bytes of pixels kept.
    std::int64_t cachedCost() const { return totalCost; }

    // Absent until the application installs one; window previews give nothing without it.
    WindowInfoProvider windowInfoProvider;

private:
    QCoro::Task<std::optional<PreviewImage>> windowPreview(std::uint32_t windowNumber);
    QCoro::Task<std::optional<PreviewImage>> filePreview(QUrl url);
    std::optional<PreviewImage> kept(const QString& key);
    void store(const QString& key, const PreviewImage& image);

    ThumbnailGenerator& thumbnails;
    FileThumbnailer& fileThumbnailer;
    Executor& executor;
    // By "window-<number>" and "file-<path>".
    std::map<QString, PreviewImage> cache;
    // The keys of cache, least recently used first.
    std::deque<QString> recency;
    std::int64_t totalCost = 0;
};

} // namespace lumenfly
