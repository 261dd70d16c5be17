#include "platform/BoundedImage.h"

#include <QImageReader>

namespace lumenfly {

namespace {

QSize fitted(QSize size, QSize bound)
{
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size;
    return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

std::expected<QImage, BoundedImage::Failure> BoundedImage::read(const QString& path, QSize bound)
{
    bound = bound.expandedTo(QSize(1, 1));
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Only the header is read here.
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.isEmpty())
        return std::unexpected(Failure::notAnImage);
    if (std::int64_t(claimed.width()) * claimed.height() > maximumPixels)
        return std::unexpected(Failure::tooLarge);

    const QSize target = fitted(claimed, bound);
    if (target != claimed)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(Failure::unreadable);
    // A rotation from the picture's orientation tag comes after the scaling.
    if (const QSize size = fitted(image.size(), bound); size != image.size())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace lumenfly
