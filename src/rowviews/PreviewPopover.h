#pragma once

#include "clipboard/ClipboardEntry.h"
#include "model/RowItem.h"
#include "runtime/Localization.h"
#include "runtime/TaskGroup.h"
#include "services/PreviewService.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lumenfly {

// What the preview next to a tile shows, decided apart from its widget so that tests read it
// without pixels: a larger picture of the tile's window, file or clipboard entry, loaded through
// the preview service, or the placeholder of its kind. The load is tied to the item and to the
// popover being shown: another item or hiding drops the answer still under way.
class PreviewPopover {
public:
    // The panel's lookup of clipboard entries by id.
    using ClipboardLookup = std::function<std::shared_ptr<const ClipboardEntry>(const QUuid& id)>;

    static constexpr QSizeF maximumContentSize {360, 260};
    static constexpr int listedFileCount = 6;

    // A file's name and the folder holding it.
    struct FileCaption {
        QString name;
        QString folder;
        bool operator==(const FileCaption&) const = default;
    };

    // The kinds of content, in the order they are tried.
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Picture {
        QImage image;
        // Fitted into maximumContentSize, proportions kept.
        QSizeF size;
        std::optional<FileCaption> caption;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct NoPreview {
        QString title;
    };
    struct FilePlaceholder {
        FileCaption caption;
    };
    struct ClipboardText {
        QString text;
    };
    struct ClipboardFiles {
        QString label;
        // At most listedFileCount, in the entry's order.
        QStringList names;
        std::optional<QString> moreLine;
    };
    using Content = std::variant<Loading, Picture, Empty, NoPreview, FilePlaceholder, ClipboardText, ClipboardFiles>;

    PreviewPopover(RowItem item, PreviewService& previewService, ClipboardLookup clipboardLookup, Localization localization);
    PreviewPopover(const PreviewPopover&) = delete;
    PreviewPopover& operator=(const PreviewPopover&) = delete;

    const RowItem& item() const { return shownItem; }
    const std::optional<PreviewImage>& image() const { return loadedImage; }
    bool isLoading() const { return loading; }

    // The content starts showing: its load begins.
    void appear();
    // The content goes: the load is dropped and the state starts afresh next time.
    void disappear();
    // Another item with another id starts a new load while shown.
    void setItem(RowItem item);

    Content content() const;

    // After every change of what content() answers.
    std::function<void()> onChange;

    static FileCaption fileCaption(const QUrl& file);
    // The size the picture is drawn at: its own size, shrunk to fit the popover, proportions kept.
    static QSizeF fittedSize(const PreviewImage& image);

private:
    QCoro::Task<> load(PreviewSource source, std::uint64_t generation, CancellationToken token);
    void startLoad();
    void reset();
    void changed();
    Content placeholder() const;
    ClipboardFiles clipboardFiles(const ClipboardEntry& entry) const;

    RowItem shownItem;
    PreviewService& previewService;
    ClipboardLookup clipboardLookup;
    Localization localization;
    std::optional<PreviewImage> loadedImage;
    bool loading = false;
    bool isShown = false;
    // Each load's answer counts only while its generation is the current one.
    std::uint64_t generation = 0;
    TaskGroup tasks;
};

} // namespace lumenfly
