/*
 * Paints a widget's face, stored picture, notice and name, and lays the host's live page over the
 * face as a child widget. A paint that finds no page posts a request to the main executor; the
 * page then arrives through `takeWebView`, either from the host's observer or from the posted
 * task. Taking it reparents the page, filters its events and places it. Tiles can share one host,
 * and the page's parent tells which of them has it. The selection amount drives both the painting
 * and the page's geometry, so both have to follow when it moves.
 */
#include "rowviews/WidgetTile.h"

#include "rowviews/GlassStyles.h"
#include "rowviews/ViewColors.h"
#include "runtime/Executor.h"
#include "ui/MenuPresenter.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetWebView.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace lumenfly {

namespace {

constexpr int overhang = TileImage::overhang;
constexpr qreal faceWidth = 220;
constexpr qreal faceHeight = 138;
constexpr qreal lift = 2;
constexpr qreal growth = 0.02;
constexpr qreal borderWidth = 2;
constexpr qreal glowOpacity = 0.45;
constexpr qreal glowRadius = 6;
constexpr qreal restingFill = 0.02;
constexpr qreal selectedFill = 0.14;
constexpr qreal noticeMargin = 12;

// The rounded face as a region: a child widget is clipped by regions only.
QRegion roundedRegion(QSize size, qreal radius)
{
    // The curve is flattened to a polygon with whole-point corners, as a region holds no
    // fractions.
    return QRegion(GlassStyles::roundedShape(QRectF(QPointF(), QSizeF(size)), radius).toFillPolygon().toPolygon());
}

} // namespace

QSize WidgetTile::faceSize(qreal scale)
{
    // At scale 0.75 the face is 165 x 103.5, which rounds to 165 x 104.
    return QSize(int(std::lround(faceWidth * scale)), int(std::lround(faceHeight * scale)));
}

WidgetTile::WidgetTile(RowItemView view, std::shared_ptr<WidgetHost> host, std::function<Menu()> menuItems, Executor& executor,
    TileLoaders loaders, Localization localization, QWidget* parent)
    : TileView(std::move(view), std::move(loaders), localization, parent)
    , widgetHost(std::move(host))
    , menuItems(std::move(menuItems))
    , texts(std::move(localization))
    , executor(&executor)
{
    // The host is used without a null check from here on, in the destructor's members and in every
    // paint.
    Q_ASSERT(widgetHost);
    // The attribute would also keep mouse events from child widgets, so the page could not be used
    // while it was set.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Pointer moves over the margins and the name go on to the row, which hovers and selects.
    setMouseTracking(true);
    popUpMenu = [](const Menu& menu, const QPoint& globalPosition) { MenuPresenter::popUp(menu, globalPosition); };
    // A virtual call made here already reaches this class's `sizeHint`, so the fixed size has room
    // for the face and the name.
    setFixedSize(sizeHint());
    placePage();
    // These callbacks hold a bare `this`. The subscriptions are the last members declared and so
    // the first destroyed, before the fields that the callbacks read.
    webViewSubscription = widgetHost->observeWebView([this](const QPointer<WidgetWebView>& web) { takeWebView(web.data()); });
    snapshotSubscription = widgetHost->observeSnapshot([this](const QImage&) { update(); });
    renderSubscription = widgetHost->observeDidRenderLive([this](const bool&) { update(); });
    sandboxSubscription = widgetHost->observeSandbox([this](const WebEngineSandbox::State&) {
        // The notice is painted text and not a label, so the accessible description has to carry
        // it too and is renewed with each state.
        setAccessibleDescription(noticeText());
        if (widgetHost->canShowPage())
            WidgetWebView::prepareWindowForPages(*this);
        update();
    });
    // The observer above handles later changes; this handles a host that can show pages already.
    if (widgetHost->canShowPage())
        WidgetWebView::prepareWindowForPages(*this);
    // The host may have made its page for another tile. Taking it here moves it out of that tile.
    if (WidgetWebView* web = widgetHost->webView())
        takeWebView(web);
    setAccessibleDescription(noticeText());
}

// The host deletes its web view; a tile that goes first only gives it back.
WidgetTile::~WidgetTile()
{
    // `shownWebView` can still name a page that another tile has taken since. The parent check
    // leaves that one, and the menu callback set on it, alone.
    if (WidgetWebView* web = shownWebView.data(); web && web->parentWidget() == this) {
        web->showTileMenu = nullptr;
        web->hide();
        // This has to happen before the QWidget destructor, which deletes the children still
        // parented here and would delete the host's page with them.
        web->setParent(nullptr);
    }
}

WidgetWebView* WidgetTile::webView() const
{
    // Nobody tells a tile that its page was moved to another one, so the pointer alone proves
    // nothing and the parent decides. The QPointer turns null by itself when the page is deleted.
    WidgetWebView* web = shownWebView.data();
    return web && web->parentWidget() == this ? web : nullptr;
}

bool WidgetTile::showsSnapshot() const
{
    return !widgetHost->snapshot().isNull() && !widgetHost->didRenderLive() && widgetHost->canShowPage();
}

QString WidgetTile::noticeText() const
{
    switch (widgetHost->sandbox()) {
    case WebEngineSandbox::State::runningAsRoot:
        return texts.localizedString(QStringLiteral("widgets.unavailable.runningAsRoot"));
    case WebEngineSandbox::State::refusedBySystem:
        return texts.localizedString(QStringLiteral("widgets.unavailable.refusedBySystem"));
    case WebEngineSandbox::State::available:
    case WebEngineSandbox::State::turnedOff:
    case WebEngineSandbox::State::checking:
        // While the sandbox is still being checked there is no notice; the sandbox observer
        // repaints when the state changes.
        break;
    }
    return {};
}

bool WidgetTile::showMenu(const QPoint& globalPosition)
{
    // The items are asked for anew at each call, so the menu follows the item's current state. A
    // missing callback counts as an empty menu.
    const Menu menu = menuItems ? menuItems() : Menu {};
    if (menu.items.empty())
        return false;
    // `popUpMenu` is called unchecked, so whoever replaces the default must set something
    // callable.
    popUpMenu(menu, globalPosition);
    return true;
}

QRectF WidgetTile::faceRect() const
{
    const QSizeF size = faceSize(view().scale);
    const qreal amount = selectionAmount();
    // The face grows about its centre while the centre rises. At scale 1 and full selection it
    // measures 224.4 x 140.76 and its centre is 2 points higher: the top edge rises 3.38 points,
    // the bottom edge 0.62, and each side moves out 2.2.
    const QPointF centre = QPointF(overhang + inset + size.width() / 2, overhang + inset + size.height() / 2 - lift * amount);
    const QSizeF grown = size * (1 + growth * amount);
    return QRectF(centre - QPointF(grown.width() / 2, grown.height() / 2), grown);
}

QFont WidgetTile::nameFont() const
{
    QFont name = font();
    name.setPixelSize(namePixelSize);
    return name;
}

QSize WidgetTile::sizeHint() const
{
    const QSize face = faceSize(view().scale);
    const int nameHeight = QFontMetrics(nameFont()).height();
    // At scale 1 this is 236 wide and 158 plus the name's height tall, before the overhang is
    // added on each side. `paintEvent` and `faceRect` count from the same insets, so they must
    // change together.
    return QSize(face.width() + 2 * inset, inset + face.height() + nameSpacing + nameHeight + inset)
        + QSize(2 * overhang, 2 * overhang);
}

void WidgetTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal amount = selectionAmount();
    const QSizeF size = faceSize(view().scale);
    const QRectF face = faceRect();

    painter.save();
    // Drawn at the face's resting size and scaled, so the glow's blur is made once per size.
    painter.translate(face.topLeft());
    // Up to the matching restore, the origin is the face's top left corner and lengths are those
    // of the resting face; the factor is 1.02 at full selection.
    painter.scale(face.width() / size.width(), face.height() / size.height());
    const QPainterPath shape = GlassStyles::roundedShape(QRectF(QPointF(), size), cornerRadius);
    if (amount > 0) {
        painter.save();
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(), size).adjusted(-overhang, -overhang, overhang, overhang));
        // The glow is kept outside the face, since the face's fill is nearly transparent and would
        // let it show through.
        painter.setClipPath(outside.subtracted(shape));
        GlassStyles::paintShadow(painter, shape, ViewColors::withOpacity(ViewColors::accent(palette()), glowOpacity * amount), glowRadius, QPointF());
        painter.restore();
    }
    // The fill's opacity goes from 0.02 to 0.14 with the selection, so it is 0.08 halfway.
    painter.fillPath(shape, ViewColors::withOpacity(ViewColors::primary(palette()), restingFill + (selectedFill - restingFill) * amount));
    if (showsSnapshot()) {
        const QImage& picture = widgetHost->snapshot();
        // The picture covers the whole face and what sticks out is clipped. A 400 x 400 picture on
        // a 220 x 138 face becomes 220 x 220 and starts at -41, losing the same amount above and
        // below.
        const QSizeF filled = QSizeF(picture.size()).scaled(size, Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF((size.width() - filled.width()) / 2, (size.height() - filled.height()) / 2), filled);
        painter.save();
        painter.setClipPath(shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
        painter.restore();
    }
    if (const QString notice = noticeText(); !notice.isEmpty()) {
        painter.setFont(nameFont());
        painter.setPen(ViewColors::primary(palette()));
        painter.drawText(QRectF(QPointF(), size).adjusted(noticeMargin, noticeMargin, -noticeMargin, -noticeMargin),
            Qt::AlignCenter | Qt::TextWordWrap, notice);
    }
    if (amount > 0) {
        painter.setPen(QPen(ViewColors::withOpacity(ViewColors::accent(palette()), amount), borderWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so moving in by half its width keeps the border inside
        // the face; the radius shrinks from 14 to 13 to stay parallel.
        const qreal half = borderWidth / 2;
        painter.drawRoundedRect(QRectF(QPointF(), size).adjusted(half, half, -half, -half), cornerRadius - half, cornerRadius - half);
    }
    // The name is drawn after the restore, so it stays still while the face lifts and grows.
    painter.restore();

    const QFont name = nameFont();
    const QFontMetrics metrics(name);
    const QRect nameRect(overhang + inset, overhang + inset + int(size.height()) + nameSpacing, int(size.width()), metrics.height());
    painter.setFont(name);
    painter.setPen(ViewColors::primary(palette()));
    painter.drawText(nameRect, Qt::AlignCenter, metrics.elidedText(widgetHost->name(), Qt::ElideMiddle, nameRect.width()));

    // Where the page cannot be shown, no engine is started at all: it would end the process.
    if (!widgetHost->webView() && widgetHost->canShowPage())
        askForWebView();
}

void WidgetTile::selectionMoved()
{
    // The page is a child widget with its own geometry, so a repaint alone would leave it behind
    // as the face moves.
    placePage();
    update();
}

bool WidgetTile::eventFilter(QObject* watched, QEvent* event)
{
    // A tile that lost its page to another tile still has its filters on it. `webView()` is null
    // there, so those events pass through untouched.
    WidgetWebView* web = webView();
    auto* watchedWidget = qobject_cast<QWidget*>(watched);
    if (!web || !watchedWidget || (watchedWidget != web && !web->isAncestorOf(watchedWidget)))
        return TileView::eventFilter(watched, event);
    // Each added widget is filtered as well, so children added to it later are noticed in the same
    // way. The child may not be fully constructed yet, so it is only asked whether it is a widget.
    if (event->type() == QEvent::ChildAdded) {
        // The engine adds its view, and the widget that takes the page's input once the page is made.
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
    } else if (event->type() == QEvent::Wheel) {
        // Never the page's: the row scrolls.
        passWheelOn(static_cast<QWheelEvent*>(event));
        // True ends the delivery here, so the page does not scroll along with the row.
        return true;
    }
    return TileView::eventFilter(watched, event);
}

void WidgetTile::resizeEvent(QResizeEvent* event)
{
    TileView::resizeEvent(event);
    placePage();
}

void WidgetTile::showEvent(QShowEvent* event)
{
    TileView::showEvent(event);
    // Another tile of the same widget may have taken the page meanwhile.
    if (WidgetWebView* web = widgetHost->webView(); web && web->parentWidget() != this)
        takeWebView(web);
}

void WidgetTile::takeWebView(WidgetWebView* web)
{
    if (WidgetWebView* old = webView(); old && old != web) {
        // The host let go of it and deletes it.
        watchPage(old, false);
        old->showTileMenu = nullptr;
        old->hide();
    }
    shownWebView = web;
    if (web) {
        // Out of any other tile it was in.
        web->setParent(this);
        watchPage(web, true);
        // The page can outlive the tile, hence the QPointer. With the tile gone the answer is
        // false, as for an empty menu.
        web->showTileMenu = [tile = QPointer<WidgetTile>(this)](const QPoint& globalPosition) {
            return tile && tile->showMenu(globalPosition);
        };
        // `placePage` goes through `webView()`, which needs both the pointer and the new parent,
        // so it comes after both. Reparenting hides a widget, which is why the page is shown again
        // afterwards.
        placePage();
        web->show();
    }
    update();
}

void WidgetTile::watchPage(WidgetWebView* web, bool isWatching)
{
    const auto watch = [this, isWatching](QObject* object) {
        if (isWatching)
            object->installEventFilter(this);
        else
            object->removeEventFilter(this);
    };
    watch(web);
    // The search is recursive, so widgets at any depth that exist by now are covered; later ones
    // come through `ChildAdded`.
    for (QWidget* inside : web->findChildren<QWidget*>())
        watch(inside);
}

// After the frame being painted: the first page of the process starts the whole web engine, and
// the panel shows the stored pictures first.
void WidgetTile::askForWebView()
{
    // Several paints can happen before the posted task runs; the flag lets only the first of them
    // post.
    if (isAskingForWebView)
        return;
    isAskingForWebView = true;
    executor->main().post([tile = QPointer<WidgetTile>(this)] {
        if (!tile)
            return;
        // Cleared before the early returns below, so that a later paint can ask again if no page
        // is made this time.
        tile->isAskingForWebView = false;
        // A tile hidden meanwhile (the panel closed) starts no page.
        if (!tile->isVisible() || tile->widgetHost->webView())
            return;
        // The host's observer may already have handed over the page during this call; then
        // `webView()` equals `made` and it is not taken twice.
        WidgetWebView* made = tile->widgetHost->makeWebView();
        if (made && tile->webView() != made)
            tile->takeWebView(made);
    });
}

QRect WidgetTile::pageRect() const
{
    // At rest the page covers the whole face; at full selection it leaves 2 points on each side
    // for the border.
    const qreal inside = borderWidth * selectionAmount();
    return faceRect().adjusted(inside, inside, -inside, -inside).toRect();
}

void WidgetTile::placePage()
{
    WidgetWebView* web = webView();
    if (!web)
        return;
    if (const QRect page = pageRect(); web->geometry() != page) {
        web->setGeometry(page);
        // The mask is in the page's own coordinates, so only a change of geometry calls for a new
        // one. Its radius falls from 14 to 12 with the selection, to follow the border's inner
        // edge.
        web->setMask(roundedRegion(page.size(), cornerRadius - borderWidth * selectionAmount()));
    }
}

void WidgetTile::passWheelOn(QWheelEvent* event)
{
    for (QWidget* target = parentWidget(); target; target = target->parentWidget()) {
        // Each ancestor gets an event of its own, with the position mapped to its coordinates and
        // the global position unchanged.
        QWheelEvent passed(target->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
            event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
        // Sent events go to one widget only; the parents that a wheel goes on to are tried in turn.
        if (QCoreApplication::sendEvent(target, &passed) && passed.isAccepted())
            return;
        // The climb ends at the window, so a wheel never reaches a window that owns this one.
        if (target->isWindow())
            return;
    }
}

} // namespace lumenfly
