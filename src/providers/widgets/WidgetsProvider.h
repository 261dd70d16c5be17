#pragma once

#include "model/RowProvider.h"
#include "model/TabRow.h"
#include "runtime/CancellationToken.h"
#include "widgets/WidgetExamples.h"
#include "widgets/WidgetHosts.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class PluginFileActions;
class WidgetAlertPresenter;
class WidgetHost;
class WidgetPluginBridge;
class WidgetWeb;
class WorkspaceClient;

// The widgets row: one tile per folder of the row's folder that holds a "widget.html", each with
// the host that runs its page. Hosts are kept by widget across refreshes, so a live page stays
// live; a new provider's hosts start from their stored pictures. The folder is listed on every
// refresh, no watcher. Main thread only.
class WidgetsProvider final : public RowProvider, public WidgetHosts {
public:
    struct Options {
        // The folder a row without one gets; a row without either stays without widgets.
        std::optional<QString> defaultFolderPath;
        // Where the pictures of the pages are kept, one file per widget folder.
        QString snapshotDirectory;
        QUrl widgetTemplatesURL = WidgetExamples::widgetTemplatesURL();
        QUrl widgetsGuideURL = WidgetExamples::widgetsGuideURL();
    };

    // Gives the row a folder and a name when it lacks them, puts the examples into a new folder
    // that is missing or empty and saves through onChange when the row changed. Lists nothing and
    // makes no host yet. Every reference outlives it.
    WidgetsProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, WidgetPluginBridge& bridge, WidgetWeb& web,
        PluginFileActions& fileActions, WidgetAlertPresenter& alerts, Options options, std::function<void()> onChange);
    ~WidgetsProvider() override;
    WidgetsProvider(const WidgetsProvider&) = delete;
    WidgetsProvider& operator=(const WidgetsProvider&) = delete;

    TabRowType id() const override { return TabRowType::widgets; }
    void refresh() override;
    std::vector<RowAction> itemActions(const RowItem&) const override;
    void perform(RowAction action, const RowItem& item) override;
    std::vector<RowMenuAction> rowMenuActions() const override;
    void handleRowMenuAction(const RowMenuAction& action) override;
    void overlayDidShow() override;
    // Every live page is photographed and let go.
    void overlayDidHide() override;

    std::shared_ptr<WidgetHost> host(const QString& itemID) const override;
    [[nodiscard]] Subscription observeHosts(std::function<void()> onChange) override { return hostObservers.add(std::move(onChange)); }
    // Keyed by item id; exactly the ids of items() after every refresh.
    const QHash<QString, std::shared_ptr<WidgetHost>>& hosts() const { return hostTable; }

    // The widget folders, links resolved, each once, in tile order.
    QStringList scanWidgetFolders() const;
    // In order: names by code point once canonically composed, so upper case comes first.
    static void sortByFolderName(QStringList& folders);

    // Asks for a name and, once answered, makes a widget from the blank page and opens its folder.
    void createWidget();
    // Copies a folder the user chooses into the row's folder under a free name.
    void addWidget();
    // Points the row at a folder the user chooses: its name follows; no examples are written.
    void chooseFolder();
    void openWidgetsFolder();

    // A typed name made fit for a folder name; may be empty.
    static QString sanitizedFolderName(const QString& typed);
    // "<parent>/<name>" when nothing is there, else the first free "<name>-<n>".
    static QString uniqueFolderURL(const QString& parent, const QString& name);

    const TabRow& row() const { return *tabRow; }
    bool isOverlayVisible() const { return overlayVisible; }
    const QString& snapshotDirectory() const { return options.snapshotDirectory; }

private:
    std::optional<QString> folder() const;
    void removeWidget(const std::shared_ptr<WidgetHost>& host);
    void finishRemoval(const QString& itemID, const QString& folderPath, const QString& snapshotFolder);
    void writeNewWidget(const QString& folder, const QString& typed);
    void copyWidget(const QString& source);
    void folderChosen(const QString& path);
    void setHosts(QHash<QString, std::shared_ptr<WidgetHost>> hosts);
    // Whether this provider still stands, for what answers after it may be gone.
    std::function<bool()> isAliveCheck() const;

    std::shared_ptr<TabRow> tabRow;
    WorkspaceClient& workspace;
    WidgetPluginBridge& bridge;
    WidgetWeb& web;
    PluginFileActions& fileActions;
    WidgetAlertPresenter& alerts;
    Options options;
    std::function<void()> onChange;

    QHash<QString, std::shared_ptr<WidgetHost>> hostTable;
    SubscriberList<> hostObservers;
    bool overlayVisible = false;
    // Cleared at destruction: a dialog's answer or a move to the Trash may arrive after it.
    std::shared_ptr<bool> isAlive = std::make_shared<bool>(true);
    // Ends the open dialogs when the panel hides or the provider goes.
    CancellationSource dialogs;
};

} // namespace lumenfly
