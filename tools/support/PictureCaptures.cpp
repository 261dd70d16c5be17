/*
 * Answers captures with the drawn picture for pictured windows and passes the others to the
 * wrapped target, so one window list can mix both sources.
 */
#include "PictureCaptures.h"

namespace lumenfly::tools {

std::optional<std::vector<QImage>> PictureCaptures::hardwareCaptureWindowList(std::int32_t connection,
    const std::vector<std::uint32_t>& windows, std::uint32_t options)
{
    // A window the target gives nothing for is skipped, so the result may hold fewer images than
    // there were windows.
    std::vector<QImage> images;
    for (const auto window : windows) {
        if (isPictured(window))
            images.push_back(picture);
        else if (const auto own = target.hardwareCaptureWindowList(connection, {window}, options))
            images.insert(images.end(), own->begin(), own->end());
    }
    return images;
}

std::optional<QImage> PictureCaptures::createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
    std::uint32_t window, std::uint32_t imageOption)
{
    if (isPictured(window))
        return picture;
    return target.createWindowListImage(screenBounds, listOption, window, imageOption);
}

} // namespace lumenfly::tools
