#pragma once

#include "model/Menu.h"
#include "rowviews/TileView.h"
#include "runtime/Subscription.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace lumenfly {

class Executor;
class WidgetHost;
class WidgetWebView;

// The tile of one widget: a rounded face holding the widget's live page, with the page's stored
// picture under it until the page has rendered, and the widget's name below. Unlike the other
// tiles it takes the pointer, so the page can be used; the name and the margins pass it on to the
// row. The host owns the web view: the tile only lays it out, and makes one through the host when
// it is painted without one, after that first frame, so the picture shows before any page loads.
class WidgetTile final : public TileView {
public:
    static constexpr int inset = 8;
    static constexpr int nameSpacing = 4;
    static constexpr int namePixelSize = 11;
    static constexpr qreal cornerRadius = 14;

    // 220 x 138 points times `scale`, each rounded to whole points.
    static QSize faceSize(qreal scale);

    // `menuItems`: the item's menu, asked for at each right click on the page. `executor` outlives
    // the tile.
    WidgetTile(RowItemView view, std::shared_ptr<WidgetHost> host, std::function<Menu()> menuItems, Executor& executor,
        TileLoaders loaders, Localization localization = Localization(), QWidget* parent = nullptr);
    ~WidgetTile() override;

    const std::shared_ptr<WidgetHost>& host() const { return widgetHost; }
    // The web view laid into the face; null while the host has none or another tile took it.
    WidgetWebView* webView() const;
    // Whether the stored picture is drawn under the page: while there is one and the page has not
    // rendered.
    bool showsSnapshot() const;
    // What the face says instead where the page cannot be shown here, and why; empty where it can.
    QString noticeText() const;
    // The face at the current selection look, in the tile's coordinates.
    QRectF faceRect() const;
    // Where the page lies: the face, inside the selection's border. A page that draws no
    // background of its own is composed over every widget of the window, so nothing the tile
    // draws over it would show.
    QRect pageRect() const;

    // A right click on the page: pops up the item's menu and says whether it had entries; without
    // any the page shows its own.
    bool showMenu(const QPoint& globalPosition);
    // How the menu pops up; the row sets it.
    std::function<void(const Menu& menu, const QPoint& globalPosition)> popUpMenu;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void selectionMoved() override;

private:
    QFont nameFont() const;
    void takeWebView(WidgetWebView* web);
    // Wheels over the page and the page's inner widgets go to the row.
    void watchPage(WidgetWebView* web, bool isWatching);
    void askForWebView();
    void placePage();
    void passWheelOn(QWheelEvent* event);

    std::shared_ptr<WidgetHost> widgetHost;
    std::function<Menu()> menuItems;
    Localization texts;
    Executor* executor;
    QPointer<WidgetWebView> shownWebView;
    bool isAskingForWebView = false;
    Subscription webViewSubscription;
    Subscription snapshotSubscription;
    Subscription renderSubscription;
    Subscription sandboxSubscription;
};

} // namespace lumenfly
