#include "platform/linux/LinuxPasteboard.h"

#include "platform/linux/ClipboardMime.h"
#include "runtime/Observation.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumenfly {

LinuxPasteboard::LinuxPasteboard() : clipboard(QGuiApplication::clipboard())
{
    assertOnMainThread();
    QObject::connect(clipboard, &QClipboard::changed, &receiver, [this](QClipboard::Mode mode) {
        // Our own writes count once, whether or not the platform also signals them. On X11 the
        // signal comes from the server's report of a new owner, so each copy is heard of at once.
        if (mode == QClipboard::Clipboard && !isWriting) {
            ++count;
            notifyChange();
        }
    });
}

QStringList LinuxPasteboard::types() const
{
    const auto* mime = contents();
    return mime ? ClipboardMime::pasteboardTypes(*mime) : QStringList();
}

std::optional<QByteArray> LinuxPasteboard::data(const QString& type) const
{
    const auto* mime = contents();
    return mime ? ClipboardMime::pasteboardData(*mime, type) : std::nullopt;
}

std::optional<QString> LinuxPasteboard::string() const
{
    const auto bytes = data(PasteboardType::string);
    return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
}

std::vector<QUrl> LinuxPasteboard::fileURLs() const
{
    std::vector<QUrl> result;
    const auto* mime = contents();
    if (!mime || !mime->hasUrls())
        return result;
    for (const QUrl& url : mime->urls())
        if (url.isValid() && url.isLocalFile())
            result.push_back(url);
    return result;
}

std::int64_t LinuxPasteboard::clearContents()
{
    assertOnMainThread();
    isWriting = true;
    clipboard->clear(QClipboard::Clipboard);
    isWriting = false;
    ++count;
    notifyChange();
    return count;
}

bool LinuxPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    assertOnMainThread();
    isWriting = true;
    clipboard->setMimeData(ClipboardMime::toMimeData(items).release(), QClipboard::Clipboard);
    isWriting = false;
    ++count;
    notifyChange();
    return true;
}

const QMimeData* LinuxPasteboard::contents() const
{
    return clipboard->mimeData(QClipboard::Clipboard);
}

} // namespace lumenfly
