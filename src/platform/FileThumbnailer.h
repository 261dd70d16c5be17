#pragma once

#include "runtime/Geometry.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>

namespace lumenfly {

// Thumbnails of files as the desktop's file manager shows them: the best of the file's own
// picture, a rendering of its content, or its type's icon.
class FileThumbnailer {
public:
    // The image, or the failure's localized description. May run on any thread.
    using Completion = std::function<void(std::expected<QImage, QString> result)>;

    virtual ~FileThumbnailer() = default;

    // `size` is in points; the image is at most `size` × `scale` pixels. Returns at once.
    virtual void thumbnail(const QUrl& file, SizeF size, double scale, Completion completion) = 0;
};

} // namespace lumenfly
