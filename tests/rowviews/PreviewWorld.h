#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "clipboard/ClipboardEntry.h"
#include "platform/FileThumbnailer.h"
#include "platform/sim/SimDesktop.h"
#include "rowviews/PreviewPopover.h"
#include "runtime/ManualExecutor.h"
#include "services/AccessibilityClient.h"
#include "services/PreviewService.h"
#include "services/ThumbnailGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace lumenfly::test {

// Holds every request until the test answers it, so a load stays under way as long as needed.
class HeldThumbnailer final : public FileThumbnailer {
public:
    void thumbnail(const QUrl& file, SizeF, double, Completion completion) override
    {
        waiting.push_back({file, std::move(completion)});
    }

    // Answers the oldest request still waiting for this file.
    void answer(const QUrl& file, std::expected<QImage, QString> result)
    {
        for (auto request = waiting.begin(); request != waiting.end(); ++request) {
            if (request->first != file)
                continue;
            auto completion = std::move(request->second);
            waiting.erase(request);
            completion(std::move(result));
            return;
        }
        ADD_FAILURE() << "no request for " << file.toString().toStdString();
    }

    std::vector<std::pair<QUrl, Completion>> waiting;
};

class NoWindows final : public AccessibilityClient {
public:
    QCoro::Task<std::vector<WindowInfo>> allWindows(bool) override { co_return {}; }
    QCoro::Task<std::vector<WindowInfo>> windowsOfApplication(RunningApplication, std::optional<bool>) override { co_return {}; }
};

// A preview service on virtual time whose file thumbnails come when the test says, and a
// clipboard store the test fills.
class PreviewWorld {
public:
    PreviewWorld() { desktop.windows().attachExecutor(&executor); }
    ~PreviewWorld() { executor.advance(Seconds(60)); }

    PreviewPopover::ClipboardLookup lookup()
    {
        return [this](const QUuid& id) -> std::shared_ptr<const ClipboardEntry> {
            const auto found = entries.find(id);
            return found == entries.end() ? nullptr : found->second;
        };
    }

    // A clipboard tile for a stored entry of that kind.
    RowItem clipboardItem(ClipboardEntry::Kind kind, const ClipboardEntry::Payload& payload)
    {
        auto entry = std::make_shared<ClipboardEntry>(kind, std::nullopt, payload, executor.clock().now());
        entries.emplace(entry->id, entry);
        return clipboardTile(entry->id);
    }

    RowItem clipboardTile(const QUuid& id)
    {
        RowItem item;
        item.id = QStringLiteral("clip-") + ClipboardEntry::idText(id);
        item.title = QStringLiteral("Copied at noon, a title long enough to wrap");
        item.preview = PreviewSource::clipboard(id);
        return item;
    }

    ManualExecutor executor;
    SimDesktop desktop;
    glassmith::ModuleContext context {desktop.platform(), executor};
    std::shared_ptr<glassmith::Glassmith> facade = glassmith::Glassmith::create(context);
    NoWindows listing;
    ThumbnailGenerator generator {facade, listing};
    HeldThumbnailer thumbnailer;
    PreviewService previews {generator, thumbnailer, executor};
    std::map<QUuid, std::shared_ptr<ClipboardEntry>> entries;
};

} // namespace lumenfly::test
