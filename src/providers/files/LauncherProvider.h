#pragma once

#include "model/RowProvider.h"
#include "model/TabRow.h"
#include "providers/files/BookmarkedRecords.h"
#include "platform/DesktopApplications.h"
#include "platform/DesktopEntry.h"
#include "runtime/CancellationToken.h"
#include "runtime/Executor.h"
#include "runtime/Localization.h"
#include "services/WorkspaceClient.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class Queue;

// The launcher row: applications the user picked, as desktop entries kept as bookmarks in the
// row's records, each tile marked when its application runs. An application is known by its
// desktop file id, so one installed application is held once. An entry whose file cannot be found
// stays, its tile shown missing until the user removes it. Nothing is logged. Main thread only.
class LauncherProvider final : public RowProvider {
public:
    using Entry = RecordEntry;
    using Lookup = RecordLookup;
    // Asks the user for applications and answers later, once: the chosen entries, none when
    // cancelled. `ending` ends the chooser while it is open.
    using ChooseApplications = std::function<void(CancellationToken ending, std::function<void(QList<QUrl>)> completion)>;

    // The display names come from the entries in the localization's language; a desktop file id
    // is taken below `applicationsFolders`.
    LauncherProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, ChooseApplications chooseApplications,
        std::function<void()> onChange, Executor& executor, Localization localization,
        QStringList applicationsFolders = DesktopApplications::standardFolders(), FruitlessSearches fruitlessSearches = nullptr);
    ~LauncherProvider() override;
    LauncherProvider(const LauncherProvider&) = delete;
    LauncherProvider& operator=(const LauncherProvider&) = delete;

    // The chooser of the application: desktop entries in the applications folders, several at
    // once, links resolved, "launcher.addApp.prompt" on its default button; answered on the main
    // queue.
    static void presentApplicationChooser(const Localization& localization, Queue& mainQueue, CancellationToken ending,
        std::function<void(QList<QUrl>)> completion);
    static const QString applicationChooserKind;

    TabRowType id() const override { return TabRowType::launcher; }
    void refresh() override;
    void activate(const RowItem& item) override;
    std::vector<RowAction> itemActions(const RowItem& item) const override
    {
        if (item.isMissing)
            return {RowAction::removeFromList};
        return {RowAction::removeFromList, RowAction::openInFinder};
    }
    void perform(RowAction action, const RowItem& item) override;
    QStringList acceptedDropTypes() const override;
    // Adds the dropped applications in one pass after the last item.
    QCoro::Task<> acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders) override;
    std::vector<RowMenuAction> rowMenuActions() const override { return {RowMenuAction::Kind::addApp}; }
    void handleRowMenuAction(const RowMenuAction& action) override;
    // Ends the chooser.
    void overlayDidHide() override;

    // Adds the applications among the URLs that the row does not hold yet, by desktop file id or
    // by path; saves and refreshes when it added any. Returns how many it added.
    int addApplications(const QList<QUrl>& urls);

    // Whether the URL names a desktop entry of an application, links followed.
    static bool isApplicationBundle(const QUrl& url);
    // The entry's name in the interface language; without one, the file name less ".desktop".
    QString applicationDisplayName(const QUrl& url) const;

    // Tile id to the record and its application, refilled by every refresh.
    const Lookup& lookup() const { return entries; }
    const TabRow& row() const { return *tabRow; }

private:
    // The desktop file id the system knows the application at the path by: only an entry inside
    // the applications folders (itself or where its links lead) has one.
    std::optional<QString> bundleIdentifier(const QString& path) const;
    void changed();

    std::shared_ptr<TabRow> tabRow;
    WorkspaceClient& workspace;
    ChooseApplications chooseApplications;
    std::function<void()> onChange;
    Executor& executor;
    Localization localization;
    DesktopApplications applications;
    Lookup entries;
    // Ends the chooser when the panel hides or the provider goes.
    CancellationSource dialogs;
    // Held weakly by the chooser's completion, which does nothing once the provider is gone.
    std::shared_ptr<LauncherProvider*> self = std::make_shared<LauncherProvider*>(this);
    // Its searches end first.
    MovedFileSearch movedFiles;
};

} // namespace lumenfly
