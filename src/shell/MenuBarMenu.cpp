/*
 * Builds the tray menu from the permissions, shortcut and callbacks as they stand at the call.
 * Missing permissions put their warnings at the top, followed by the panel, application and web
 * page entries, with quit last. Each title is looked up by a key that also serves as the entry's
 * identifier. Callbacks are copied into the entries, so choosing one doesn't need the MenuBarMenu
 * any more, but the permissions service must outlive the menu.
 */
#include "shell/MenuBarMenu.h"

#include "services/PermissionsService.h"

#include <utility>

namespace lumenfly {
namespace {

MenuItem entry(const Localization& localization, const QString& key, std::function<void()> handler)
{
    MenuItem item;
    item.title = localization.localizedString(key);
    item.identifier = key;
    item.handler = std::move(handler);
    return item;
}

// A line of text that cannot be chosen.
MenuItem notice(const Localization& localization, const QString& key)
{
    MenuItem item = entry(localization, key, {});
    item.isEnabled = false;
    return item;
}

// Calls a callback the caller may have left empty.
std::function<void()> call(std::function<void()> callback)
{
    return [callback = std::move(callback)] {
        if (callback)
            callback();
    };
}

// A text that makes no absolute URL opens nothing: a relative one would name no page.
std::function<void()> openAddress(const MenuBarMenu& menu, const QString& address)
{
    // Copies the two callbacks instead of capturing the menu reference, which may be gone by the
    // time the entry is chosen.
    return [openWebPage = menu.openWebPage, notShown = menu.onPageNotShown, address] {
        const QUrl url(address, QUrl::StrictMode);
        if (!openWebPage || !url.isValid() || url.isRelative())
            return;
        // The result may arrive after this handler has returned, so the inner closure holds its
        // own copies of the callback and the URL.
        openWebPage(url, [notShown, url](bool isShown) {
            if (!isShown && notShown)
                notShown(url);
        });
    };
}

} // namespace

Menu MenuBarMenu::menu() const
{
    const Localization& text = localization;
    PermissionsService* service = &permissions;
    // Read once, so the warning and the state of the show entry below agree within one menu.
    const bool accessibilityGranted = permissions.accessibilityGranted.get();
    Menu result;
    auto& items = result.items;

    if (!accessibilityGranted) {
        items.push_back(notice(text, QStringLiteral("menubar.accessibilityMissing")));
        if (canOpenSystemSettings) {
            MenuItem open = entry(text, QStringLiteral("menubar.openPrivacySettings"), [service] { service->openAccessibilitySettings(); });
            // Both privacy entries share one key and so one title; the suffix keeps their
            // identifiers apart when both permissions are missing.
            open.identifier += QStringLiteral(".accessibility");
            items.push_back(std::move(open));
        }
        items.push_back(MenuItem::separator());
    }
    if (!permissions.screenRecordingGranted.get()) {
        items.push_back(notice(text, QStringLiteral("menubar.screenRecordingMissing")));
        if (canOpenSystemSettings) {
            MenuItem open = entry(text, QStringLiteral("menubar.openPrivacySettings"), [service] { service->openScreenRecordingSettings(); });
            open.identifier += QStringLiteral(".screenRecording");
            items.push_back(std::move(open));
        }
        items.push_back(MenuItem::separator());
    }

    MenuItem show = entry(text, QStringLiteral("menubar.show"), call(onShow));
    // Only missing Accessibility disables this entry; missing Screen Recording adds its warning
    // and leaves it enabled.
    show.isEnabled = accessibilityGranted;
    if (showShortcut)
        show.shortcut = showShortcut->text();
    items.push_back(std::move(show));
    items.push_back(entry(text, QStringLiteral("menubar.resetPosition"), call(onResetPosition)));
    items.push_back(MenuItem::separator());

    items.push_back(entry(text, QStringLiteral("menubar.about"), call(onAbout)));
    items.push_back(entry(text, QStringLiteral("menubar.settings"), call(onSettings)));
    items.push_back(MenuItem::separator());

    items.push_back(entry(text, QStringLiteral("menubar.checkForUpdates"), call(onCheckForUpdates)));
    items.push_back(MenuItem::separator());

    // Drops all trailing slashes, since the paths below begin with their own: a base ending in two
    // slashes still joins with just one. The last web entry uses the address as given.
    QString site = siteAddress;
    while (site.endsWith(u'/'))
        site.chop(1);
    items.push_back(entry(text, QStringLiteral("menubar.documentation"), openAddress(*this, site + QStringLiteral("/lumenfly/documentation/"))));
    items.push_back(entry(text, QStringLiteral("menubar.feedback"), openAddress(*this, site + QStringLiteral("/contact-us/"))));
    items.push_back(entry(text, QStringLiteral("menubar.moreApps"), openAddress(*this, siteAddress)));
    items.push_back(MenuItem::separator());

    items.push_back(entry(text, QStringLiteral("menubar.quit"), call(onQuit)));
    return result;
}

} // namespace lumenfly
