/*
 * Wraps the global shortcuts and posts a notification when the panel's shortcut is refused.
 * Registering a handler, setting a shortcut and changing the suspension are forwarded first and
 * then followed by check(), which also runs on each refusal change. What has been told is
 * remembered by shortcut, so repeated checks stay quiet.
 */
#include "shell/ShortcutRefusalNotice.h"

#include "platform/DesktopNotifications.h"

namespace lumenfly {

ShortcutRefusalNotice::ShortcutRefusalNotice(GlobalShortcuts& shortcuts, ShortcutName panelShortcut, DesktopNotifications& notifications,
    Localization localization, std::function<void()> openShortcutSettings)
    : shortcuts(shortcuts)
    , panelShortcut(std::move(panelShortcut))
    , notifications(notifications)
    , localization(std::move(localization))
    , openShortcutSettings(std::move(openShortcutSettings))
    , answers(this->shortcuts.onRefusalChange([this] { check(); }))
{
}

Subscription ShortcutRefusalNotice::onKeyDown(const ShortcutName& name, std::function<void()> handler)
{
    Subscription subscription = shortcuts.onKeyDown(name, std::move(handler));
    check();
    return subscription;
}

void ShortcutRefusalNotice::setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut)
{
    shortcuts.setShortcut(name, shortcut);
    check();
}

void ShortcutRefusalNotice::setSuspended(bool isSuspended)
{
    // Set before the call, so a refusal change announced from inside it already meets the new
    // state in check().
    suspended = isSuspended;
    shortcuts.setSuspended(isSuspended);
    check();
}

void ShortcutRefusalNotice::check()
{
    if (suspended)
        return;
    const std::optional<KeyShortcut> current = shortcuts.shortcut(panelShortcut);
    // Forgotten only for another shortcut: one not refused yet may be waiting for its answer.
    if (told != current)
        told.reset();
    // With A told, setting B resets the memory, and a refused B is told; returning to A tells A
    // again. Clearing the shortcut resets it too.
    if (!current || !shortcuts.refusal(panelShortcut) || told)
        return;
    // Recorded before posting, so a check() reached from there stays quiet.
    told = current;
    const DesktopNotification notification {
        .title = localization.localizedString(QStringLiteral("notification.shortcutTaken.title"), current->text()),
        .body = localization.localizedString(QStringLiteral("notification.shortcutTaken.body")),
        .actionLabel = localization.localizedString(QStringLiteral("notification.shortcutTaken.action")),
    };
    notifications.post(
        notification,
        [alive = std::weak_ptr<int>(lifetime), open = openShortcutSettings] {
            if (alive.lock() && open)
                open();
        },
        {});
}

} // namespace lumenfly
