#pragma once

#include "RecordingWorkspace.h"
#include "model/TabRow.h"
#include "plugins/PluginFileActions.h"
#include "providers/widgets/WidgetsProvider.h"
#include "runtime/ManualExecutor.h"
#include "widgets/WidgetAlertPresenter.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly::test {

// Answers every page the same.
class FixedPluginBridge final : public WidgetPluginBridge {
public:
    QCoro::Task<WidgetPluginResult> pluginOutput(QString) override { co_return result; }

    WidgetPluginResult result {};
};

// Each question waits in `open` until the test answers it.
class ScriptedWidgetAlerts final : public WidgetAlertPresenter {
public:
    void askForNewWidget(CancellationToken, std::function<void(std::optional<QString>)> completion) override
    {
        open.push_back(std::move(completion));
    }
    // Answers the oldest open question; false when none was open.
    bool answer(std::optional<QString> name)
    {
        if (open.empty())
            return false;
        auto completion = std::move(open.front());
        open.erase(open.begin());
        completion(std::move(name));
        return true;
    }

    std::vector<std::function<void(std::optional<QString>)>> open;
};

// Chooses what it is told; the Trash is a folder of the test, into which a move renames the item.
// The news of a move waits in `pendingMoves` when the test wants to deliver it itself.
class TrashFolderFileActions final : public PluginFileActions {
public:
    explicit TrashFolderFileActions(QString trash) : trash(std::move(trash)) {}

    void chooseFolder(CancellationToken, Chosen completion) override { completion(chosenFolder); }
    void choosePluginFile(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void revealInFinder(const QUrl& file) override { revealed.push_back(file); }
    void openInEditor(const QUrl& file) override { edited.push_back(file); }
    void moveToTrash(const QUrl& file, std::function<void()> onMoved) override
    {
        trashed.push_back(file);
        const QString path = file.toLocalFile();
        if (refusesMoves || !QDir().rename(path, QDir(trash).filePath(QFileInfo(path).fileName())))
            return;
        if (defersMoves)
            pendingMoves.push_back(std::move(onMoved));
        else
            onMoved();
    }

    QString trash;
    std::optional<QUrl> chosenFolder;
    bool refusesMoves = false;
    bool defersMoves = false;
    std::vector<std::function<void()>> pendingMoves;
    std::vector<QUrl> revealed;
    std::vector<QUrl> edited;
    std::vector<QUrl> trashed;
};

// A widget folder "<parent>/<name>" with a page; its path with links resolved.
inline QString writeWidget(const QString& parent, const QString& name)
{
    const QString folder = QDir(parent).filePath(name);
    QDir().mkpath(folder);
    QFile page(QDir(folder).filePath(QStringLiteral("widget.html")));
    if (page.open(QIODevice::WriteOnly))
        page.write("<p>hi</p>");
    return QFileInfo(folder).canonicalFilePath();
}

// A widgets row over a temporary folder with its own snapshot folder and Trash. No page is ever
// loaded.
struct WidgetsWorld {
    explicit WidgetsWorld(std::optional<QString> folderPath = std::nullopt, std::optional<QString> defaultFolderPath = std::nullopt)
    {
        row->folderPath = folderPath ? folderPath : std::optional<QString>(folder.path());
        make(std::move(defaultFolderPath));
    }

    // A new provider for the same row, as every panel opening makes it.
    void make(std::optional<QString> defaultFolderPath = std::nullopt)
    {
        provider.reset();
        WidgetsProvider::Options options;
        options.defaultFolderPath = std::move(defaultFolderPath);
        options.snapshotDirectory = snapshots();
        provider = std::make_unique<WidgetsProvider>(row, workspace, bridge, web, fileActions, alerts, std::move(options), [this] { ++saves; });
    }

    QString widget(const QString& name) { return writeWidget(folder.path(), name); }
    QString snapshots() const { return caches.filePath(QStringLiteral("Widgets")); }
    QString pictureOf(const QString& widgetPath) const { return WidgetHost::snapshotURL(widgetPath, snapshots()); }
    // A stored picture of the widget's page, as an earlier hide left it.
    void storePicture(const QString& widgetPath) const
    {
        QDir().mkpath(snapshots());
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        picture.save(pictureOf(widgetPath), "PNG");
    }
    QStringList titles() const
    {
        QStringList names;
        for (const RowItem& item : provider->items())
            names.append(item.title);
        return names;
    }

    QTemporaryDir folder;
    QTemporaryDir caches;
    QTemporaryDir trash;
    ManualExecutor executor;
    WidgetWeb web {executor};
    FixedPluginBridge bridge;
    RecordingWorkspace workspace;
    ScriptedWidgetAlerts alerts;
    TrashFolderFileActions fileActions {trash.path()};
    std::shared_ptr<TabRow> row = std::make_shared<TabRow>(TabRowType::widgets);
    int saves = 0;
    std::unique_ptr<WidgetsProvider> provider;
};

} // namespace lumenfly::test
