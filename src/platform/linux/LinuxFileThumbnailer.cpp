#include "platform/linux/LinuxFileThumbnailer.h"

#include "platform/BoundedImage.h"
#include "runtime/SanitizerHandOver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>
#include <QRunnable>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace lumenfly {

namespace {

// Released at the end of every decode and taken over once the pool has been waited for.
char workEnded;

// The cache's two folders we read; the large one serves every size above the normal one's.
constexpr int normalThumbnailSize = 128;

// A thumbnail made before the file last changed shows what the file was, not what it is; one
// that names another file is not this file's.
std::optional<QImage> cachedThumbnail(const QString& path, const QByteArray& uri, const QFileInfo& file, QSize bound)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // The image's own text, not the reader's: the reader cuts keys at their first colon.
    auto image = BoundedImage::read(path, bound);
    if (!image)
        return std::nullopt;
    const QString modified = QString::number(file.lastModified().toSecsSinceEpoch());
    if (image->text(QStringLiteral("Thumb::MTime")).trimmed() != modified)
        return std::nullopt;
    if (QUrl::fromEncoded(image->text(QStringLiteral("Thumb::URI")).trimmed().toUtf8()) != QUrl::fromEncoded(uri))
        return std::nullopt;
    return std::move(*image);
}

// The picture made for the size asked for, else a large one scaled down; a normal one for a large
// request only for a file we cannot draw ourselves, as it is still better than the type's icon.
std::optional<QImage> cachedThumbnail(const QString& thumbnailsFolder, const QFileInfo& file, QSize bound, bool isDrawable)
{
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    const QString normal = QStringLiteral("normal/") + name;
    const QString large = QStringLiteral("large/") + name;
    std::vector<QString> order {normal, large};
    if (std::max(bound.width(), bound.height()) > normalThumbnailSize) {
        order = {large};
        if (!isDrawable)
            order.push_back(normal);
    }
    const QDir folder(thumbnailsFolder);
    for (const QString& path : order)
        if (auto image = cachedThumbnail(folder.filePath(path), uri, file, bound))
            return image;
    return std::nullopt;
}

QString noIconFor(const QString& fileName)
{
    return QStringLiteral("No thumbnail or icon for \"%1\".").arg(fileName);
}

struct IconRequest {
    QString iconName;
    QString genericIconName;
    QSize bound;
    double scale = 1;
    QString fileName;
    FileThumbnailer::Completion completion;
};

// Icons waiting for the main thread. They pass through this lock rather than inside the posted
// call, so the hand-over between threads is one the sanitizer can see.
struct IconQueue {
    std::mutex mutex;
    std::deque<IconRequest> requests;
};

IconQueue& iconQueue()
{
    static IconQueue queue;
    return queue;
}

void drawIcon(const IconRequest& request)
{
    const QIcon icon = QIcon::fromTheme(request.iconName, QIcon::fromTheme(request.genericIconName));
    if (icon.isNull()) {
        request.completion(std::unexpected(noIconFor(request.fileName)));
        return;
    }
    const QSize points(std::max(1, int(request.bound.width() / request.scale)), std::max(1, int(request.bound.height() / request.scale)));
    request.completion(icon.pixmap(points, request.scale).toImage());
}

void drawWaitingIcons()
{
    std::deque<IconRequest> waiting;
    {
        std::lock_guard lock(iconQueue().mutex);
        waiting.swap(iconQueue().requests);
    }
    for (const auto& request : waiting)
        drawIcon(request);
}

void answerWithIcon(const QMimeType& type, QSize bound, double scale, const QString& fileName,
    const FileThumbnailer::Completion& completion)
{
    // Pixmaps and the icon theme belong to the main thread.
    auto* application = QCoreApplication::instance();
    if (!application) {
        completion(std::unexpected(noIconFor(fileName)));
        return;
    }
    {
        std::lock_guard lock(iconQueue().mutex);
        iconQueue().requests.push_back({type.iconName(), type.genericIconName(), bound, scale, fileName, completion});
    }
    QMetaObject::invokeMethod(application, [] { drawWaitingIcons(); }, Qt::QueuedConnection);
}

// Sizes beyond any screen are someone's mistake; they must not reach the decoder.
int pixels(double length)
{
    constexpr double largest = 16384;
    return int(std::lround(std::clamp(length, 1.0, largest)));
}

void makeThumbnail(const QString& thumbnailsFolder, const QUrl& url, QSize bound, double scale,
    const FileThumbnailer::Completion& completion)
{
    if (!url.isLocalFile()) {
        completion(std::unexpected(QStringLiteral("\"%1\" is not a local file.").arg(url.toString())));
        return;
    }
    const QFileInfo file(url.toLocalFile());
    if (!file.exists()) {
        completion(std::unexpected(QStringLiteral("The file \"%1\" does not exist.").arg(file.fileName())));
        return;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    const bool isImage = file.isFile() && type.name().startsWith(QStringLiteral("image/"));
    if (auto cached = cachedThumbnail(thumbnailsFolder, file, bound, isImage)) {
        completion(std::move(*cached));
        return;
    }
    if (isImage) {
        auto image = BoundedImage::read(file.absoluteFilePath(), bound);
        if (image) {
            completion(std::move(*image));
            return;
        }
        if (image.error() == BoundedImage::Failure::tooLarge) {
            completion(std::unexpected(QStringLiteral("The image \"%1\" is too large to preview.").arg(file.fileName())));
            return;
        }
    }
    answerWithIcon(type, bound, scale, file.fileName(), completion);
}

class ThumbnailWork final : public QRunnable {
public:
    ThumbnailWork(QString thumbnailsFolder, QUrl file, QSize bound, double scale, FileThumbnailer::Completion completion)
        : thumbnailsFolder(std::move(thumbnailsFolder))
        , file(std::move(file))
        , bound(bound)
        , scale(scale)
        , completion(std::move(completion))
    {
    }

    void run() override
    {
        takeOver(this);
        makeThumbnail(thumbnailsFolder, file, bound, scale, completion);
        handOver(&workEnded);
    }

private:
    QString thumbnailsFolder;
    QUrl file;
    QSize bound;
    double scale;
    FileThumbnailer::Completion completion;
};

} // namespace

LinuxFileThumbnailer::LinuxFileThumbnailer(QString thumbnailsFolder) : thumbnailsFolder(std::move(thumbnailsFolder))
{
    // Each decode may hold up to BoundedImage::maximumPixels; a burst of requests must not hold many.
    pool.setMaxThreadCount(2);
}

LinuxFileThumbnailer::~LinuxFileThumbnailer()
{
    pool.waitForDone();
    takeOver(&workEnded);
}

void LinuxFileThumbnailer::thumbnail(const QUrl& file, SizeF size, double scale, Completion completion)
{
    if (!(scale > 0))
        scale = 1;
    const QSize bound(pixels(size.width * scale), pixels(size.height * scale));
    auto* work = new ThumbnailWork(thumbnailsFolder, file, bound, scale, std::move(completion));
    handOver(work);
    pool.start(work);
}

} // namespace lumenfly
