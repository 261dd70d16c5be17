/*
 * Keeps the state behind a preview and works out on request what to show. Showing or changing the
 * item starts a coroutine that asks the preview service for a picture, and changes of state call
 * onChange, after which a listener can read content(). That answer is not stored but derived anew
 * from loading, loadedImage and shownItem. reset() does not cancel a superseded load; its old
 * generation number makes load() discard the result.
 */
#include "rowviews/PreviewPopover.h"

#include <QFileInfo>

#include <algorithm>

namespace lumenfly {

namespace {

// The last component of a path, as a file URL names it; a trailing slash does not count.
QString lastPathComponent(QString path)
{
    // QFileInfo gives an empty name for a path ending in a slash, so "/home/a/" is cut to
    // "/home/a" and yields "a". The root has no name and stands for itself.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return QFileInfo(path).fileName();
}

} // namespace

PreviewPopover::PreviewPopover(RowItem item, PreviewService& previewService, ClipboardLookup clipboardLookup,
    Localization localization)
    : shownItem(std::move(item))
    , previewService(previewService)
    , clipboardLookup(std::move(clipboardLookup))
    , localization(std::move(localization))
{
}

void PreviewPopover::appear()
{
    if (isShown)
        return;
    isShown = true;
    startLoad();
}

void PreviewPopover::disappear()
{
    if (!isShown)
        return;
    isShown = false;
    reset();
    changed();
}

void PreviewPopover::setItem(RowItem item)
{
    // Compared before the move below replaces the old id. With the same id the picture and any
    // running load stay, and only the item's own data is refreshed.
    const bool isOtherItem = item.id != shownItem.id;
    shownItem = std::move(item);
    if (!isOtherItem) {
        changed();
        return;
    }
    // What was loaded belongs to the other item; an answer still under way is dropped.
    reset();
    changed();
    if (isShown)
        startLoad();
}

void PreviewPopover::reset()
{
    ++generation;
    loadedImage.reset();
    loading = false;
}

void PreviewPopover::changed()
{
    if (onChange)
        onChange();
}

void PreviewPopover::startLoad()
{
    if (!shownItem.preview)
        return;
    // With load 1 running, a new item makes reset() count to 2 and this line to 3; when load 1
    // answers, 1 is not 3 and it leaves the new load's state alone.
    ++generation;
    tasks.start([this, source = *shownItem.preview, current = generation](CancellationToken popoverGone) {
        return load(source, current, popoverGone);
    });
}

QCoro::Task<> PreviewPopover::load(PreviewSource source, std::uint64_t loadGeneration, CancellationToken popoverGone)
{
    loading = true;
    changed();
    // The service wants only the image bytes; the lookup may outlive nothing here, so it is copied.
    PreviewService::ClipboardImageLookup imageLookup = [lookup = clipboardLookup](const QUuid& id) -> std::optional<QByteArray> {
        const auto entry = lookup ? lookup(id) : nullptr;
        if (!entry || !entry->imagePayload)
            return std::nullopt;
        return *entry->imagePayload;
    };
    auto pending = previewService.image(std::move(source), std::move(imageLookup));
    auto answer = co_await std::move(pending);
    // The token is tested first, so that once it is cancelled the member generation is not read.
    if (popoverGone.isCancelled() || loadGeneration != generation)
        co_return;
    loadedImage = std::move(answer);
    loading = false;
    changed();
}

PreviewPopover::Content PreviewPopover::content() const
{
    if (loading)
        return Loading {};
    if (loadedImage) {
        Picture picture {loadedImage->image, fittedSize(*loadedImage), std::nullopt};
        if (shownItem.preview)
            if (const auto* file = shownItem.preview->asFile())
                picture.caption = fileCaption(file->url);
        return picture;
    }
    return placeholder();
}

PreviewPopover::Content PreviewPopover::placeholder() const
{
    if (!shownItem.preview)
        return Empty {};
    const PreviewSource& source = *shownItem.preview;
    if (source.asWindow())
        return NoPreview {shownItem.title};
    if (const auto* file = source.asFile())
        return FilePlaceholder {fileCaption(file->url)};
    const auto* clipboard = source.asClipboard();
    const auto entry = clipboard && clipboardLookup ? clipboardLookup(clipboard->id) : nullptr;
    if (!entry)
        return NoPreview {shownItem.title};
    switch (entry->kind()) {
    case ClipboardEntry::Kind::text:
    case ClipboardEntry::Kind::rtf:
        return ClipboardText {entry->textPayload.value_or(QString())};
    case ClipboardEntry::Kind::image:
        return NoPreview {shownItem.title};
    case ClipboardEntry::Kind::files:
        return clipboardFiles(*entry);
    }
    return NoPreview {shownItem.title};
}

PreviewPopover::ClipboardFiles PreviewPopover::clipboardFiles(const ClipboardEntry& entry) const
{
    const QStringList paths = ClipboardEntry::decodeFilePaths(entry.filePathsJSON).value_or(QStringList());
    ClipboardFiles files {localization.localizedString(QStringLiteral("Files")), {}, std::nullopt};
    const qsizetype listed = std::min<qsizetype>(paths.size(), listedFileCount);
    for (qsizetype index = 0; index < listed; ++index)
        files.names.append(lastPathComponent(paths.at(index)));
    // Nine paths give six names and a line for the other three; exactly six give no such line.
    if (paths.size() > listedFileCount)
        files.moreLine = localization.localizedString(QStringLiteral("+%lld more"), paths.size() - listedFileCount);
    return files;
}

PreviewPopover::FileCaption PreviewPopover::fileCaption(const QUrl& file)
{
    QString path = file.isLocalFile() ? file.toLocalFile() : file.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // For "/home/a/docs/" the trimmed path gives "docs" in "/home/a"; with the slash left on,
    // path() would name the folder itself.
    return {lastPathComponent(path), QFileInfo(path).path()};
}

QSizeF PreviewPopover::fittedSize(const PreviewImage& image)
{
    // A 1200 by 800 picture gets a 360 by 260 frame and comes out 360 by 240. The frame is no
    // larger than the picture's stated size, so a small one is not enlarged beyond it.
    const QSizeF frame(std::min(image.size.width, maximumContentSize.width()), std::min(image.size.height, maximumContentSize.height()));
    const QSizeF pixels = image.image.isNull() ? QSizeF(image.size.width, image.size.height) : QSizeF(image.image.size());
    // scaled() returns the whole frame for a zero-sized image, so that case is caught here.
    if (pixels.isEmpty() || frame.isEmpty())
        return {0, 0};
    return pixels.scaled(frame, Qt::KeepAspectRatio);
}

} // namespace lumenfly
