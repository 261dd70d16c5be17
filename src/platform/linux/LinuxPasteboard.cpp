#include "platform/linux/LinuxPasteboard.h"

#include "platform/linux/ClipboardMime.h"
#include "platform/x11/XSelectionOwner.h"
#include "runtime/Observation.h"
#include "runtime/SanitizerHandOver.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumenfly {

namespace {

// Whether both read the same as a pasteboard: the same types with the same data.
bool readsTheSame(const QMimeData& one, const QMimeData& other)
{
    const QStringList types = ClipboardMime::pasteboardTypes(one);
    if (types != ClipboardMime::pasteboardTypes(other))
        return false;
    return std::ranges::all_of(types, [&](const QString& type) {
        return ClipboardMime::pasteboardData(one, type) == ClipboardMime::pasteboardData(other, type);
    });
}

} // namespace

LinuxPasteboard::LinuxPasteboard() : clipboard(QGuiApplication::clipboard())
{
    assertOnMainThread();
    QObject::connect(clipboard, &QClipboard::changed, &receiver, [this](QClipboard::Mode mode) {
        // Our own writes count once, whether or not the platform also signals them. On X11 the
        // signal comes from the server's report of a new owner, so each copy is heard of at once.
        if (mode == QClipboard::Clipboard && !isWriting && !reportsContent) {
            ++count;
            notifyChange();
        }
    });
}

LinuxPasteboard::~LinuxPasteboard() = default;

std::expected<void, QString> LinuxPasteboard::readOffMainThread(const QString& displayName)
{
    assertOnMainThread();
    // Both or neither: the reader tells our own copies by the owner's window, and Qt's signal
    // would count the owner's as another's.
    auto owning = XSelectionOwner::open(displayName);
    if (!owning)
        return std::unexpected(owning.error());
    auto opened = XClipboardReader::open([this](Content content) { report(std::move(content)); }, displayName, (*owning)->window(),
        maximumItemLength);
    if (!opened)
        return std::unexpected(opened.error());
    reportsContent = true;
    snapshot = {std::make_unique<QMimeData>(), {}};
    owner = std::move(*owning);
    reader = std::move(*opened);
    return {};
}

void LinuxPasteboard::report(Content content)
{
    bool isFirst = false;
    {
        std::lock_guard lock(reportsMutex);
        isFirst = reports.empty();
        reports.push_back(std::move(content));
    }
    if (isFirst) {
        // The call is made here and run on the main thread, handed over under a lock of Qt's that
        // the sanitizer cannot see.
        const UnwatchedWrites unwatched;
        QMetaObject::invokeMethod(&receiver, [this] { applyNextReport(); }, Qt::QueuedConnection);
    }
}

void LinuxPasteboard::applyNextReport()
{
    if (!std::exchange(reportsContent, true))
        snapshot = {std::make_unique<QMimeData>(), {}};
    Content content;
    {
        std::lock_guard lock(reportsMutex);
        if (reports.empty())
            return;
        content = std::move(reports.front());
    }
    apply(std::move(content));
    std::lock_guard lock(reportsMutex);
    // Taken off only now, so that reports meanwhile wait for this call.
    reports.pop_front();
    // The next one waits for the turn after the looks this one's change has scheduled.
    if (!reports.empty())
        QMetaObject::invokeMethod(&receiver, [this] { applyNextReport(); }, Qt::QueuedConnection);
}

void LinuxPasteboard::apply(Content content)
{
    Snapshot next {std::make_unique<QMimeData>(), {}};
    for (auto& [format, data] : content.formats) {
        if (data)
            next.read->setData(format, std::move(*data));
        else
            next.unread.append(format);
    }
    if (content.isInitial) {
        if (!hasCounted)
            snapshot = std::move(next);
        return;
    }
    // Our own, with all we wrote rather than what a reader takes of it.
    if (content.isOwn) {
        isOwnWriteUnreported = false;
        return;
    }
    const bool isOwnWrite = std::exchange(isOwnWriteUnreported, false) && readsTheSame(*next.read, *snapshot.read);
    const bool wasEmpty = snapshot.read->formats().isEmpty() && snapshot.unread.isEmpty();
    snapshot = std::move(next);
    // An owner that went away leaves nothing; that is a change only after something.
    if (isOwnWrite || (wasEmpty && content.formats.empty()))
        return;
    ++count;
    hasCounted = true;
    notifyChange();
}

QStringList LinuxPasteboard::types() const
{
    const auto* mime = contents();
    if (!mime)
        return {};
    QStringList result = ClipboardMime::pasteboardTypes(*mime);
    if (reportsContent)
        for (const QString& format : snapshot.unread)
            if (!result.contains(format))
                result.append(format);
    return result;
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
    if (owner) {
        owner->clear(XSelectionOwner::Selection::clipboard);
    } else {
        isWriting = true;
        clipboard->clear(QClipboard::Clipboard);
        isWriting = false;
    }
    if (reportsContent) {
        snapshot = {std::make_unique<QMimeData>(), {}};
        isOwnWriteUnreported = true;
    }
    ++count;
    hasCounted = true;
    notifyChange();
    return count;
}

bool LinuxPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    assertOnMainThread();
    auto mime = ClipboardMime::toMimeData(items);
    if (owner) {
        owner->own(XSelectionOwner::Selection::clipboard, ClipboardMime::selectionTargets(*mime));
    } else {
        isWriting = true;
        clipboard->setMimeData(ClipboardMime::toMimeData(items).release(), QClipboard::Clipboard);
        isWriting = false;
    }
    if (reportsContent) {
        snapshot = {std::move(mime), {}};
        isOwnWriteUnreported = true;
    }
    ++count;
    hasCounted = true;
    notifyChange();
    return true;
}

bool LinuxPasteboard::copyToPrimarySelection()
{
    assertOnMainThread();
    if (!owner && !clipboard->supportsSelection())
        return false;
    // Through the pasteboard's types, so that the selection offers them in the formats a reader
    // of the clipboard would find, whatever the formats they were read in.
    PasteboardItem item;
    for (const QString& type : types())
        if (auto bytes = data(type))
            item.setData(type, std::move(*bytes));
    if (item.representations.empty())
        return false;
    if (owner)
        owner->own(XSelectionOwner::Selection::primary, ClipboardMime::selectionTargets(*ClipboardMime::toMimeData({item})));
    else
        clipboard->setMimeData(ClipboardMime::toMimeData({item}).release(), QClipboard::Selection);
    return true;
}

const QMimeData* LinuxPasteboard::contents() const
{
    return reportsContent ? snapshot.read.get() : clipboard->mimeData(QClipboard::Clipboard);
}

} // namespace lumenfly
