/*
 * Shrinks an image to a pixel bound; null images and empty bounds come back untouched.
 */
#include "runtime/FittedImage.h"

namespace lumenfly {

QImage fittedImage(QImage image, QSize bound)
{
    if (image.isNull() || bound.isEmpty())
        return image;
    if (image.width() <= bound.width() && image.height() <= bound.height())
        return image;
    // 1000x1 within 100x100 scales to 100x0, a null image, hence the minimum of 1.
    const QSize fitted = image.size().scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage scaled = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(image.devicePixelRatio() * scaled.width() / image.width());
    return scaled;
}

} // namespace lumenfly
