#pragma once

#include "runtime/Subscription.h"
#include "settings/OnboardingCoordinator.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace lumenfly {

class GlobalShortcuts;
struct SettingsContext;
struct ShortcutName;

// The colours of the wizard's pages: the view's tint, the system accent, and the signal colours.
enum class OnboardingColor { tint, accent, green, red };

enum class OnboardingAction { advance, quit, requestAccessibility, requestScreenRecording, openFullDiskAccessSettings };

struct OnboardingButton {
    QString titleKey;
    // Nothing: the default look.
    std::optional<OnboardingColor> tint;
    OnboardingAction action = OnboardingAction::advance;
    bool isEnabled = true;

    bool operator==(const OnboardingButton&) const = default;
};

// What one page shows in one state.
struct OnboardingPage {
    QString symbol;
    OnboardingColor symbolColor = OnboardingColor::tint;
    QString titleKey;
    QString bodyKey;
    // Fills the body's placeholder when present.
    std::optional<QString> bodyArgument;
    bool isBodyCentred = false;
    // Left to right.
    std::vector<OnboardingButton> buttons;
    // The panel's shortcut recorder under the body: the shortcut does not work yet.
    bool offersShortcutRecorder = false;

    bool operator==(const OnboardingPage&) const = default;
};

// What the last page says of the panel's shortcut: the key of its body, and the shortcut's text
// for the body's placeholder. The shortcut held names it; a refused one says so and names it; no
// shortcut at all says that none opens the panel.
struct PanelShortcutBody {
    QString key;
    std::optional<QString> shortcutText;

    bool operator==(const PanelShortcutBody&) const = default;
};
PanelShortcutBody panelShortcutBody(const GlobalShortcuts& shortcuts, const ShortcutName& panelShortcut);

// One page of the wizard: a symbol, a title, a body and a row of buttons, drawn anew whenever
// what it watches changes. The context and the coordinator outlive it.
class OnboardingStepView : public QWidget {
    Q_OBJECT

public:
    // What the page shows now.
    virtual OnboardingPage page() const = 0;
    // Ends every observation: a page that is no longer shown acts on nothing, even before it goes.
    void stopWatching() { observations.clear(); }

protected:
    OnboardingStepView(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent);

    // Builds the content for page(); the old content goes later, as a click inside it may be the cause.
    void rebuild();
    // Builds it again only when page() says otherwise than the shown one: a recorder on the page
    // keeps what it is doing through answers that change nothing.
    void rebuildIfChanged();
    virtual void perform(OnboardingAction action);

    SettingsContext& context;
    OnboardingCoordinator& coordinator;
    std::vector<Subscription> observations;

private:
    QPointer<QWidget> content;
    std::optional<OnboardingPage> shown;
};

class WelcomeStep final : public OnboardingStepView {
    Q_OBJECT

public:
    WelcomeStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent = nullptr);
    OnboardingPage page() const override;
};

class AccessibilityStep final : public OnboardingStepView {
    Q_OBJECT

public:
    AccessibilityStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent = nullptr);
    OnboardingPage page() const override;

private:
    void handleGranted(bool isGranted);

    bool didAutoAdvance = false;
};

class ScreenRecordingStep final : public OnboardingStepView {
    Q_OBJECT

public:
    ScreenRecordingStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent = nullptr);
    OnboardingPage page() const override;

protected:
    void perform(OnboardingAction action) override;

private:
    void handlePermissionChange();

    // Asked, and the answer has not come yet.
    bool didRequest = false;
};

class FullDiskAccessStep final : public OnboardingStepView {
    Q_OBJECT

public:
    FullDiskAccessStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent = nullptr);
    OnboardingPage page() const override;
};

} // namespace lumenfly
