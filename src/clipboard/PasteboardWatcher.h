#pragma once

#include "clipboard/ClipboardEntry.h"
#include "platform/Pasteboard.h"
#include "runtime/Executor.h"

#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class Workspace;

// Turns image data already read from the pasteboard into PNG; runs on any thread. Nothing when no
// image decodes.
using PNGEncoding = std::function<std::optional<QByteArray>()>;

// What the watcher reads of a pasteboard.
class PasteboardReading {
public:
    virtual ~PasteboardReading() = default;

    virtual std::int64_t changeCount() const = 0;
    virtual bool containsSkippedType() const = 0;
    virtual bool imageIsOversized() const = 0;
    // Reads the images on offer now, and leaves their encoding to the caller; empty when none is.
    virtual PNGEncoding imagePNGData() const = 0;
    virtual std::optional<QStringList> filePaths() const = 0;
    virtual std::optional<QString> string() const = 0;
};

// The general pasteboard as the watcher reads it.
class SystemPasteboard final : public PasteboardReading {
public:
    // Raw image data longer than this is not decoded.
    static constexpr qsizetype maximumImageDataLength = Pasteboard::maximumItemLength;
    // Nor is an image of more pixels than this, whatever its data's length.
    static constexpr qint64 maximumImagePixels = 100'000'000;

    // Content is never captured while one of these is on offer.
    static const QSet<QString>& skippedTypes();

    explicit SystemPasteboard(Pasteboard& pb) : pb(pb) {}

    std::int64_t changeCount() const override { return pb.changeCount(); }
    bool containsSkippedType() const override;
    // Any image on offer whose data or pixel count is over its limit.
    bool imageIsOversized() const override;
    // The first image on offer that decodes, as PNG.
    PNGEncoding imagePNGData() const override;
    std::optional<QStringList> filePaths() const override;
    std::optional<QString> string() const override { return pb.string(); }

private:
    QStringList imageTypes() const;

    Pasteboard& pb;
};

// What the clipboard row writes back; each call replaces the pasteboard's whole content.
class PasteboardWriting {
public:
    virtual ~PasteboardWriting() = default;

    // Each answers whether the pasteboard now holds what was written.
    virtual bool writeString(const QString& text) = 0;
    virtual bool writePNG(const QByteArray& png) = 0;
    virtual bool writeFilePaths(const QStringList& paths) = 0;
};

class SystemPasteboardWriter final : public PasteboardWriting {
public:
    explicit SystemPasteboardWriter(Pasteboard& pb) : pb(pb) {}

    bool writeString(const QString& text) override;
    bool writePNG(const QByteArray& png) override;
    // An empty list leaves the pasteboard cleared, which is no write.
    bool writeFilePaths(const QStringList& paths) override;

private:
    Pasteboard& pb;
};

// One new copy as the watcher read it, before it is an entry: reading the pasteboard is the main
// thread's work, encoding an image and hashing the payload are left to whoever stores it.
struct PasteboardCopy {
    std::optional<QString> sourceBundleID {};
    WallTime copiedAt {};
    // Copied files win over everything else.
    QStringList filePaths {};
    // Set when an image was on offer; its PNG wins over the text.
    PNGEncoding imagePNG {};
    std::optional<QString> text {};

    // The entry made of the copy, or none when it holds nothing or too much. Any thread.
    std::shared_ptr<ClipboardEntry> makeEntry() const;
};

// Polls the general pasteboard, and looks at once when the pasteboard tells of a change, and turns
// each new copy it may record into a PasteboardCopy. Main thread only; once started it watches
// for as long as it exists.
class PasteboardWatcher {
public:
    // Neither text nor the PNG made from an image is recorded beyond this many bytes.
    static constexpr qsizetype maximumPayloadLength = 10'485'760;

    // Content already on the pasteboard now is never recorded.
    PasteboardWatcher(Executor& executor, Pasteboard& general, Workspace& workspace);
    ~PasteboardWatcher();
    PasteboardWatcher(const PasteboardWatcher&) = delete;
    PasteboardWatcher& operator=(const PasteboardWatcher&) = delete;

    std::function<void(PasteboardCopy)> onCapture;
    // Consulted only while excludeBundleIDsProvider is not set.
    std::vector<QString> excludeBundleIDs;
    std::function<std::vector<QString>()> excludeBundleIDsProvider;
    std::unique_ptr<PasteboardReading> pasteboard;
    std::function<std::optional<QString>()> frontmostBundleIDProvider;
    std::int64_t lastChangeCount = 0;
    Seconds pollInterval {0.5};

    // Starting again does nothing.
    void start();
    // One poll.
    void capture();

private:
    void scheduleNextPoll();
    // Changes told within one turn of the main queue make one look, on the next turn.
    void scheduleCheck();

    Executor& executor;
    Pasteboard& general;
    std::optional<WorkItem> timer;
    bool isStarted = false;
    Subscription changes;
    bool isCheckScheduled = false;
    // Ends the scheduled poll's hold on this object when it goes.
    std::shared_ptr<int> lifetime = std::make_shared<int>();
};

} // namespace lumenfly
