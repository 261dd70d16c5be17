#pragma once

#include "panel/TabBarWidget.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class Executor;
class PanelAlertPresenter;
class PanelTab;

// The tabs as a capsule in the panel's header: symbol and title side by side per tab, a pill
// under the active one, and a round add button. Its sizes follow the panel's chrome scale; it
// behaves as its sister, the side strip, does.
class PanelTabBar final : public TabBarWidget {
public:
    struct Inputs {
        std::vector<std::shared_ptr<PanelTab>> tabs;
        QUuid activeID;
        std::function<void(QUuid)> onSelect;
        std::function<void()> onAdd;
        std::function<void(QUuid, QString)> onRename;
        std::function<void(QUuid)> onDelete;
        // Each tab's symbol before its title.
        bool showsIcons = true;
        std::function<void(QUuid, std::optional<QString>)> onSetSymbol;
        // The panel's chrome scale c.
        qreal chrome = 1.0;
    };

    // The lengths that follow the chrome scale, and the add button's, which does not.
    struct Metrics {
        int padding;
        int cellMinimumHeight;
        int cellSidePadding;
        int symbolSize;
        int titleSize;
        int addSide;
    };
    static Metrics metrics(qreal chrome);
    // Tabs share the capsule's width up to this much each.
    static constexpr int maximumCellWidth = 120;

    PanelTabBar(Inputs inputs, Localization localization, Executor& executor, PanelAlertPresenter& alerts,
        QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void layoutCells(bool glide) override;

private:
    int cellHeight() const;
    int rowHeight() const;
    int tabsWidth() const;
    QRectF capsuleRect() const;

    Inputs inputs;
};

} // namespace lumenfly
