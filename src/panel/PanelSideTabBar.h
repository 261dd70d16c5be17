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

// The tabs as a vertical strip along the panel's left or right edge: symbol over title per tab,
// a pill under the active one with an accent marker at the panel edge, and a dashed add button.
// It does not scale with the panel's size. Its sister, the top bar, behaves the same.
class PanelSideTabBar final : public TabBarWidget {
public:
    struct Inputs {
        std::vector<std::shared_ptr<PanelTab>> tabs;
        QUuid activeID;
        std::function<void(QUuid)> onSelect;
        std::function<void()> onAdd;
        std::function<void(QUuid, QString)> onRename;
        std::function<void(QUuid)> onDelete;
        std::function<void(QUuid, std::optional<QString>)> onSetSymbol;
        // The floating panel style: the strip hugs its tabs as a card of its own.
        bool isFloating = false;
        // The panel edge the strip stands at: Qt::LeftEdge or Qt::RightEdge.
        Qt::Edge edge = Qt::LeftEdge;
        // How round the panel's corners are where a docked strip meets them; the strip's own
        // corners at the panel edge follow them.
        qreal outerCornerRadius = 0;
    };

    static constexpr int stripWidth = 72;
    static constexpr int cellWidth = 56;
    static constexpr int addSide = 32;

    PanelSideTabBar(Inputs inputs, Localization localization, Executor& executor, PanelAlertPresenter& alerts,
        QWidget* parent = nullptr);

    // A floating strip is a card whose shadow falls around it: the widget is larger than the
    // strip by these margins then, nothing otherwise.
    QMargins shadowMargins() const;
    QRect stripRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void layoutCells(bool glide) override;

private:
    int cellHeight() const;
    int naturalHeight() const;

    Inputs inputs;
};

} // namespace lumenfly
