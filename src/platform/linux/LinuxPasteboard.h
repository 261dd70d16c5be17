#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

class QClipboard;
class QMimeData;

namespace lumenfly {

// The desktop's clipboard (not the selection) as the general pasteboard. The clipboard has no
// change counter of its own, so this one counts its change signals from the moment it is made.
// Needs the GUI application; main thread only.
class LinuxPasteboard final : public Pasteboard {
public:
    LinuxPasteboard();

    std::int64_t changeCount() const override { return count; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QString> string() const override;
    std::vector<QUrl> fileURLs() const override;
    std::int64_t clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

private:
    const QMimeData* contents() const;

    QClipboard* clipboard;
    // Owns the signal connection, so it ends with this object.
    QObject receiver;
    std::int64_t count = 0;
    bool isWriting = false;
};

} // namespace lumenfly
