/*
 * Answers drag calls for a widget that takes files and images, and turns the dropped data into
 * separate items for its owner. The owner names the types it wants through setTypes, and the
 * widened list is kept in registered for others to read. While a drag is over the target,
 * onTargeted hears true on entry and false on exit or end. A drop goes through itemProviders, and
 * onDrop receives the result only if it holds something.
 */
#include "rowviews/FileDropTarget.h"

#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QSet>

#include <algorithm>

namespace lumenfly {

namespace {

// What QMimeData::imageData() reads: an image handed over inside this process.
const QString qtImageType = QStringLiteral("application/x-qt-image");

bool isImageType(const QString& type)
{
    return type.startsWith(QLatin1String("image/")) || type == qtImageType;
}

} // namespace

const QString FileDropTarget::fileURLType = QStringLiteral("text/uri-list");

bool FileDropTarget::carries(const QMimeData& mimeData, const QString& type)
{
    if (type == fileURLType)
        return mimeData.hasUrls() && std::ranges::any_of(mimeData.urls(), &QUrl::isLocalFile);
    return mimeData.hasFormat(type);
}

const QStringList& FileDropTarget::imageTypes()
{
    // Built on the first call and kept, so Qt's image plugins are asked for their types only once.
    static const QStringList types = [] {
        QStringList list;
        for (const QByteArray& type : QImageReader::supportedMimeTypes())
            list.append(QString::fromLatin1(type));
        list.append(qtImageType);
        return list;
    }();
    return types;
}

FileDropTarget::FileDropTarget(QWidget* parent) : QWidget(parent)
{
    // Together with the missing background and focus below, this keeps the widget from taking
    // clicks or keys from the tile it lies over.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void FileDropTarget::setOnTargeted(std::function<void(bool)> callback)
{
    onTargeted = std::move(callback);
}

void FileDropTarget::setOnDrop(std::function<void(ItemProviders)> callback)
{
    onDrop = std::move(callback);
}

void FileDropTarget::setTypes(const QStringList& types)
{
    QStringList wanted;
    if (types.contains(fileURLType))
        wanted.append(fileURLType);
    // One image type brings in the whole list: a request for "image/png" alone also registers the
    // other types Qt can read, so a picture offered in another format still fits.
    if (std::ranges::any_of(types, isImageType))
        wanted.append(imageTypes());
    registerTypes(wanted);
}

void FileDropTarget::registerTypes(const QStringList& types)
{
    // Compared as sets, so the same types in another order leave the stored list as it was.
    const QSet<QString> wanted(types.begin(), types.end());
    if (wanted != QSet<QString>(registered.begin(), registered.end()))
        registered = types;
}

bool FileDropTarget::acceptsDrag(const DragInfo&)
{
    return true;
}

Qt::DropAction FileDropTarget::draggingEntered(const DragInfo&)
{
    if (onTargeted)
        onTargeted(true);
    return Qt::CopyAction;
}

Qt::DropAction FileDropTarget::draggingUpdated(const DragInfo&)
{
    return Qt::CopyAction;
}

void FileDropTarget::draggingExited()
{
    if (onTargeted)
        onTargeted(false);
}

void FileDropTarget::draggingEnded()
{
    if (onTargeted)
        onTargeted(false);
}

bool FileDropTarget::performDragOperation(const DragInfo& drag)
{
    // The items are new objects, since the drag's own data is valid only during this call while
    // onDrop may keep what it gets.
    ItemProviders providers = itemProviders(drag.mimeData);
    if (providers.empty())
        return false;
    if (onDrop)
        onDrop(std::move(providers));
    return true;
}

FileDropTarget::ItemProviders FileDropTarget::itemProviders(const QMimeData* mimeData)
{
    ItemProviders providers;
    if (!mimeData)
        return providers;
    if (mimeData->hasUrls()) {
        for (const QUrl& url : mimeData->urls()) {
            if (!url.isLocalFile())
                continue;
            auto item = std::make_shared<QMimeData>();
            item->setUrls({url});
            providers.push_back(std::move(item));
        }
        // Files win over pictures: a drag with two local files and image data gives two items and
        // no image. A drag whose links are all web addresses goes on to the image data below.
        if (!providers.empty())
            return providers;
    }
    const QStringList& readable = imageTypes();
    // The drag's own order of formats decides which image is taken, not the order of imageTypes().
    for (const QString& type : mimeData->formats()) {
        if (!readable.contains(type))
            continue;
        auto item = std::make_shared<QMimeData>();
        if (type == qtImageType) {
            // Qt's in-process image is an object rather than encoded bytes, so it is read and
            // handed on through the image calls.
            const QVariant image = mimeData->imageData();
            if (!image.isValid() || qvariant_cast<QImage>(image).isNull())
                continue;
            item->setImageData(image);
        } else {
            const QByteArray data = mimeData->data(type);
            // A format may be offered without data; skipping it lets the next readable one be
            // tried.
            if (data.isEmpty())
                continue;
            item->setData(type, data);
        }
        providers.push_back(std::move(item));
        // The formats are versions of one picture, so a second item would deliver it twice.
        break;
    }
    return providers;
}

} // namespace lumenfly
