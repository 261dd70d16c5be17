#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <expected>

namespace lumenfly {

// Image files decoded without trusting their headers: an image that claims more pixels than we
// are willing to hold is refused before anything is allocated, and a big one is scaled down while
// it is decoded.
class BoundedImage {
public:
    enum class Failure {
        // No image format we read, or a header that gives no size.
        notAnImage,
        // The header claims more than maximumPixels.
        tooLarge,
        // The header was fine, the pixels were not.
        unreadable,
    };

    // 64 megapixels, 256 MiB at four bytes a pixel: a large camera picture still fits.
    static constexpr std::int64_t maximumPixels = 64LL * 1024 * 1024;

    // The file's image fitted within `bound` pixels, keeping its proportions; never enlarged.
    static std::expected<QImage, Failure> read(const QString& path, QSize bound);
};

} // namespace lumenfly
