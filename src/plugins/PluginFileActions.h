#pragma once

#include "runtime/CancellationToken.h"
#include "runtime/Localization.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace lumenfly {

class Queue;
class WorkspaceClient;

// The operations on the user's plugin and widget files that rows hold. Main thread only. A chooser
// returns at once and answers once, after it has closed; `ending` ends it while it is open.
class PluginFileActions {
public:
    using Chosen = std::function<void(std::optional<QUrl>)>;

    virtual ~PluginFileActions() = default;

    // One folder; nothing when cancelled.
    virtual void chooseFolder(CancellationToken ending, Chosen completion) = 0;
    // One file of any type; nothing when cancelled.
    virtual void choosePluginFile(CancellationToken ending, Chosen completion) = 0;
    // Selects the file or folder in a file manager window.
    virtual void revealInFinder(const QUrl& file) = 0;
    // Opens the file in the desktop's default plain-text editor.
    virtual void openInEditor(const QUrl& file) = 0;
    // Moves the file to the Trash; onMoved runs later on the main thread, and only once the file
    // is in the Trash.
    virtual void moveToTrash(const QUrl& file, std::function<void()> onMoved) = 0;
};

// The desktop's own: Qt's choosers above the panel, answered on the main queue, the file manager
// through the workspace, the application GIO names for plain text, and the freedesktop Trash.
class SystemPluginFileActions final : public PluginFileActions {
public:
    static const QString folderChooserKind;
    static const QString pluginFileChooserKind;

    // The workspace and the queue must outlive this object and its choosers.
    SystemPluginFileActions(WorkspaceClient& workspace, Queue& mainQueue, Localization localization);

    void chooseFolder(CancellationToken ending, Chosen completion) override;
    void choosePluginFile(CancellationToken ending, Chosen completion) override;
    void revealInFinder(const QUrl& file) override;
    void openInEditor(const QUrl& file) override;
    void moveToTrash(const QUrl& file, std::function<void()> onMoved) override;

private:
    WorkspaceClient& workspace;
    Queue& mainQueue;
    Localization localization;
};

} // namespace lumenfly
