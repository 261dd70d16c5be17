/*
 * Assembles the settings window's content from top to bottom: a warning banner if the store
 * reports that writing is blocked, then the tabs with the four panes. The constructor does all the
 * work, in an order that matters: panes are added first, the remembered one is selected next, and
 * only then are tab changes written to the defaults. A pane's tag ties these steps together, being
 * its widget's object name and also the value stored for the last choice.
 */
#include "settings/SettingsScene.h"

#include "settings/AppearanceSettingsView.h"
#include "settings/ClipboardSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/PermissionsSettingsView.h"

#include "model/ConfigurationStore.h"
#include "platform/UserDefaults.h"
#include "runtime/Localization.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumenfly {

namespace {

// The style rule selects by object name, so the fill stays off the symbol and the text inside. The
// name and the selector must change together, or the banner loses its colour.
QWidget* makeBanner(const QString& text)
{
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("storageBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(QStringLiteral("QWidget#storageBanner { background: rgba(255, 204, 0, 64); }"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(10, 10, 10, 10);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::icon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16));
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("storageBannerText"));
    label->setWordWrap(true);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return banner;
}

} // namespace

SettingsScene::SettingsScene(SettingsContext& context, SettingsCallbacks callbacks, QWidget* parent)
    : QWidget(parent), tabView(new QTabWidget(this))
{
    const Localization& localization = context.localization;
    setFixedSize(600, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Asked once, at construction: a block that begins or ends later does not change the banner of
    // an existing scene.
    if (const auto reason = context.store.writeBlockedReason()) {
        // Every reason other than corrupt gets the futureSchema text, so a further reason would
        // need its own case here.
        const QString key = *reason == ConfigurationStore::WriteBlockedReason::corrupt ? QStringLiteral("settings.storage.corrupt")
                                                                                        : QStringLiteral("settings.storage.futureSchema");
        storageBanner = makeBanner(localization.localizedString(key));
        layout->addWidget(storageBanner);
    }

    struct Pane {
        QString tag;
        QString labelKey;
        QString symbol;
        QWidget* view;
    };
    // The array order is the tab order. The array is local, but the views live on as children of
    // the tab widget. Renaming a tag makes a choice stored under the old one match no pane.
    const Pane panes[] = {
        {QStringLiteral("general"), QStringLiteral("settings.tab.general"), QStringLiteral("gear"),
            new GeneralSettingsView(context, callbacks, tabView)},
        {QStringLiteral("appearance"), QStringLiteral("settings.tab.appearance"), QStringLiteral("paintbrush"),
            new AppearanceSettingsView(context, callbacks, tabView)},
        {QStringLiteral("permissions"), QStringLiteral("settings.tab.permissions"), QStringLiteral("lock"),
            new PermissionsSettingsView(context, tabView)},
        {QStringLiteral("clipboard"), QStringLiteral("settings.tab.clipboard"), QStringLiteral("list.clipboard"),
            new ClipboardSettingsView(context, callbacks, tabView)},
    };
    for (const Pane& pane : panes) {
        pane.view->setObjectName(pane.tag);
        tabView->addTab(pane.view, Symbols::icon(pane.symbol), localization.localizedString(pane.labelKey));
    }
    layout->addWidget(tabView, 1);

    // A stored tag that names no pane stays stored until the user picks one.
    const QString stored = context.defaults.string(selectedTabKey).value_or(defaultTab);
    // With "clipboard" stored, the loop matches index 3 and selects it. With no match, the first
    // tab stays current, as QTabWidget selected it when it was added.
    for (int index = 0; index < tabView->count(); ++index)
        if (tabView->widget(index)->objectName() == stored)
            tabView->setCurrentIndex(index);
    // Connected last, because adding the first tab and restoring the choice both can emit
    // currentChanged, which would overwrite the stored tag before the user chose anything. The
    // lambda binds the defaults object itself, which must outlive the scene.
    connect(tabView, &QTabWidget::currentChanged, this, [this, &defaults = context.defaults](int index) {
        // The index is -1 when no tab is left, and widget() then returns null.
        if (QWidget* pane = tabView->widget(index))
            defaults.set(selectedTabKey, PValue(pane->objectName()));
    });
}

} // namespace lumenfly
