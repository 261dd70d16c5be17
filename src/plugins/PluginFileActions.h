#pragma once

#include "runtime/Localization.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace lumenfly {

class Queue;
class WorkspaceClient;

// The operations on the user's plugin and widget files that rows hold. Main thread only; the
// choosers are modal.
class PluginFileActions {
public:
    virtual ~PluginFileActions() = default;

    // One folder; nothing when cancelled.
    virtual std::optional<QUrl> chooseFolder() = 0;
    // One file of any type; nothing when cancelled.
    virtual std::optional<QUrl> choosePluginFile() = 0;
    // Selects the file or folder in a file manager window.
    virtual void revealInFinder(const QUrl& file) = 0;
    // Opens the file in the desktop's default plain-text editor.
    virtual void openInEditor(const QUrl& file) = 0;
    // Moves the file to the Trash; onMoved runs later on the main thread, and only once the file
    // is in the Trash.
    virtual void moveToTrash(const QUrl& file, std::function<void()> onMoved) = 0;
};

// The desktop's own: Qt's choosers above the panel, the file manager through the workspace, the
// application GIO names for plain text, and the freedesktop Trash.
class SystemPluginFileActions final : public PluginFileActions {
public:
    // The workspace and the queue must outlive this object.
    SystemPluginFileActions(WorkspaceClient& workspace, Queue& mainQueue, Localization localization);

    std::optional<QUrl> chooseFolder() override;
    std::optional<QUrl> choosePluginFile() override;
    void revealInFinder(const QUrl& file) override;
    void openInEditor(const QUrl& file) override;
    void moveToTrash(const QUrl& file, std::function<void()> onMoved) override;

private:
    WorkspaceClient& workspace;
    Queue& mainQueue;
    Localization localization;
};

} // namespace lumenfly
