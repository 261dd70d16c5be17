#pragma once

#include "platform/Pasteboard.h"

namespace lumenfly {

// The general pasteboard in memory: items of typed data and a change count that moves with every
// clear and every write, each told to the change observers at once, as a desktop that reports a
// new clipboard owner does.
class SimPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() const override { return count; }
    bool tellsEveryChange() const override { return tellsChanges; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QString> string() const override;
    std::vector<QUrl> fileURLs() const override;
    std::int64_t clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool copyToPrimarySelection() override
    {
        primary = contents;
        return true;
    }

    const std::vector<PasteboardItem>& items() const { return contents; }
    const std::vector<PasteboardItem>& primarySelection() const { return primary; }

    // Off, it stands for a desktop that never says when the clipboard changed.
    bool tellsChanges = true;

private:
    std::vector<PasteboardItem> contents;
    std::vector<PasteboardItem> primary;
    std::int64_t count = 0;
};

} // namespace lumenfly
