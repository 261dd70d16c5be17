#include "ui/MenuPresenter.h"

#include "ui/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QWidget>

#include <algorithm>

namespace lumenfly::MenuPresenter {
namespace {

// QAction has no colour of its own: the style finds the entry it paints and tints its title.
class MenuStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            if (const QColor color = titleColorAt(*item, widget); color.isValid()) {
                QStyleOptionMenuItem tinted(*item);
                // A coloured title keeps its colour when disabled, as plugins' coloured info lines expect.
                for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
                        tinted.palette.setColor(group, role, color);
                }
                QProxyStyle::drawControl(element, &tinted, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Section headers carry their titles. A menu taller than its screen scrolls: split into
    // columns it would run off the screen's side.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_SupportsSections || hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    static QColor titleColorAt(const QStyleOptionMenuItem& item, const QWidget* widget)
    {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        const QAction* action = menu ? menu->actionAt(item.rect.center()) : nullptr;
        if (!action)
            return {};
        if (action->property(destructiveProperty).toBool())
            return destructiveColor(item.palette);
        return action->property(titleColorProperty).value<QColor>();
    }
};

// A shape drawn in the menu's text colour, dimmed like the text when the entry is disabled.
QIcon templateIcon(const QImage& image, const QPalette& palette)
{
    const auto tinted = [&image](const QColor& color) {
        QImage shape = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shape.rect(), color);
        painter.end();
        return QPixmap::fromImage(shape);
    };
    QIcon icon;
    icon.addPixmap(tinted(palette.color(QPalette::Active, QPalette::WindowText)), QIcon::Normal);
    icon.addPixmap(tinted(palette.color(QPalette::Active, QPalette::HighlightedText)), QIcon::Selected);
    icon.addPixmap(tinted(palette.color(QPalette::Disabled, QPalette::WindowText)), QIcon::Disabled);
    return icon;
}

QIcon iconFor(const MenuItem& item, const QPalette& palette)
{
    if (item.iconName && Symbols::exists(*item.iconName))
        return Symbols::icon(*item.iconName);
    if (!item.image || item.image->isNull())
        return {};
    if (item.isTemplateImage)
        return templateIcon(*item.image, palette);
    return QIcon(QPixmap::fromImage(*item.image));
}

void describe(QAction& action, const MenuItem& item, const QPalette& palette)
{
    action.setObjectName(item.identifier);
    action.setIcon(iconFor(item, palette));
    action.setEnabled(item.isEnabled);
    if (item.isChecked) {
        action.setCheckable(true);
        action.setChecked(true);
    }
    if (!item.subtitle.isEmpty())
        action.setToolTip(item.subtitle);
    if (!item.shortcut.isEmpty()) {
        // Shown beside the title; the menu's owner handles the key itself while the menu is closed.
        action.setShortcut(QKeySequence(item.shortcut, QKeySequence::PortableText));
        action.setShortcutContext(Qt::WidgetShortcut);
    }
    if (item.isDestructive)
        action.setProperty(destructiveProperty, true);
    if (item.titleColor && item.titleColor->isValid())
        action.setProperty(titleColorProperty, *item.titleColor);
}

void fillWith(QMenu& target, const Menu& menu, QStyle* style)
{
    target.setStyle(style);
    if (std::ranges::any_of(menu.items, [](const MenuItem& item) { return !item.subtitle.isEmpty(); }))
        target.setToolTipsVisible(true);
    for (const MenuItem& item : menu.items) {
        if (item.isSeparator) {
            target.addSeparator();
        } else if (item.isSectionHeader) {
            target.addSection(item.title)->setObjectName(item.identifier);
        } else if (item.submenu) {
            QMenu* submenu = target.addMenu(item.title);
            submenu->setObjectName(item.identifier);
            describe(*submenu->menuAction(), item, target.palette());
            fillWith(*submenu, *item.submenu, style);
        } else {
            QAction* action = target.addAction(item.title);
            describe(*action, item, target.palette());
            if (item.handler) {
                // A handler may destroy whatever showed the menu, so it runs last and from its own copy.
                QObject::connect(action, &QAction::triggered, action, [handler = item.handler] {
                    const auto run = handler;
                    run();
                });
            }
        }
    }
}

} // namespace

QColor destructiveColor(const QPalette& palette)
{
    const bool isDark = palette.color(QPalette::Window).lightness() < 128;
    return isDark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
}

void fill(QMenu& target, const Menu& menu)
{
    if (auto* style = dynamic_cast<MenuStyle*>(target.style())) {
        fillWith(target, menu, style);
        return;
    }
    // Not a child of the menu: a widget must not outlive the style it paints with.
    auto* style = new MenuStyle;
    QObject::connect(&target, &QObject::destroyed, style, &QObject::deleteLater);
    fillWith(target, menu, style);
}

std::unique_ptr<QMenu> build(const Menu& menu)
{
    auto menuWidget = std::make_unique<QMenu>();
    fill(*menuWidget, menu);
    return menuWidget;
}

QMenu* popUp(const Menu& menu, QPoint globalPosition)
{
    QMenu* shown = build(menu).release();
    // Deleted once back in the event loop, after the chosen entry's handler has run.
    QObject::connect(shown, &QMenu::aboutToHide, shown, &QObject::deleteLater);
    shown->popup(globalPosition);
    return shown;
}

QMenu* showFromAnchor(const Menu& menu, QWidget* anchor)
{
    if (!anchor || !anchor->isVisible())
        return nullptr;
    QWidget* window = anchor->window();
    window->raise();
    window->activateWindow();
    return popUp(menu, anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
}

} // namespace lumenfly::MenuPresenter
