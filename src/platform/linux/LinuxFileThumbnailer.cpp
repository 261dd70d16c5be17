#include "platform/linux/LinuxFileThumbnailer.h"

#include "platform/BoundedImage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumenfly {

namespace {

// The cache's two folders we read, by the longest side their pictures have.
constexpr int normalThumbnailSize = 128;

QString cachedThumbnailPath(const QString& thumbnailsFolder, const QFileInfo& file, QSize bound)
{
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    const bool isLarge = std::max(bound.width(), bound.height()) > normalThumbnailSize;
    return QDir(thumbnailsFolder).filePath((isLarge ? QStringLiteral("large/") : QStringLiteral("normal/")) + name);
}

// A thumbnail made before the file last changed shows what the file was, not what it is.
std::optional<QImage> cachedThumbnail(const QString& thumbnailsFolder, const QFileInfo& file, QSize bound)
{
    const QString path = cachedThumbnailPath(thumbnailsFolder, file, bound);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // The image's own text, not the reader's: the reader cuts keys at their first colon.
    auto image = BoundedImage::read(path, bound);
    if (!image)
        return std::nullopt;
    const QString modified = QString::number(file.lastModified().toSecsSinceEpoch());
    if (image->text(QStringLiteral("Thumb::MTime")).trimmed() != modified)
        return std::nullopt;
    return std::move(*image);
}

QString noIconFor(const QString& fileName)
{
    return QStringLiteral("No thumbnail or icon for \"%1\".").arg(fileName);
}

void answerWithIcon(const QMimeType& type, QSize bound, double scale, const QString& fileName,
    const FileThumbnailer::Completion& completion)
{
    const QString iconName = type.iconName();
    const QString genericIconName = type.genericIconName();
    auto draw = [=] {
        const QIcon icon = QIcon::fromTheme(iconName, QIcon::fromTheme(genericIconName));
        if (icon.isNull()) {
            completion(std::unexpected(noIconFor(fileName)));
            return;
        }
        const QSize points(std::max(1, int(bound.width() / scale)), std::max(1, int(bound.height() / scale)));
        completion(icon.pixmap(points, scale).toImage());
    };
    // Pixmaps and the icon theme belong to the main thread.
    auto* application = QCoreApplication::instance();
    if (!application || !QMetaObject::invokeMethod(application, draw, Qt::QueuedConnection))
        completion(std::unexpected(noIconFor(fileName)));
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
    if (auto cached = cachedThumbnail(thumbnailsFolder, file, bound)) {
        completion(std::move(*cached));
        return;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    if (file.isFile() && type.name().startsWith(QStringLiteral("image/"))) {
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

} // namespace

LinuxFileThumbnailer::LinuxFileThumbnailer(QString thumbnailsFolder) : thumbnailsFolder(std::move(thumbnailsFolder))
{
    // Each decode may hold up to BoundedImage::maximumPixels; a burst of requests must not hold many.
    pool.setMaxThreadCount(2);
}

LinuxFileThumbnailer::~LinuxFileThumbnailer()
{
    pool.waitForDone();
}

void LinuxFileThumbnailer::thumbnail(const QUrl& file, SizeF size, double scale, Completion completion)
{
    if (!(scale > 0))
        scale = 1;
    const QSize bound(pixels(size.width * scale), pixels(size.height * scale));
    pool.start([folder = thumbnailsFolder, file, bound, scale, completion = std::move(completion)] {
        makeThumbnail(folder, file, bound, scale, completion);
    });
}

} // namespace lumenfly
