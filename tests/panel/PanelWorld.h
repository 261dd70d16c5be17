#pragma once

#include "model/ConfigurationStore.h"
#include "model/ModelTestSupport.h"
#include "model/PanelTab.h"
#include "model/RowProvider.h"
#include "model/RowProviderFactory.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/OverlayController.h"
#include "panel/PanelAlert.h"
#include "platform/sim/SimQuickLookPanel.h"
#include "platform/sim/SimScreens.h"
#include "runtime/ManualExecutor.h"
#include "runtime/NotificationCenter.h"
#include "services/QuickLookController.h"

#include <QStringList>

#include <deque>
#include <map>
#include <utility>

namespace lumenfly::test {

// Keys and modifiers as the panel's tests press them.
using Key = OverlayController::Key;
constexpr auto none = Qt::NoModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto alt = Qt::AltModifier;

// What the panel handed to the outside world, in order.
using CallLog = QStringList;

// A row whose tiles the test sets by row id; it logs what the panel asks of it.
class FakeProvider final : public RowProvider {
public:
    FakeProvider(std::shared_ptr<TabRow> row, std::map<QUuid, std::vector<RowItem>>& itemsByRow, CallLog& log)
        : row(std::move(row)), itemsByRow(itemsByRow), log(log)
    {
    }

    TabRowType id() const override { return row->type.get(); }
    void refresh() override
    {
        ++refreshes;
        setItems(itemsByRow[row->id]);
    }
    void activate(const RowItem& item) override { log << QStringLiteral("activate %1").arg(item.id); }
    // Items whose activation only asks a question, as an untrusted plugin's tile does.
    bool activationAsks(const RowItem& item) const override { return item.id.startsWith(QStringLiteral("ask")); }
    // Only the kinds that keep lists of their own let an item go.
    std::vector<RowAction> itemActions(const RowItem&) const override
    {
        return id() == TabRowType::clipboard || id() == TabRowType::recentItems ? std::vector {RowAction::removeFromList} : std::vector<RowAction> {};
    }
    void perform(RowAction, const RowItem& item) override
    {
        std::erase_if(itemsByRow[row->id], [&](const RowItem& each) { return each.id == item.id; });
        log << QStringLiteral("remove %1").arg(item.id);
    }

    std::shared_ptr<TabRow> row;
    std::map<QUuid, std::vector<RowItem>>& itemsByRow;
    CallLog& log;
    int refreshes = 0;
};

class FakeFactory final : public RowProviderFactory {
public:
    FakeFactory(std::map<QUuid, std::vector<RowItem>>& itemsByRow, CallLog& log) : itemsByRow(itemsByRow), log(log) {}
    std::shared_ptr<RowProvider> makeProvider(const std::shared_ptr<TabRow>& row, const std::shared_ptr<ModelContext>&) override
    {
        return std::make_shared<FakeProvider>(row, itemsByRow, log);
    }

private:
    std::map<QUuid, std::vector<RowItem>>& itemsByRow;
    CallLog& log;
};

// Alerts answered from a script, in order; an alert without a scripted answer waits.
class ScriptedAlerts final : public PanelAlertPresenter {
public:
    void present(const PanelAlert& alert, Completion completion) override
    {
        shown.push_back(alert);
        if (answers.empty()) {
            waiting.push_back(std::move(completion));
            return;
        }
        const auto answer = answers.front();
        answers.pop_front();
        completion(answer);
    }

    std::deque<PanelAlertAnswer> answers;
    std::vector<PanelAlert> shown;
    std::vector<Completion> waiting;
};

inline RowItem item(const QString& id, std::optional<QUrl> file = std::nullopt)
{
    RowItem made;
    made.id = id;
    made.title = id;
    if (file)
        made.preview = PreviewSource::file(*file);
    return made;
}

inline std::vector<RowItem> items(const QString& prefix, int count)
{
    std::vector<RowItem> made;
    for (int index = 0; index < count; ++index)
        made.push_back(item(QStringLiteral("%1%2").arg(prefix).arg(index)));
    return made;
}

inline Screen screenOfWidth(double width)
{
    Screen screen;
    screen.identifier = QStringLiteral("HDMI-1");
    screen.frame = RectF(0, 0, width, 900);
    screen.visibleFrame = RectF(0, 0, width, 870);
    return screen;
}

inline IndexedApp app(const QString& name)
{
    IndexedApp made;
    made.name = name;
    made.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/%1.desktop").arg(name.toLower()));
    return made;
}

// A panel over tabs whose rows are the given kinds, every provider a fake.
class PanelWorld {
public:
    explicit PanelWorld(std::vector<std::vector<TabRowType>> tabKinds = {{TabRowType::applications}})
    {
        storage->onLoad = [this, tabKinds] {
            ConfigurationLoadResult::Loaded loaded;
            for (const auto& kinds : tabKinds) {
                std::vector<std::shared_ptr<TabRow>> rows;
                for (const TabRowType kind : kinds)
                    rows.push_back(std::make_shared<TabRow>(kind));
                loaded.tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), QString(), std::nullopt, std::move(rows)));
            }
            loaded.preferences = std::make_unique<Preferences>();
            loaded.preferences->activeTabID.set(loaded.tabs.front()->id);
            return ConfigurationLoadResult {std::move(loaded)};
        };
        store = std::make_unique<ConfigurationStore>(std::unique_ptr<ConfigurationStorage>(storage), virtualClock());
        registry = std::make_unique<RowRegistry>(*store, nullptr, std::make_shared<FakeFactory>(itemsByRow, log));
        screens.setScreens({screenOfWidth(1440)});
    }

    // The panel's timers end with it; their last steps run here.
    ~PanelWorld()
    {
        panel.reset();
        executor.runUntilIdle();
    }

    // The rows of the active tab, by index.
    std::shared_ptr<TabRow> rowAt(int index) const { return store->activeTab()->rows.get().at(index); }
    void setItems(int rowIndex, std::vector<RowItem> list) { itemsByRow[rowAt(rowIndex)->id] = std::move(list); }
    FakeProvider& provider(int index) const { return static_cast<FakeProvider&>(*registry->providers().at(index)); }

    // Opens the panel: fresh providers, every one refreshed.
    OverlayController& open()
    {
        registry->reload();
        OverlayController::Callbacks callbacks;
        callbacks.onClose = [this] {
            log << QStringLiteral("close");
            if (const auto hook = closeHook)
                hook();
        };
        callbacks.searchApps = [this]() -> const std::vector<IndexedApp>& { return apps; };
        callbacks.onLaunchApp = [this](const QUrl& url) { log << QStringLiteral("launch %1").arg(url.toString()); };
        callbacks.openSettings = [this] { log << QStringLiteral("settings"); };
        callbacks.mouseLocation = [this] { return pointer; };
        panel = std::make_unique<OverlayController>(
            OverlayController::Services {*store, *registry, executor, notifications, quickLook, alerts, screens, Localization()}, std::move(callbacks));
        return *panel;
    }

    ManualExecutor executor;
    FakeStorage* storage = new FakeStorage;
    std::unique_ptr<ConfigurationStore> store;
    std::map<QUuid, std::vector<RowItem>> itemsByRow;
    CallLog log;
    std::unique_ptr<RowRegistry> registry;
    NotificationCenter notifications;
    SimQuickLookPanel quickLookPanel;
    QuickLookController quickLook {quickLookPanel};
    ScriptedAlerts alerts;
    SimScreens screens;
    std::vector<IndexedApp> apps;
    QPointF pointer;
    // Run when the panel asks to close, after it was logged.
    std::function<void()> closeHook;
    std::unique_ptr<OverlayController> panel;
};

// Three rows of 3, 0 and 4 items: the shapes every move has to get right.
struct ThreeRows : PanelWorld {
    ThreeRows() : PanelWorld({{TabRowType::clipboard, TabRowType::folder, TabRowType::recentItems}})
    {
        setItems(0, items(QStringLiteral("a"), 3));
        setItems(2, items(QStringLiteral("c"), 4));
    }
};

inline std::pair<int, int> selectionOf(const OverlayController& panel)
{
    return {panel.selectedRowIndex(), panel.selectedItemIndex()};
}

} // namespace lumenfly::test
