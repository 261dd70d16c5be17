#pragma once

#include "TilePixels.h"

#include "rowviews/RowItemActions.h"
#include "rowviews/TabRowView.h"
#include "rowviews/TileStrip.h"
#include "rowviews/WidgetTile.h"
#include "runtime/ManualExecutor.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetHosts.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumenfly::test {

struct NoBridge final : WidgetPluginBridge {
    QCoro::Task<WidgetPluginResult> pluginOutput(QString) override { co_return WidgetPluginResult {}; }
};

inline RowItem widgetItem(const QString& name)
{
    RowItem item;
    item.id = QStringLiteral("widget-/w/") + name;
    item.title = name;
    return item;
}

// A widgets row: its items, a host for the items the test gives one, the four tile commands.
// Records every command it is given.
class FakeWidgetsProvider final : public RowProvider, public WidgetHosts {
public:
    TabRowType id() const override { return TabRowType::widgets; }
    void refresh() override { setItems(tiles); }
    std::vector<RowAction> itemActions(const RowItem&) const override { return actions; }
    void perform(RowAction action, const RowItem& item) override
    {
        calls.push_back(std::string(RowItemActions::presentation(action).titleKey) + " " + item.title.toStdString());
    }
    std::shared_ptr<WidgetHost> host(const QString& itemID) const override
    {
        const auto found = hosts.find(itemID);
        return found == hosts.end() ? nullptr : found->second;
    }
    Subscription observeHosts(std::function<void()> onChange) override { return hostObservers.add(std::move(onChange)); }

    void setHosts(std::map<QString, std::shared_ptr<WidgetHost>> newHosts)
    {
        hosts = std::move(newHosts);
        hostObservers.notify();
    }

    std::vector<RowItem> tiles;
    std::map<QString, std::shared_ptr<WidgetHost>> hosts;
    std::vector<RowAction> actions {RowAction::reloadWidget, RowAction::editWidget, RowAction::openInFinder, RowAction::removeWidget};
    std::vector<std::string> calls;
    SubscriberList<> hostObservers;
};

// A row of another kind with the same items.
class PlainProvider final : public RowProvider {
public:
    TabRowType id() const override { return TabRowType::applications; }
    void refresh() override { setItems(tiles); }

    std::vector<RowItem> tiles;
};

// Widget hosts on a virtual clock: a tile's page is made only when the test runs the main queue.
struct HostWorld {
    std::shared_ptr<WidgetHost> host(const QString& name)
    {
        const RowItem item = widgetItem(name);
        return std::make_shared<WidgetHost>(item.id, name, QStringLiteral("/w/") + name, bridge, web);
    }

    // A stored picture for the host, as the provider loads it.
    void storePicture(WidgetHost& host, const QImage& picture)
    {
        ASSERT_TRUE(picture.save(WidgetHost::snapshotURL(host.folder(), pictures.path())));
        host.loadSnapshot(pictures.path());
    }

    ManualExecutor executor;
    NoBridge bridge;
    // Pages may be shown unless the test says otherwise; where a page is made, the web tests have
    // turned the engine's sandbox off themselves.
    WebEngineSandbox::State sandbox = WebEngineSandbox::State::available;
    Queue* sandboxCheckedOn = nullptr;
    WidgetWeb web {executor, [this] {
                       sandboxCheckedOn = executor.currentQueue();
                       return sandbox;
                   }};
    QTemporaryDir pictures;
};

// One widgets row of the panel, wide enough for about one widget tile so that its strip scrolls.
struct WidgetRowWorld : HostWorld {
    explicit WidgetRowWorld(std::shared_ptr<RowProvider> rowProvider = nullptr, TileSize tileSize = TileSize::medium, qreal panelTileScale = 1.0,
        WebEngineSandbox::State pageSandbox = WebEngineSandbox::State::available)
    {
        sandbox = pageSandbox;
        provider = std::make_shared<FakeWidgetsProvider>();
        for (const char* name : {"clock", "calendar", "bars"}) {
            provider->tiles.push_back(widgetItem(QString::fromLatin1(name)));
            provider->hosts[provider->tiles.back().id] = host(QString::fromLatin1(name));
        }
        provider->refresh();
        TabRowView::Inputs inputs;
        inputs.provider = rowProvider ? rowProvider : provider;
        inputs.tileSize = tileSize;
        inputs.panelTileScale = panelTileScale;
        inputs.executor = &executor;
        inputs.panel.selectedItemID = [this] { return selected; };
        inputs.panel.select = [this](const QString& id) {
            selected = id;
            view->selectionChanged();
        };
        inputs.panel.keyboardSelectionMouseAnchor = [] { return std::optional<QPointF>(); };
        inputs.panel.clearKeyboardSelectionMouseAnchor = [] {};
        inputs.panel.mouseLocation = [] { return QPointF(); };
        view = std::make_unique<TabRowView>(std::move(inputs), false);
        view->popUpMenu = [this](const Menu& menu) { menus.push_back(menu); };
        view->resize(300, view->sizeHint().height());
        view->show();
        // The tiles asked about the sandbox; its check answers on a worker, after they were made.
        executor.runUntilIdle();
    }

    WidgetTile* widgetTile(int index) const
    {
        const auto tiles = view->tiles();
        return index < int(tiles.size()) ? dynamic_cast<WidgetTile*>(tiles[std::size_t(index)]) : nullptr;
    }

    // The tiles are painted, then the main queue runs: what the panel's first frame starts.
    void paintAndRun()
    {
        view->grab();
        executor.runUntilIdle();
    }

    std::shared_ptr<FakeWidgetsProvider> provider;
    std::optional<QString> selected;
    std::vector<Menu> menus;
    std::unique_ptr<TabRowView> view;
};

// The tile settles at its selection look at once.
inline void settleSelection(TileView& tile)
{
    for (QVariantAnimation* animation : tile.findChildren<QVariantAnimation*>())
        animation->setCurrentTime(animation->duration());
}

// A picture whose top tenth is blue and the rest red: drawn filling a wider face, the blue band
// is cut off.
inline QImage bandedPicture()
{
    QImage picture(200, 200, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, 200, 20), Qt::blue);
    return picture;
}


} // namespace lumenfly::test
