#include "platform/x11/X11Capture.h"

#include "platform/x11/XcbPointer.h"
#include "runtime/FittedImage.h"

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace lumenfly {

namespace {

using Failure = X11Capture::Failure;

// A fallback read holds about this much of a large window at a time besides the image itself.
constexpr std::size_t bandBytes = 1 << 20;
// Deeper than any window manager nests its frames; a bound against a server that lies.
constexpr int maximumAncestors = 64;

template <typename Release>
class Finally {
public:
    explicit Finally(Release release) : release(std::move(release)) {}
    ~Finally() { release(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    Release release;
};

// Where the window's pixels lie: a rectangle of its top-level window's pixmap, which has that
// window's depth and visual.
struct Source {
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    xcb_rectangle_t area {};
    std::uint8_t depth = 0;
    xcb_visualid_t visual = 0;
};

struct PixelLayout {
    QImage::Format format = QImage::Format_Invalid;
    // The server's words are in the other byte order than ours.
    bool isSwapped = false;
};

const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id)
                    return visuals.data;
            }
        }
    }
    return nullptr;
}

std::optional<PixelLayout> pixelLayout(const xcb_setup_t* setup, std::uint8_t depth, xcb_visualid_t visualID)
{
    const xcb_visualtype_t* visual = findVisual(setup, visualID);
    if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
        || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        return std::nullopt;
    if (depth != 24 && depth != 32)
        return std::nullopt;
    bool isWordPerPixel = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            isWordPerPixel = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    }
    if (!isWordPerPixel)
        return std::nullopt;
    // By Render's convention the alpha of a 32-bit visual is premultiplied into the colours.
    return PixelLayout {depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
        (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != (std::endian::native == std::endian::little)};
}

// Rows of whole 32-bit pixels, as many as `bytes` holds, from the server into the image.
void copyRows(const std::uint8_t* data, std::size_t bytes, int firstRow, QImage& image, const PixelLayout& layout)
{
    const std::size_t rowBytes = std::size_t(image.width()) * 4;
    const int rows = std::min(int(bytes / rowBytes), image.height() - firstRow);
    // The unused byte of a 24-bit visual's word is whatever the server left there.
    const std::uint32_t opaque = layout.format == QImage::Format_RGB32 ? 0xff000000u : 0;
    for (int row = 0; row < rows; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(firstRow + row));
        std::memcpy(line, data + std::size_t(row) * rowBytes, rowBytes);
        for (int column = 0; column < image.width(); ++column)
            line[column] = (layout.isSwapped ? std::byteswap(line[column]) : line[column]) | opaque;
    }
}

// Finds the window's top-level ancestor (its frame, when a window manager reparented it) and
// where the window lies in that ancestor's pixmap, which includes the ancestor's border.
std::expected<Source, Failure> locate(xcb_connection_t* connection, xcb_window_t window, const xcb_query_tree_reply_t& tree,
    const xcb_get_geometry_reply_t& geometry, const xcb_get_window_attributes_reply_t& attributes)
{
    if (tree.parent == XCB_WINDOW_NONE)
        return std::unexpected(Failure::unsupported);
    Source source {window, {std::int16_t(geometry.border_width), std::int16_t(geometry.border_width), geometry.width, geometry.height},
        geometry.depth, attributes.visual};
    if (tree.parent == tree.root)
        return source;

    xcb_window_t topLevel = tree.parent;
    for (int step = 0;; ++step) {
        const XcbPointer<xcb_query_tree_reply_t> ancestor(xcb_query_tree_reply(connection, xcb_query_tree(connection, topLevel), nullptr));
        if (!ancestor || step == maximumAncestors)
            return std::unexpected(Failure::windowGone);
        if (ancestor->parent == ancestor->root)
            break;
        topLevel = ancestor->parent;
    }
    const auto offsetCookie = xcb_translate_coordinates(connection, window, topLevel, 0, 0);
    const auto topGeometryCookie = xcb_get_geometry(connection, topLevel);
    const auto topAttributesCookie = xcb_get_window_attributes(connection, topLevel);
    const XcbPointer<xcb_translate_coordinates_reply_t> offset(xcb_translate_coordinates_reply(connection, offsetCookie, nullptr));
    const XcbPointer<xcb_get_geometry_reply_t> topGeometry(xcb_get_geometry_reply(connection, topGeometryCookie, nullptr));
    const XcbPointer<xcb_get_window_attributes_reply_t> topAttributes(
        xcb_get_window_attributes_reply(connection, topAttributesCookie, nullptr));
    if (!offset || !topGeometry || !topAttributes)
        return std::unexpected(Failure::windowGone);

    // Only the part inside the frame's pixmap can be read; normally that is all of it.
    const int border = topGeometry->border_width;
    const int left = std::max(offset->dst_x + border, 0);
    const int top = std::max(offset->dst_y + border, 0);
    const int right = std::min(offset->dst_x + border + int(geometry.width), int(topGeometry->width) + 2 * border);
    const int bottom = std::min(offset->dst_y + border + int(geometry.height), int(topGeometry->height) + 2 * border);
    if (right <= left || bottom <= top)
        return std::unexpected(Failure::notViewable);
    source.topLevel = topLevel;
    source.area = {std::int16_t(left), std::int16_t(top), std::uint16_t(right - left), std::uint16_t(bottom - top)};
    source.depth = topGeometry->depth;
    source.visual = topAttributes->visual;
    return source;
}

std::expected<QImage, Failure> readInBands(xcb_connection_t* connection, xcb_pixmap_t pixmap, const Source& source,
    const PixelLayout& layout)
{
    QImage image(source.area.width, source.area.height, layout.format);
    if (image.isNull())
        return std::unexpected(Failure::tooLarge);
    const std::size_t rowBytes = std::size_t(source.area.width) * 4;
    const int rowsPerBand = int(std::max<std::size_t>(1, bandBytes / rowBytes));
    for (int firstRow = 0; firstRow < image.height(); firstRow += rowsPerBand) {
        const int rows = std::min(rowsPerBand, image.height() - firstRow);
        const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, source.area.x,
            std::int16_t(source.area.y + firstRow), source.area.width, std::uint16_t(rows), ~0u);
        const XcbPointer<xcb_get_image_reply_t> band(xcb_get_image_reply(connection, cookie, nullptr));
        if (!band)
            return std::unexpected(Failure::windowGone);
        const int length = xcb_get_image_data_length(band.get());
        if (band->depth != source.depth || length < 0 || std::size_t(length) < rowBytes * std::size_t(rows))
            return std::unexpected(Failure::unsupportedFormat);
        copyRows(xcb_get_image_data(band.get()), std::size_t(length), firstRow, image, layout);
    }
    return image;
}

// A segment for a window as large as a 4K screen stays attached for the next capture; a larger one
// goes with its image.
constexpr std::size_t keptSegmentBytes = 40 << 20;

} // namespace

// Memory the server writes images into. Marked for removal as soon as the server has attached it,
// so it goes away with both of us even if we crash.
class SharedMemorySegment {
public:
    // Nothing when there is none to be had; `isRefused` when the server could not attach it, as a
    // server on another machine cannot.
    static std::unique_ptr<SharedMemorySegment> attach(xcb_connection_t* connection, std::size_t size, bool& isRefused)
    {
        isRefused = false;
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return nullptr;
        void* const address = shmat(id, nullptr, SHM_RDONLY);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        const xcb_shm_seg_t segment = xcb_generate_id(connection);
        const XcbPointer<xcb_generic_error_t> error(
            xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, std::uint32_t(id), 0)));
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            shmdt(address);
            isRefused = true;
            return nullptr;
        }
        return std::unique_ptr<SharedMemorySegment>(new SharedMemorySegment(connection, segment, address, size));
    }

    ~SharedMemorySegment()
    {
        xcb_shm_detach(connection, segment);
        xcb_flush(connection);
        shmdt(address);
    }
    SharedMemorySegment(const SharedMemorySegment&) = delete;
    SharedMemorySegment& operator=(const SharedMemorySegment&) = delete;

    xcb_shm_seg_t id() const { return segment; }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(address); }
    std::size_t size() const { return bytes; }

private:
    SharedMemorySegment(xcb_connection_t* connection, xcb_shm_seg_t segment, void* address, std::size_t bytes)
        : connection(connection), segment(segment), address(address), bytes(bytes)
    {
    }

    xcb_connection_t* connection;
    xcb_shm_seg_t segment;
    void* address;
    std::size_t bytes;
};

namespace {

// Nothing when no segment could be shared with the server; the caller reads in bands then.
std::optional<std::expected<QImage, Failure>> readShared(xcb_connection_t* connection, xcb_pixmap_t pixmap, const Source& source,
    const PixelLayout& layout, std::unique_ptr<SharedMemorySegment>& segment, std::atomic<bool>& isSharedMemoryUsable)
{
    const std::size_t size = std::size_t(source.area.width) * source.area.height * 4;
    if (!segment || segment->size() < size) {
        segment.reset();
        bool isRefused = false;
        segment = SharedMemorySegment::attach(connection, size, isRefused);
        if (isRefused)
            isSharedMemoryUsable = false;
        if (!segment)
            return std::nullopt;
    }
    const Finally dropLarge([&] {
        if (segment->size() > keptSegmentBytes)
            segment.reset();
    });

    const auto cookie = xcb_shm_get_image(connection, pixmap, source.area.x, source.area.y, source.area.width, source.area.height, ~0u,
        XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0);
    const XcbPointer<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection, cookie, nullptr));
    if (!reply)
        return std::unexpected(Failure::windowGone);
    if (reply->depth != source.depth || reply->size < size)
        return std::unexpected(Failure::unsupportedFormat);
    QImage image(source.area.width, source.area.height, layout.format);
    if (image.isNull())
        return std::unexpected(Failure::tooLarge);
    copyRows(segment->data(), size, 0, image, layout);
    return image;
}

// Where Render can scale the top-level window's visual: the picture format of that visual.
std::optional<xcb_render_pictformat_t> formatOf(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& formats, xcb_visualid_t visual)
{
    const auto found = std::ranges::find(formats, visual, &std::pair<std::uint32_t, std::uint32_t>::first);
    if (found == formats.end())
        return std::nullopt;
    return found->second;
}

xcb_render_fixed_t fixed(int numerator, int denominator)
{
    return xcb_render_fixed_t((std::int64_t(numerator) << 16) / denominator);
}

// The source's area scaled down to `target` in a pixmap of the server's, which the caller frees.
// Halving with a bilinear filter averages each two-by-two block exactly, so the area is halved
// while it is at least twice the target and then scaled the rest of the way in one step: every
// pixel of the window counts, as in a smooth scale, and the server reads each about once.
xcb_pixmap_t scaledOnServer(xcb_connection_t* connection, xcb_drawable_t root, xcb_pixmap_t pixmap, const Source& source,
    xcb_render_pictformat_t format, QSize target)
{
    static constexpr std::string_view bilinear = "bilinear";
    xcb_pixmap_t current = pixmap;
    int x = source.area.x;
    int y = source.area.y;
    int width = source.area.width;
    int height = source.area.height;
    while (width != target.width() || height != target.height()) {
        // A halving is by exactly two, leaving out an odd last column or row: by a little more, its
        // samples would drift off the blocks they should average.
        const bool halvesWidth = width >= 2 * target.width();
        const bool halvesHeight = height >= 2 * target.height();
        const int nextWidth = halvesWidth ? width / 2 : target.width();
        const int nextHeight = halvesHeight ? height / 2 : target.height();
        const xcb_render_picture_t from = xcb_generate_id(connection);
        xcb_render_create_picture(connection, from, current, format, 0, nullptr);
        // Maps each pixel of the smaller picture to where it lies in the larger one.
        const xcb_render_transform_t scale {halvesWidth ? fixed(2, 1) : fixed(width, nextWidth), 0, fixed(x, 1), 0,
            halvesHeight ? fixed(2, 1) : fixed(height, nextHeight), fixed(y, 1), 0, 0, fixed(1, 1)};
        xcb_render_set_picture_transform(connection, from, scale);
        xcb_render_set_picture_filter(connection, from, std::uint16_t(bilinear.size()), bilinear.data(), 0, nullptr);

        const xcb_pixmap_t next = xcb_generate_id(connection);
        xcb_create_pixmap(connection, source.depth, next, root, std::uint16_t(nextWidth), std::uint16_t(nextHeight));
        const xcb_render_picture_t to = xcb_generate_id(connection);
        xcb_render_create_picture(connection, to, next, format, 0, nullptr);
        xcb_render_composite(connection, XCB_RENDER_PICT_OP_SRC, from, XCB_RENDER_PICTURE_NONE, to, 0, 0, 0, 0, 0, 0,
            std::uint16_t(nextWidth), std::uint16_t(nextHeight));
        xcb_render_free_picture(connection, from);
        xcb_render_free_picture(connection, to);
        if (current != pixmap)
            xcb_free_pixmap(connection, current);
        current = next;
        x = 0;
        y = 0;
        width = nextWidth;
        height = nextHeight;
    }
    return current;
}

} // namespace

X11Capture::X11Capture(const XConnection& connection, SharedMemory sharedMemory) : connection(connection)
{
    xcb_connection_t* handle = connection.handle();
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(handle, &xcb_composite_id);
    if (composite && composite->present) {
        // NameWindowPixmap came with 0.2.
        const XcbPointer<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(handle, xcb_composite_query_version(handle, 0, 4), nullptr));
        hasComposite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (hasComposite) {
        // Automatic: the server still draws the screen itself, it just keeps each top-level window's
        // pixels. A compositing manager's manual redirection (BadAccess) keeps them just as well.
        const XcbPointer<xcb_generic_error_t> ignored(xcb_request_check(handle,
            xcb_composite_redirect_subwindows_checked(handle, connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(handle, &xcb_shm_id);
    if (sharedMemory == SharedMemory::whenPresent && shm && shm->present) {
        const XcbPointer<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(handle, xcb_shm_query_version(handle), nullptr));
        isSharedMemoryUsable = bool(version);
    }
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(handle, &xcb_render_id);
    if (hasComposite && render && render->present) {
        const auto versionCookie = xcb_render_query_version(handle, 0, 11);
        const auto formatsCookie = xcb_render_query_pict_formats(handle);
        const XcbPointer<xcb_render_query_version_reply_t> version(xcb_render_query_version_reply(handle, versionCookie, nullptr));
        const XcbPointer<xcb_render_query_pict_formats_reply_t> formats(xcb_render_query_pict_formats_reply(handle, formatsCookie, nullptr));
        // Transforms and filters came with 0.6.
        if (version && (version->major_version > 0 || version->minor_version >= 6) && formats) {
            for (auto screens = xcb_render_query_pict_formats_screens_iterator(formats.get()); screens.rem > 0;
                 xcb_render_pictscreen_next(&screens)) {
                for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem > 0; xcb_render_pictdepth_next(&depths)) {
                    for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem > 0;
                         xcb_render_pictvisual_next(&visuals))
                        pictureFormats.emplace_back(visuals.data->visual, visuals.data->format);
                }
            }
        }
    }
}

X11Capture::~X11Capture() = default;

std::expected<QImage, X11Capture::Failure> X11Capture::captureWindow(xcb_window_t window) const
{
    return capture(window, std::nullopt);
}

std::expected<QImage, X11Capture::Failure> X11Capture::captureWindow(xcb_window_t window, QSize bound) const
{
    return capture(window, bound);
}

std::expected<QImage, X11Capture::Failure> X11Capture::capture(xcb_window_t window, std::optional<QSize> bound) const
{
    if (!hasComposite)
        return std::unexpected(Failure::unsupported);
    xcb_connection_t* handle = connection.handle();
    const auto attributesCookie = xcb_get_window_attributes(handle, window);
    const auto geometryCookie = xcb_get_geometry(handle, window);
    const auto treeCookie = xcb_query_tree(handle, window);
    const XcbPointer<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(handle, attributesCookie, nullptr));
    const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle, geometryCookie, nullptr));
    const XcbPointer<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(handle, treeCookie, nullptr));
    if (!attributes || !geometry || !tree)
        return std::unexpected(Failure::windowGone);
    if (geometry->width > maximumSide || geometry->height > maximumSide
        || std::int64_t(geometry->width) * geometry->height > maximumPixels)
        return std::unexpected(Failure::tooLarge);
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || geometry->width == 0 || geometry->height == 0)
        return std::unexpected(Failure::notViewable);

    const auto source = locate(handle, window, *tree, *geometry, *attributes);
    if (!source)
        return std::unexpected(source.error());
    const auto layout = pixelLayout(xcb_get_setup(handle), source->depth, source->visual);
    if (!layout)
        return std::unexpected(Failure::unsupportedFormat);

    // Names the pixels the top-level window has now; a later resize or map gives it new ones.
    const xcb_pixmap_t pixmap = xcb_generate_id(handle);
    const XcbPointer<xcb_generic_error_t> nameError(
        xcb_request_check(handle, xcb_composite_name_window_pixmap_checked(handle, source->topLevel, pixmap)));
    if (nameError)
        return std::unexpected(Failure::windowGone);
    const Finally freePixmap([&] {
        xcb_free_pixmap(handle, pixmap);
        xcb_flush(handle);
    });

    const auto read = [&](const Source& from, xcb_pixmap_t pixels) -> std::expected<QImage, Failure> {
        if (isSharedMemoryUsable) {
            const std::lock_guard lock(segmentMutex);
            auto shared = readShared(handle, pixels, from, *layout, segment, isSharedMemoryUsable);
            if (shared)
                return std::move(*shared);
        }
        return readInBands(handle, pixels, from, *layout);
    };
    const QSize area(source->area.width, source->area.height);
    const QSize fitted = bound && !bound->isEmpty() ? area.scaled(*bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) : area;
    const auto format = formatOf(pictureFormats, source->visual);
    if (fitted.width() >= area.width() || fitted.height() >= area.height() || !format) {
        auto image = read(*source, pixmap);
        if (image && bound)
            return fittedImage(std::move(*image), *bound);
        return image;
    }

    const xcb_pixmap_t scaled = scaledOnServer(handle, connection.root(), pixmap, *source, *format, fitted);
    const Finally freeScaled([&] { xcb_free_pixmap(handle, scaled); });
    const Source small {source->topLevel, {0, 0, std::uint16_t(fitted.width()), std::uint16_t(fitted.height())}, source->depth,
        source->visual};
    auto image = read(small, scaled);
    // As fittedImage does: its size in points stays the window's.
    if (image)
        image->setDevicePixelRatio(double(fitted.width()) / area.width());
    return image;
}

} // namespace lumenfly
