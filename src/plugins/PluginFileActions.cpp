/*
 * Carries out the file operations of plugin rows with Qt and GIO. Both choosers go through one
 * helper, which hands the dialog to DialogPresenter and turns its result into a local URL or
 * nothing. Revealing goes to the workspace, while opening asks GIO for a plain-text application
 * and launches it with the file's URI. Failures to open or to trash are logged and not returned,
 * so callers learn of a successful move only through the posted callback.
 */
#include "plugins/PluginFileActions.h"

#include "runtime/AppLog.h"
#include "runtime/Executor.h"
#include "services/WorkspaceClient.h"
#include "ui/DialogPresenter.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtWidgets/QFileDialog>

// GIO's headers name a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace lumenfly {

namespace {

// Gives back the one reference a handle owns. unique_ptr does not call its deleter for a null
// pointer, so an empty handle is fine.
struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoHandle = std::unique_ptr<GAppInfo, GObjectRelease>;

// The default for plain text, else the first application that says it opens it. Never the
// default for the file's own type: for a script that may be something that runs it.
AppInfoHandle plainTextEditor()
{
    // GIO hands over a reference here, so the handle takes it without adding one.
    if (GAppInfo* preferred = g_app_info_get_default_for_type("text/plain", FALSE))
        return AppInfoHandle(preferred);
    GList* recommended = g_app_info_get_recommended_for_type("text/plain");
    AppInfoHandle first;
    // The list owns a reference to each application. The first gets one more before the list and
    // its references are released below, otherwise the handle would point at an object already
    // given up.
    if (recommended)
        first.reset(G_APP_INFO(g_object_ref(recommended->data)));
    g_list_free_full(recommended, g_object_unref);
    return first;
}

void presentChooser(const QString& kind, QFileDialog::FileMode mode, const QString& prompt, Queue& mainQueue, CancellationToken ending,
    PluginFileActions::Chosen completion)
{
    // Borrows the prompt, which the callers pass as a temporary, so this function is valid only
    // until presentChooser returns.
    const std::function<std::unique_ptr<QFileDialog>()> make = [mode, &prompt] {
        return DialogPresenter::makeFileChooser(mode, prompt, QDir::homePath());
    };
    DialogPresenter::present<QFileDialog, QUrl>({kind, mainQueue, std::move(ending)}, make,
        [](QFileDialog& dialog, int result) -> std::optional<QUrl> {
            // An accepted dialog with no selection counts as cancelled, which also keeps
            // constFirst off an empty list.
            if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return QUrl::fromLocalFile(dialog.selectedFiles().constFirst());
        },
        std::move(completion));
}

} // namespace

SystemPluginFileActions::SystemPluginFileActions(WorkspaceClient& workspace, Queue& mainQueue, Localization localization)
    : workspace(workspace)
    , mainQueue(mainQueue)
    , localization(std::move(localization))
{
}

const QString SystemPluginFileActions::folderChooserKind = QStringLiteral("plugins.folderChooser");
const QString SystemPluginFileActions::pluginFileChooserKind = QStringLiteral("plugins.fileChooser");

void SystemPluginFileActions::chooseFolder(CancellationToken ending, Chosen completion)
{
    presentChooser(folderChooserKind, QFileDialog::Directory, localization.localizedString(QStringLiteral("folder.choose.prompt")), mainQueue,
        std::move(ending), std::move(completion));
}

void SystemPluginFileActions::choosePluginFile(CancellationToken ending, Chosen completion)
{
    presentChooser(pluginFileChooserKind, QFileDialog::ExistingFile, localization.localizedString(QStringLiteral("plugins.addPlugin.prompt")),
        mainQueue, std::move(ending), std::move(completion));
}

void SystemPluginFileActions::revealInFinder(const QUrl& file)
{
    workspace.reveal(file);
}

void SystemPluginFileActions::openInEditor(const QUrl& file)
{
    const QString path = file.toLocalFile();
    const AppInfoHandle editor = plainTextEditor();
    if (!editor) {
        AppLog::providers().error("не открыть плагин %{public}s в редакторе: %{public}s",
            {path, QStringLiteral("no application opens plain text")});
        return;
    }
    const QByteArray uri = file.toEncoded();
    // A one-element list on the stack, borrowing the bytes of `uri`; both have to live until the
    // launch call returns. GList holds plain mutable pointers, hence the cast.
    GList uris {const_cast<char*>(uri.constData()), nullptr, nullptr};
    const std::unique_ptr<GAppLaunchContext, GObjectRelease> context(g_app_launch_context_new());
    GError* error = nullptr;
    if (!g_app_info_launch_uris(editor.get(), &uris, context.get(), &error)) {
        // GIO allocates the error, so its message is copied into the log text before g_clear_error
        // frees it.
        AppLog::providers().error("не открыть плагин %{public}s в редакторе: %{public}s",
            {path, error ? QString::fromUtf8(error->message) : QString()});
        g_clear_error(&error);
    }
}

void SystemPluginFileActions::moveToTrash(const QUrl& file, std::function<void()> onMoved)
{
    const QString path = file.toLocalFile();
    // Qt keeps the Trash in the data folder but does not make that folder; without it, Qt makes
    // a Trash in the working folder instead.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // The member moveToTrash is used rather than the static one, because the object then holds the
    // reason for a failure.
    QFile item(path);
    if (!item.moveToTrash()) {
        AppLog::providers().error("не отправить в Корзину %{public}s: %{public}s", {path, item.errorString()});
        return;
    }
    // Posted rather than called, so the caller's code finishes before onMoved runs and may change
    // what it needs.
    if (onMoved)
        mainQueue.post(std::move(onMoved));
}

} // namespace lumenfly
