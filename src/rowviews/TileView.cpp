/*
 * Shows one row item as a widget: its TileImage draws, while background tasks bring the file
 * thumbnail, window captures and theme icon. setView() compares the new view with the shown one
 * and restarts only the tasks that the change calls for, then resizes and repaints. Loaded
 * pictures come back through showThumbnail() and showIcon(), which store them in the image and ask
 * for a repaint. The tasks call back into the widget, so each tests its token after waiting and
 * before it touches the tile.
 */
#include "rowviews/TileView.h"

#include "platform/FileThumbnailer.h"
#include "providers/files/ThemeIconReader.h"
#include "rowviews/ViewMetrics.h"
#include "runtime/Awaitables.h"
#include "runtime/CompletionAwaiter.h"
#include "services/CaptureLimiter.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <expected>

namespace lumenfly {

namespace {

constexpr int selectionMilliseconds = 180;

// The callbacks reach the tile, so they are called only while the task is not cancelled.
QCoro::Task<> captureWindow(TileLoaders loaders, WindowInfo window, QSize box, CancellationToken token,
    std::function<qreal()> pixelRatio, std::function<bool()> isScrolledAway, std::function<void(QImage)> store)
{
    // The first round captures even a tile out of view; hasCaptured lets later rounds skip it. The
    // token is tested at the top of each round, so a tile gone during the pause is not asked where
    // it is.
    for (bool hasCaptured = false; !token.isCancelled(); hasCaptured = true) {
        // Only what reaches the screen is captured again: a tile scrolled away keeps its picture
        // until it comes back, however many windows the row holds.
        if (hasCaptured && isScrolledAway()) {
            auto pause = sleepFor(*loaders.executor, Seconds(TileView::captureInterval), token);
            co_await pause;
            continue;
        }
        // The capture may outlast the tile and the limiter both: the slot goes back only to a
        // limiter that still stands.
        const CaptureLimiter::Release release = loaders.limiter->releaser();
        auto slot = loaders.limiter->acquire();
        const bool isHeld = co_await slot;
        if (!isHeld)
            co_return;
        if (token.isCancelled()) {
            // Cancelled while waiting in line: the slot was granted, so it still has to go back.
            release();
            co_return;
        }
        // The tile's own pixels: anything larger would be scaled down again to be drawn.
        const qreal ratio = pixelRatio();
        // The ratio is asked anew each round, so a change of screen is followed: a box of 160 by
        // 100 at ratio 1.5 asks for 240 by 150.
        const SizeF pixels {box.width() * ratio, box.height() * ratio};
        auto pending = loaders.fullSizeFrame(window, pixels);
        std::optional<QImage> frame = co_await std::move(pending);
        // Before the cancel test, so the slot goes back on either path.
        release();
        if (token.isCancelled())
            co_return;
        if (frame && !frame->isNull())
            store(std::move(*frame));
        // The window module's preview is what the window showed when it was listed: good for the
        // first picture, never for the next.
        if (window.capturedWindow) {
            window.capturedWindow->cachedPreview.reset();
            window.capturedWindow->previewTimestamp.reset();
        }
        auto pause = sleepFor(*loaders.executor, Seconds(TileView::captureInterval), token);
        co_await pause;
    }
}

// Makes the callback-style thumbnailer awaitable through CompletionAwaiter, whose deliver function
// carries the answer back to the waiting coroutine. Cancelled, failed or empty, the tile keeps
// what it shows.
QCoro::Task<> loadFileThumbnail(TileLoaders loaders, QUrl file, QSize box, CancellationToken token,
    std::function<void(QImage)> store)
{
    using Answer = std::expected<QImage, QString>;
    FileThumbnailer* thumbnailer = loaders.fileThumbnailer;
    const SizeF size {double(box.width()), double(box.height())};
    CompletionAwaiter<Answer> request(*loaders.executor, [thumbnailer, file, size](CompletionAwaiter<Answer>::Deliver deliver) {
        thumbnailer->thumbnail(file, size, 2.0, std::move(deliver));
    });
    Answer answer = co_await request;
    if (token.isCancelled() || !answer || answer->isNull())
        co_return;
    store(std::move(*answer));
}

QCoro::Task<> loadThemeIcon(ThemeIconReader* icons, QString name, CancellationToken token, std::function<void(QImage)> store)
{
    auto pending = icons->load(name, token);
    std::optional<QImage> icon = co_await std::move(pending);
    if (token.isCancelled() || !icon)
        co_return;
    store(std::move(*icon));
}

} // namespace

// Rounded up to whole pixels: a box of 161 by 90 at 1.25 gives 202 by 113.
QSize TileView::windowPicture(TileSize tileSize, Preferences::PanelSize panelSize, qreal devicePixelRatio)
{
    const qreal scale = ViewMetrics::tileScale(tileSize, ViewMetrics::panelTileScale(panelSize));
    const QSize box = RowItemView::imageBox(RowItemView::Style::window, scale);
    return QSize(int(std::ceil(box.width() * devicePixelRatio)), int(std::ceil(box.height() * devicePixelRatio)));
}

// The view goes into the image before the size is fixed and the tasks start, as both read it from
// there. A tile made selected begins at amount 1 without animating.
TileView::TileView(RowItemView view, TileLoaders loaders, Localization localization, QWidget* parent)
    : QWidget(parent), image(std::move(localization), loaders.pictures), loaders(std::move(loaders))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(TileImage::overhang, TileImage::overhang, TileImage::overhang, TileImage::overhang);
    image.setPalette(palette());
    amount = view.isSelected ? 1 : 0;
    withKnownIcon(view);
    image.setView(std::move(view));
    selectionAnimation = new QVariantAnimation(this);
    selectionAnimation->setDuration(selectionMilliseconds);
    selectionAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(selectionAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        amount = value.toReal();
        selectionMoved();
    });
    setFixedSize(sizeHint());
    startTasks();
    loadIcon();
}

TileView::~TileView() = default;

void TileView::setView(RowItemView view, bool isAnimated)
{
    // The comparisons come before image.setView(): `shown` refers to the image's own view and
    // would then describe the new one.
    const bool isOtherItem = view.item.id != image.view().item.id;
    withKnownIcon(view);
    const RowItem& shown = image.view().item;
    // An icon picture that appears or disappears counts as another icon, so a refresh that comes
    // without its picture has it loaded again.
    const bool isOtherIcon = view.item.themeIconName != shown.themeIconName || view.item.iconImage.has_value() != shown.iconImage.has_value();
    const bool isSelected = view.isSelected;
    const bool wasSelected = image.view().isSelected;
    // The old item's picture must not stand in the new one's tile while its own loads.
    if (isOtherItem)
        image.setThumbnail(std::nullopt);
    if (!image.setView(std::move(view)) && !isOtherItem)
        return;
    if (isOtherItem || isOtherIcon)
        loadIcon();
    if (isSelected != wasSelected)
        moveSelection(isSelected, isAnimated);
    setFixedSize(sizeHint());
    update();
    if (isOtherItem)
        startTasks();
}

namespace {

// Rounded up so that no fraction is cut off: a tile of 150.2 by 96 becomes 171 by 116 with 10
// added on each side.
QSize widgetSizeOf(QSizeF tile)
{
    return QSize(int(std::ceil(tile.width())), int(std::ceil(tile.height()))) + QSize(2 * TileImage::overhang, 2 * TileImage::overhang);
}

} // namespace

QSize TileView::widgetSize(const RowItemView& view)
{
    return widgetSizeOf(RowItemLayout::of(view).size);
}

QSize TileView::sizeHint() const
{
    return widgetSizeOf(image.tileSize());
}

void TileView::paintEvent(QPaintEvent*)
{
    // Read at each paint, since the widget can move to a screen of another ratio.
    image.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(this);
    image.paint(painter, QPointF(TileImage::overhang, TileImage::overhang), amount);
}

void TileView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && image.setPalette(palette()))
        update();
    QWidget::changeEvent(event);
}

// Animated only where someone sees it; a hidden tile takes the new look at once.
void TileView::moveSelection(bool isSelected, bool isAnimated)
{
    const qreal target = isSelected ? 1 : 0;
    selectionAnimation->stop();
    if (!isAnimated || !isVisible()) {
        amount = target;
        selectionMoved();
        return;
    }
    // From the present amount, so a selection reversed halfway turns back from, say, 0.4 without a
    // jump.
    selectionAnimation->setStartValue(amount);
    selectionAnimation->setEndValue(target);
    selectionAnimation->start();
}

void TileView::selectionMoved()
{
    update();
}

void TileView::showThumbnail(QImage thumbnail)
{
    // Needed before setThumbnail(), which shrinks to the ratio in force: at a stale 1 on a screen
    // of 2, half the pixels each way would be lost.
    image.setDevicePixelRatio(devicePixelRatioF());
    image.setThumbnail(std::move(thumbnail));
    update();
}

void TileView::withKnownIcon(RowItemView& view) const
{
    // An icon read before shows from the start, with no placeholder before it.
    RowItem& item = view.item;
    if (item.iconImage || !item.themeIconName || !loaders.themeIcons)
        return;
    if (auto known = loaders.themeIcons->cached(*item.themeIconName))
        item.iconImage = std::move(*known);
}

void TileView::showIcon(QImage icon)
{
    // A copy of the view as it is now, not as it was when loading began, so changes since then are
    // kept.
    RowItemView view = image.view();
    view.item.iconImage = std::move(icon);
    if (image.setView(std::move(view)))
        update();
}

void TileView::loadIcon()
{
    // A tile gone or showing another icon wants the old one no more.
    iconTasks = std::make_unique<TaskGroup>();
    const RowItem& item = image.view().item;
    if (item.iconImage || !item.themeIconName || !loaders.themeIcons)
        return;
    // The name is copied, as `item` refers into a view that setView() can replace while the task
    // waits.
    iconTasks->start([icons = loaders.themeIcons, name = *item.themeIconName, this](CancellationToken token) {
        return loadThemeIcon(icons, name, std::move(token), [this](QImage icon) { showIcon(std::move(icon)); });
    });
}

void TileView::startTasks()
{
    // The old group's tasks end at their next check; the new ones get a token of their own.
    tasks = std::make_unique<TaskGroup>();
    const RowItemView& current = image.view();
    const QSize box = RowItemView::imageBox(current.style, current.scale);
    auto store = [this](QImage thumbnail) { showThumbnail(std::move(thumbnail)); };

    const PreviewSource::File* file = current.item.preview ? current.item.preview->asFile() : nullptr;
    if (current.loadsFileThumbnail && file && file->url.isValid() && loaders.fileThumbnailer && loaders.executor) {
        tasks->start([loaders = loaders, url = file->url, box, store](CancellationToken token) {
            return loadFileThumbnail(loaders, url, box, std::move(token), store);
        });
    }
    if (current.window && loaders.limiter && loaders.fullSizeFrame && loaders.executor) {
        auto pixelRatio = [this] { return devicePixelRatioF(); };
        // Only a tile that is shown but fully clipped counts; for a hidden one this is false.
        auto isScrolledAway = [this] { return isVisible() && visibleRegion().isEmpty(); };
        tasks->start([loaders = loaders, window = *current.window, box, pixelRatio, isScrolledAway, store](CancellationToken token) {
            return captureWindow(loaders, window, box, std::move(token), pixelRatio, isScrolledAway, store);
        });
    }
}

} // namespace lumenfly
