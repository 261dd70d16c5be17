/*
 * Turns descriptions of the wizard's pages into widgets. A step's page() works out from the
 * current state what to show, rebuild() creates the widgets for it and keeps the description, and
 * rebuildIfChanged() compares against that description. Changes in permissions, the shortcut's
 * refusal and the application's activity lead back to one of these two. A click goes the other
 * way, through the virtual perform(), to the coordinator, the permissions or the application. The
 * coordinator decides which step comes next; a page only asks it to advance.
 */
#include "settings/OnboardingSteps.h"

#include "platform/ApplicationObject.h"
#include "platform/GlobalShortcuts.h"
#include "runtime/Localization.h"
#include "services/PermissionsService.h"
#include "settings/SettingsContext.h"
#include "settings/ShortcutRecorder.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumenfly {

namespace {

constexpr int symbolSize = 96;
constexpr int itemSpacing = 24;
constexpr int buttonSpacing = 16;
constexpr int bodySidePadding = 40;
constexpr int bottomSpace = 24;

// Tint and accent both follow the palette's highlight colour, while green and red are fixed and
// look the same in any palette.
QColor colorOf(OnboardingColor color, const QPalette& palette)
{
    switch (color) {
    case OnboardingColor::tint:
    case OnboardingColor::accent:
        return palette.color(QPalette::Highlight);
    case OnboardingColor::green:
        return QColor(0x34, 0xC7, 0x59);
    case OnboardingColor::red:
        return QColor(0xFF, 0x3B, 0x30);
    }
    // Reached only by a value that is none of the enumerators; it keeps a return on every path
    // while the switch has no default.
    return palette.color(QPalette::Highlight);
}

// The button is returned without a parent. It gets one in rebuild(), when the row that holds it is
// added to the content's layout.
QPushButton* makeButton(const QString& text, const std::optional<OnboardingColor>& tint, const QPalette& palette)
{
    auto* button = new QPushButton(text);
    // Set before the width is measured, because sizeHint() depends on the font. A hint of 80 gives
    // 104, so the minimum of 110 applies; a hint of 100 gives 124.
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    button->setFont(font);
    button->setMinimumHeight(34);
    // Room around the label, as the tinted buttons have.
    button->setMinimumWidth(std::max(110, button->sizeHint().width() + 24));
    if (tint) {
        const QColor fill = colorOf(*tint, palette);
        // The disabled fill is the same colour at 0.45 alpha. It has to be written with HexArgb,
        // as the plain name() drops the alpha: green becomes #7334c759.
        QColor dimmed = fill;
        dimmed.setAlphaF(0.45);
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 7px;"
                                             " padding: 6px 18px; }"
                                             "QPushButton:pressed { background-color: %2; }"
                                             "QPushButton:disabled { background-color: %3; }")
                                  .arg(fill.name(), fill.darker(120).name(), dimmed.name(QColor::HexArgb)));
    }
    return button;
}

} // namespace

// The missing shortcut is ruled out first, so the later branches can read its text.
// ScreenRecordingStep::page() compares the returned key with the last one here to learn whether
// the shortcut works, so that key has to stay the same in both places.
PanelShortcutBody panelShortcutBody(const GlobalShortcuts& shortcuts, const ShortcutName& panelShortcut)
{
    const auto shortcut = shortcuts.shortcut(panelShortcut);
    if (!shortcut)
        return {QStringLiteral("onboarding.screenRecording.granted.noShortcut.body"), std::nullopt};
    if (shortcuts.refusal(panelShortcut))
        return {QStringLiteral("onboarding.screenRecording.granted.refused.body"), shortcut->text()};
    return {QStringLiteral("onboarding.screenRecording.granted.body"), shortcut->text()};
}

// Leaves the page empty: page() is pure virtual and cannot be reached from this constructor. Each
// derived constructor therefore calls rebuild() itself, once its own members exist.
OnboardingStepView::OnboardingStepView(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), context(context), coordinator(coordinator)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Replaces the whole content rather than updating single widgets, so whatever a child widget
// holds, such as a recording in progress, is lost. Callers that may run without a visible change
// use rebuildIfChanged() instead.
void OnboardingStepView::rebuild()
{
    if (content) {
        layout()->removeWidget(content);
        content->hide();
        // Detached now, although deletion waits for the event loop: until then the old widgets,
        // many with the same object names as the new ones, are no longer found under this page.
        content->setParent(nullptr);
        content->deleteLater();
    }
    // One snapshot serves the whole build, so symbol, texts and buttons belong to the same state.
    // It is also what rebuildIfChanged() compares with later.
    shown = page();
    const auto text = [this](const QString& key) { return context.localization.localizedString(key); };

    content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(itemSpacing);
    // This stretch and the equal one after the body share the spare height, which centres the
    // symbol and texts and pushes the buttons to the bottom.
    stack->addStretch(1);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("onboardingSymbol"));
    // Keeps the symbol's name on the label, which otherwise holds nothing but the drawn pixels.
    symbol->setProperty("symbol", shown->symbol);
    symbol->setFixedSize(symbolSize, symbolSize);
    symbol->setPixmap(Symbols::pixmap(shown->symbol, symbolSize, colorOf(shown->symbolColor, palette()), devicePixelRatioF()));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new QLabel(text(shown->titleKey));
    title->setObjectName(QStringLiteral("onboardingTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title);

    auto* body = new QLabel(shown->bodyArgument ? context.localization.localizedString(shown->bodyKey, *shown->bodyArgument)
                                                : text(shown->bodyKey));
    body->setObjectName(QStringLiteral("onboardingBody"));
    // Verbatim: a shortcut's text such as "Ctrl+<" is no markup.
    body->setTextFormat(Qt::PlainText);
    // A block centred as a whole is as wide as its text: wrapped, its height would be guessed for
    // a narrower width and its lines cut off.
    body->setWordWrap(shown->isBodyCentred);
    body->setForegroundRole(QPalette::PlaceholderText);
    QFont bodyFont = body->font();
    bodyFont.setPointSizeF(bodyFont.pointSizeF() * 1.15);
    body->setFont(bodyFont);
    // A centred body takes the full width, less the side padding, and wraps there. Any other body
    // keeps its natural width, so its lines stay aligned with each other while the block as a
    // whole sits in the middle.
    if (shown->isBodyCentred) {
        body->setAlignment(Qt::AlignHCenter);
        body->setContentsMargins(bodySidePadding, 0, bodySidePadding, 0);
        stack->addWidget(body);
    } else {
        stack->addWidget(body, 0, Qt::AlignHCenter);
    }
    if (shown->offersShortcutRecorder) {
        auto* recorder = new ShortcutRecorder(context.shortcuts, context.panelShortcut, context.localization);
        recorder->setObjectName(QStringLiteral("onboardingShortcutRecorder"));
        // A new shortcut can change page() so that the recorder is no longer offered. The recorder
        // is then removed while its own signal is still being delivered, which works because
        // rebuild() defers the deletion.
        connect(recorder, &ShortcutRecorder::recorded, this, &OnboardingStepView::rebuildIfChanged);
        stack->addWidget(recorder, 0, Qt::AlignHCenter);
    }
    stack->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setSpacing(buttonSpacing);
    row->addStretch(1);
    for (const OnboardingButton& entry : shown->buttons) {
        QPushButton* button = makeButton(text(entry.titleKey), entry.tint, palette());
        // The key rather than the translated text, so the name is the same in every language.
        button->setObjectName(entry.titleKey);
        button->setEnabled(entry.isEnabled);
        // The action is captured by value because the entry belongs to the shown page, which a
        // rebuild() during the click replaces. The call is virtual, so ScreenRecordingStep sees it
        // first.
        connect(button, &QPushButton::clicked, this, [this, action = entry.action] { perform(action); });
        row->addWidget(button);
    }
    row->addStretch(1);
    stack->addLayout(row);
    stack->addSpacing(bottomSpace);

    layout()->addWidget(content);
}

// The comparison covers every field of the page, including the body's argument and each button's
// enabled state, so a different shortcut text alone is enough for a rebuild. Before the first
// rebuild() nothing is shown, which counts as different.
void OnboardingStepView::rebuildIfChanged()
{
    if (shown != page())
        rebuild();
}

void OnboardingStepView::perform(OnboardingAction action)
{
    switch (action) {
    case OnboardingAction::advance:
        coordinator.advance();
        break;
    case OnboardingAction::quit:
        context.application.terminate();
        break;
    case OnboardingAction::requestAccessibility:
        // bringToFront() keeps the window above all others, so it has to step down first or it
        // could cover the prompt.
        coordinator.setNormalLevel();
        // The prompt is optional, and calling an empty std::function would throw.
        if (coordinator.promptAccessibility)
            coordinator.promptAccessibility();
        break;
    // Nothing to do at this level: ScreenRecordingStep handles this action in its override and
    // does not pass it on.
    case OnboardingAction::requestScreenRecording:
        break;
    case OnboardingAction::openFullDiskAccessSettings:
        coordinator.setNormalLevel();
        coordinator.permissions.openFullDiskAccessSettings();
        break;
    }
}

// Observes nothing, as its page() is constant; this one rebuild() lasts for the life of the page.
WelcomeStep::WelcomeStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent)
    : OnboardingStepView(context, coordinator, parent)
{
    rebuild();
}

OnboardingPage WelcomeStep::page() const
{
    return {QStringLiteral("rectangle.3.offgrid"), OnboardingColor::tint, QStringLiteral("onboarding.welcome.title"),
        QStringLiteral("onboarding.welcome.body"), std::nullopt, true,
        {{QStringLiteral("onboarding.welcome.start"), OnboardingColor::accent, OnboardingAction::advance}}};
}

AccessibilityStep::AccessibilityStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent)
    : OnboardingStepView(context, coordinator, parent)
{
    observations.push_back(coordinator.permissions.accessibilityGranted.observe([this](const bool& isGranted) { handleGranted(isGranted); }));
    rebuild();
}

OnboardingPage AccessibilityStep::page() const
{
    if (coordinator.permissions.accessibilityGranted.get())
        return {QStringLiteral("checkmark.circle.fill"), OnboardingColor::green, QStringLiteral("onboarding.accessibility.granted.title"),
            QStringLiteral("onboarding.accessibility.granted.body"), std::nullopt, false,
            {{QStringLiteral("onboarding.next"), OnboardingColor::green, OnboardingAction::advance}}};
    return {QStringLiteral("accessibility"), OnboardingColor::tint, QStringLiteral("onboarding.accessibility.title"),
        QStringLiteral("onboarding.accessibility.body"), std::nullopt, true,
        {{QStringLiteral("onboarding.quit"), std::nullopt, OnboardingAction::quit},
            {QStringLiteral("onboarding.requestAccess"), OnboardingColor::accent, OnboardingAction::requestAccessibility}}};
}

// Runs for a grant and for a withdrawal, and both redraw the page and bring the window back. Only
// the first grant schedules the automatic advance. For example, with a grant at 0 s and a
// withdrawal at 0.3 s, the coordinator's check at 0.6 s stays on the page; a later grant then only
// offers the Next button.
void AccessibilityStep::handleGranted(bool isGranted)
{
    rebuild();
    coordinator.bringToFront();
    if (!isGranted || didAutoAdvance)
        return;
    didAutoAdvance = true;
    coordinator.advanceAfterAccessibilityGrant();
}

ScreenRecordingStep::ScreenRecordingStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent)
    : OnboardingStepView(context, coordinator, parent)
{
    PermissionsService& permissions = coordinator.permissions;
    // The coordinator is reached through this-> because the plain name would mean the
    // constructor's parameter, which the lambda does not capture.
    observations.push_back(permissions.screenRecordingGranted.observe([this](const bool&) {
        rebuild();
        this->coordinator.bringToFront();
    }));
    // The title and the button say whether a Full Disk Access page follows.
    observations.push_back(permissions.recentItemsReadable.observe([this](const bool&) { rebuild(); }));
    observations.push_back(context.application.onActiveChanged([this](bool isActive) {
        if (isActive)
            handlePermissionChange();
    }));
    // The desktop answers a grab later: a shortcut found refused, or a new one found free.
    observations.push_back(context.shortcuts.onRefusalChange([this] { rebuildIfChanged(); }));
    rebuild();
}

// Has three outcomes: permission missing, permission granted on the last page without a working
// shortcut, and permission granted otherwise. It changes nothing, so rebuildIfChanged() may call
// it just to compare.
OnboardingPage ScreenRecordingStep::page() const
{
    const PermissionsService& permissions = coordinator.permissions;
    if (permissions.screenRecordingGranted.get()) {
        // Where no settings gate the recent-items lists, nothing stands between this page and the end.
        const bool isLastPage = permissions.recentItemsReadable.get() || !context.canOpenSystemSettings;
        const PanelShortcutBody body = panelShortcutBody(context.shortcuts, context.panelShortcut);
        // The end of the wizard is no success while the shortcut that opens the panel does not work.
        if (isLastPage && body.key != QStringLiteral("onboarding.screenRecording.granted.body")) {
            // Its body points at the recorder below it rather than at the settings.
            const QString bodyKey = body.shortcutText ? QStringLiteral("onboarding.screenRecording.granted.refused.below.body")
                                                      : QStringLiteral("onboarding.screenRecording.granted.noShortcut.below.body");
            OnboardingPage withoutShortcut {QStringLiteral("exclamationmark.triangle.fill"), OnboardingColor::tint,
                QStringLiteral("onboarding.screenRecording.granted.withoutShortcut.title"), bodyKey, body.shortcutText, true,
                {{QStringLiteral("onboarding.finish"), OnboardingColor::accent, OnboardingAction::advance}}};
            withoutShortcut.offersShortcutRecorder = true;
            return withoutShortcut;
        }
        // A shortcut that does not work still ends up here when another page follows. With
        // unreadable recent items, settings that can be opened and a refused shortcut, the page
        // has the grantedMore title, the refused body with the shortcut's text, and a Next button,
        // but no recorder.
        return {QStringLiteral("checkmark.circle.fill"), OnboardingColor::green,
            isLastPage ? QStringLiteral("onboarding.screenRecording.granted.title")
                       : QStringLiteral("onboarding.screenRecording.grantedMore.title"),
            body.key, body.shortcutText, true,
            {{isLastPage ? QStringLiteral("onboarding.finish") : QStringLiteral("onboarding.next"), OnboardingColor::green,
                OnboardingAction::advance}}};
    }
    // After a request the second button reads as checking and is disabled, until a grant changes
    // the page or handlePermissionChange() allows another request.
    return {QStringLiteral("record.circle.fill"), OnboardingColor::red, QStringLiteral("onboarding.screenRecording.title"),
        QStringLiteral("onboarding.screenRecording.body"), std::nullopt, true,
        {{QStringLiteral("onboarding.quit"), std::nullopt, OnboardingAction::quit},
            {didRequest ? QStringLiteral("onboarding.checking") : QStringLiteral("onboarding.requestAccess"), OnboardingColor::accent,
                OnboardingAction::requestScreenRecording, !didRequest}}};
}

void ScreenRecordingStep::perform(OnboardingAction action)
{
    if (action != OnboardingAction::requestScreenRecording) {
        OnboardingStepView::perform(action);
        return;
    }
    // Set before rebuild(), as page() reads it to disable the button; in the other order the
    // button would stay clickable. The button clicked is itself replaced here, in the middle of
    // its own signal.
    didRequest = true;
    rebuild();
    coordinator.setNormalLevel();
    coordinator.permissions.markScreenRecordingRequested();
}

// Called when the application becomes active, not when a permission changes; the grant itself
// arrives through the observation in the constructor.
void ScreenRecordingStep::handlePermissionChange()
{
    // An unanswered prompt: the user came back without granting, so asking again is allowed.
    if (coordinator.permissions.screenRecordingGranted.get() || !didRequest)
        return;
    didRequest = false;
    rebuild();
}

FullDiskAccessStep::FullDiskAccessStep(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent)
    : OnboardingStepView(context, coordinator, parent)
{
    // Also runs when access is lost again, so the page returns to offering the settings.
    observations.push_back(coordinator.permissions.recentItemsReadable.observe([this](const bool&) {
        rebuild();
        this->coordinator.bringToFront();
    }));
    rebuild();
}

OnboardingPage FullDiskAccessStep::page() const
{
    // Where the system has no settings for it, nothing gates the lists: the permission is there.
    if (coordinator.permissions.recentItemsReadable.get() || !context.canOpenSystemSettings)
        return {QStringLiteral("checkmark.circle.fill"), OnboardingColor::green, QStringLiteral("onboarding.fullDiskAccess.granted.title"),
            QStringLiteral("onboarding.fullDiskAccess.granted.body"), std::nullopt, false,
            {{QStringLiteral("onboarding.finish"), OnboardingColor::green, OnboardingAction::advance}}};
    // Skip carries the same action as Finish on the granted page: on this step the coordinator
    // completes the wizard without looking at the permission.
    OnboardingPage shown {QStringLiteral("clock.arrow.circlepath"), OnboardingColor::tint, QStringLiteral("onboarding.fullDiskAccess.title"),
        QStringLiteral("onboarding.fullDiskAccess.body"), std::nullopt, true,
        {{QStringLiteral("onboarding.skip"), std::nullopt, OnboardingAction::advance},
            {QStringLiteral("onboarding.openSettings"), OnboardingColor::accent, OnboardingAction::openFullDiskAccessSettings}}};
    return shown;
}

} // namespace lumenfly
