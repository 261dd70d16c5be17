/*
 * Connects the settings window to the running application. One function gathers the stores,
 * services and seams the panes work on, another the callbacks through which their changes reach
 * the coordinator, and the window is built from both. Both hold references into the environment
 * and the delegate, so those must outlive the window. The last function finds the shortcut field
 * in a window already built.
 */
#include "shell/SettingsRoot.h"

#include "shell/AppDelegate.h"
#include "shell/ShellEnvironment.h"
#include "shell/HotCornerController.h"
#include "shell/LaunchAtLogin.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelShortcut.h"

#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "platform/Accessibility.h"
#include "platform/UserDefaults.h"
#include "settings/LocalizedTitleWindow.h"
#include "settings/SettingsScene.h"
#include "settings/ShortcutRecorder.h"
#include "ui/LocalizedRoot.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumenfly {

namespace {

// The context the panes refer to, held by a base so that it outlives them: the window's children
// go in the window's own destructor.
struct SettingsWindowContext {
    SettingsContext context;
};

// The context's base is listed first, so it is built before the title window that reads it and
// destroyed after the child widgets.
class SettingsWindow final : private SettingsWindowContext, public LocalizedTitleWindow {
public:
    // The later initialisers and the body read the base's context, as givenContext has been moved
    // from by then.
    SettingsWindow(SettingsContext givenContext, SettingsCallbacks callbacks)
        : SettingsWindowContext {std::move(givenContext)}
        , LocalizedTitleWindow(context.notifications, context.localization, nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The builder keeps its own callbacks and passes them on without moving them, so each run
        // can make a complete new scene.
        layout->addWidget(new LocalizedRoot(context.notifications, context.localization,
            [this, callbacks = std::move(callbacks)] { return new SettingsScene(context, callbacks); }));
        setTitleKey(QStringLiteral("settings.window.title"));
    }
};

} // namespace

SettingsContext settingsContext(const ShellEnvironment& environment, AppDelegate& delegate)
{
    // The coordinator and the store are dereferenced unchecked, so the delegate must have both
    // before this is called.
    LumenflyCoordinator& coordinator = *delegate.coordinator();
    return SettingsContext {
        .store = *delegate.store(),
        .permissions = delegate.permissions(),
        .localization = environment.localization,
        .notifications = coordinator.notifications(),
        .defaults = environment.platform.defaults.standard(),
        .shortcuts = delegate.shortcuts(),
        .panelShortcut = toggleLumenfly(),
        .screens = environment.platform.screens,
        .application = environment.seams.application,
        .executor = environment.executor,
        .paths = environment.paths,
        .applicationsFolders = environment.applicationsFolders,
        .clipboard = delegate.container(),
        .setLaunchAtLogin = [&loginItem = environment.seams.loginItem](bool enabled) { return setLaunchAtLogin(loginItem, enabled); },
        .promptForAccessibility = [&accessibility = environment.platform.accessibility] { accessibility.isProcessTrustedWithPrompt(true); },
    };
}

SettingsCallbacks settingsCallbacks(AppDelegate& delegate)
{
    // Each callback asks for the coordinator when it runs instead of keeping a pointer from now,
    // and does nothing while there is none.
    return SettingsCallbacks {
        .onConfigsChanged = [&delegate] {
            if (auto* coordinator = delegate.coordinator())
                coordinator->registry().reload();
        },
        .onPanelStyleChanged = [&delegate] {
            if (auto* coordinator = delegate.coordinator()) {
                coordinator->overlay().applyWindowStyle();
                coordinator->overlay().updateBackdrop();
            }
        },
        .onDoubleCommandChanged = [] {},
        .onHotCornerChanged = [&delegate] {
            if (auto* coordinator = delegate.coordinator())
                coordinator->hotCorner().apply(delegate.store()->preferences().hotCorner.get());
        },
    };
}

std::unique_ptr<QWidget> makeSettingsWindow(const ShellEnvironment& environment, AppDelegate& delegate)
{
    return std::make_unique<SettingsWindow>(settingsContext(environment, delegate), settingsCallbacks(delegate));
}

void showShortcutRecorder(QWidget& settingsWindow)
{
    auto* scene = settingsWindow.findChild<SettingsScene*>();
    if (!scene)
        return;
    QTabWidget& tabs = *scene->tabs();
    // Pages are matched by object name, which depends on neither their order nor their translated
    // titles. If none matches, the current page stays and is the one searched below.
    for (int index = 0; index < tabs.count(); ++index)
        if (tabs.widget(index)->objectName() == QStringLiteral("general"))
            tabs.setCurrentIndex(index);
    if (auto* recorder = tabs.currentWidget()->findChild<ShortcutRecorder*>())
        recorder->field()->setFocus(Qt::OtherFocusReason);
}

} // namespace lumenfly
