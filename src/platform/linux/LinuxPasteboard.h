#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/XClipboardReader.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <expected>
#include <memory>
#include <mutex>

class QClipboard;
class QMimeData;

namespace lumenfly {

class XSelectionOwner;

// The desktop's clipboard (not the selection) as the general pasteboard. The clipboard has no
// change counter of its own, so this one counts its changes from the moment it is made. Needs the
// GUI application; main thread only.
class LinuxPasteboard final : public Pasteboard {
public:
    // What a reader of the clipboard found there: every format on offer, with the data of those read.
    using Content = XClipboardReader::Content;

    LinuxPasteboard();
    ~LinuxPasteboard() override;

    // From now on the content is what a reader on a connection and thread of its own finds at each
    // new owner, rather than Qt's, whose reads wait on this thread for the owner to answer; and
    // what is written here is held by an owner on a connection and thread of its own too, as Qt's
    // writes wait on this thread for the server. Where the X server cannot say when the owner
    // changes, Qt's reads and writes stay, and the error says why.
    std::expected<void, QString> readOffMainThread(const QString& displayName = {});
    // From any thread: the clipboard's content as a reader found it; from the first report on, the
    // content is what the reports say. Each report moves the count on a turn of the main loop of
    // its own, so that a reader who looks on the next turn sees every one.
    void report(Content content);

    std::int64_t changeCount() const override { return count; }
    // Once the reader hears the server's report of each new owner.
    bool tellsEveryChange() const override { return reportsContent; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QString> string() const override;
    std::vector<QUrl> fileURLs() const override;
    std::int64_t clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool copyToPrimarySelection() override;

private:
    // The content as last reported, or as last written here.
    struct Snapshot {
        std::unique_ptr<QMimeData> read;
        // The formats on offer whose data was not read.
        QStringList unread;
    };

    const QMimeData* contents() const;
    void applyNextReport();
    void apply(Content content);

    QClipboard* clipboard;
    // Owns the signal connection and the posted reports, so they end with this object.
    QObject receiver;
    std::int64_t count = 0;
    bool isWriting = false;
    bool reportsContent = false;
    Snapshot snapshot;
    // A write of ours that the reader has not reported back yet: that report is no change.
    bool isOwnWriteUnreported = false;
    bool hasCounted = false;
    std::mutex reportsMutex;
    std::deque<Content> reports;
    std::unique_ptr<XSelectionOwner> owner;
    // Last: it reports into the members above until it is gone.
    std::unique_ptr<XClipboardReader> reader;
};

} // namespace lumenfly
