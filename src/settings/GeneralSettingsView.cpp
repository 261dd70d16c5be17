/*
 * Lays out the general pane and connects each control to a GeneralSettings controller. Handlers
 * pass the user's choice to the controller and then call refresh(), which sets the controls from
 * the stored state, so what is shown is what was kept and not what was clicked. Observers on the
 * preferences call the same refresh() for changes made elsewhere. The list of screens is filled
 * separately by fillScreens(), which loses the selection, so refresh() has to follow it.
 */
#include "settings/GeneralSettingsView.h"

#include "model/ConfigurationStore.h"
#include "runtime/Localization.h"
#include "settings/SettingsForm.h"
#include "settings/ShortcutRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace lumenfly {

namespace {

// The order here is the order in the picker, and an index is used to look up in both directions,
// so entries can be moved without touching other code. The count must match the entries: a larger
// one would leave a last entry with a null key.
constexpr std::array<std::pair<HotCorner, const char*>, 5> hotCornerChoices {{
    {HotCorner::off, "settings.general.hotCorner.off"},
    {HotCorner::topLeft, "settings.general.hotCorner.topLeft"},
    {HotCorner::topRight, "settings.general.hotCorner.topRight"},
    {HotCorner::bottomLeft, "settings.general.hotCorner.bottomLeft"},
    {HotCorner::bottomRight, "settings.general.hotCorner.bottomRight"},
}};

// Follows the same rule as the hot corners: position in the array equals position in the picker.
constexpr std::array<std::pair<Preferences::MonitorMode, const char*>, 3> monitorModeChoices {{
    {Preferences::MonitorMode::activeScreen, "settings.general.monitor.active"},
    {Preferences::MonitorMode::primary, "settings.general.monitor.primary"},
    {Preferences::MonitorMode::specific, "settings.general.monitor.specific"},
}};

// Gives the picker index for a stored value, for example 2 for HotCorner::topRight. A value not in
// the table gives -1, which a combo box shows as no selection.
template <typename Value, std::size_t count>
int indexOf(const std::array<std::pair<Value, const char*>, count>& choices, Value value)
{
    for (std::size_t index = 0; index < count; ++index)
        if (choices[index].first == value)
            return static_cast<int>(index);
    return -1;
}

// A control with its dimmed hint under it, as one form field.
QWidget* withHint(QWidget* control, const QString& hint)
{
    auto* field = new QWidget;
    // The whole width of the form, so the hint wraps there and not at the control's width.
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Aligned left so the control keeps its natural width while the field around it fills the
    // form.
    column->addWidget(control, 0, Qt::AlignLeft);
    column->addWidget(SettingsForm::hint(hint));
    return field;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(SettingsContext& context, SettingsCallbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , context(context)
    , controller(context, std::move(callbacks))
{
    const auto text = [&](const char* key) { return context.localization.localizedString(QString::fromUtf8(key)); };
    // Set before the import button exists, so an import started from this pane has somewhere to
    // show its result. The controller is a member of this view, so the captured pointer lives as
    // long as the callback.
    controller.showAlert = [this](const QString& title, const QString& message) { presentAlert(title, message); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    QFormLayout* shortcutSection = form->addSection(text("settings.general.hotkey"));
    // The recorder gets the shortcut objects directly: no handler is connected to it here, and
    // refresh() does not touch it.
    recorder = new ShortcutRecorder(context.shortcuts, context.panelShortcut, context.localization);
    shortcutSection->addRow(text("settings.general.hotkey.label"), recorder);
    activateOnModifierRelease = new QCheckBox(text("settings.general.activateOnModifierRelease"));
    connect(activateOnModifierRelease, &QCheckBox::clicked, this, [this](bool isOn) {
        controller.setActivateOnModifierRelease(isOn);
        refresh();
    });
    shortcutSection->addRow(activateOnModifierRelease);
    hotCorner = new QComboBox;
    for (const auto& [corner, key] : hotCornerChoices)
        hotCorner->addItem(text(key));
    // Activated, not index-changed: choosing the corner already shown still saves and applies.
    connect(hotCorner, &QComboBox::activated, this, [this](int index) {
        // The index is checked before it is used on the array; refresh() then runs in either case
        // and puts the picker back on the stored corner.
        if (index >= 0 && index < static_cast<int>(hotCornerChoices.size()))
            controller.setHotCorner(hotCornerChoices[static_cast<std::size_t>(index)].first);
        refresh();
    });
    shortcutSection->addRow(text("settings.general.hotCorner"), withHint(hotCorner, text("settings.general.hotCorner.hint")));

    QFormLayout* searchSection = form->addSection(text("settings.general.search"));
    typeToSearch = new QCheckBox(text("settings.general.typeToSearch"));
    connect(typeToSearch, &QCheckBox::clicked, this, [this](bool isOn) {
        controller.setTypeToSearch(isOn);
        refresh();
    });
    searchSection->addRow(withHint(typeToSearch, text("settings.general.typeToSearch.hint")));

    monitorSection = form->addSection(text("settings.general.monitor"));
    monitorMode = new QComboBox;
    for (const auto& [mode, key] : monitorModeChoices)
        monitorMode->addItem(text(key));
    // Reads the controller's mode and not the preference, as refresh() does, so the picker and the
    // screen row always agree.
    monitorMode->setCurrentIndex(indexOf(monitorModeChoices, controller.monitorMode()));
    connect(monitorMode, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(monitorModeChoices.size()))
            controller.setMonitorMode(monitorModeChoices[static_cast<std::size_t>(index)].first);
        // The screen row is about to appear, so its list is brought up to date first; refresh()
        // then selects the stored screen and shows the row.
        if (controller.isChoosingScreen())
            fillScreens();
        refresh();
    });
    monitorSection->addRow(text("settings.general.monitor.mode"), monitorMode);
    screen = new QComboBox;
    screen->setObjectName(QStringLiteral("screenPicker"));
    // The item's data is the name to store. An index of -1 means no item, and nothing is stored.
    connect(screen, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            controller.setSpecificScreen(screen->itemData(index).toString());
        refresh();
    });
    monitorSection->addRow(text("settings.general.monitor.screen"), screen);

    QFormLayout* launchSection = form->addSection(text("settings.general.launch"));
    launchAtLogin = new QCheckBox(text("settings.general.launchAtLogin"));
    connect(launchAtLogin, &QCheckBox::clicked, this, [this](bool wanted) {
        controller.setLaunchAtLogin(wanted);
        // Shows the state the login item ended up in, which is not the wish after a refusal.
        refresh();
    });
    launchSection->addRow(launchAtLogin);

    QFormLayout* importSection = form->addSection(text("settings.general.import"));
    importOlder = new QPushButton(text("settings.general.import.lf5"));
    // Keeps the button at its own width instead of letting the form stretch it.
    importOlder->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(importOlder, &QPushButton::clicked, this, [this] { controller.importOlderVersion(); });
    importSection->addRow(importOlder);

    // The monitor mode is left out: the picker shows the controller's own copy, so a change of
    // that preference made elsewhere does not move it. An edit made here may redraw twice, once
    // from the observer and once from the handler, which is harmless because refresh() only reads
    // state and sets controls.
    Preferences& prefs = controller.prefs();
    const auto redraw = [this](const auto&) { refresh(); };
    preferenceChanges.push_back(prefs.activateOnModifierRelease.observe(redraw));
    preferenceChanges.push_back(prefs.hotCorner.observe(redraw));
    preferenceChanges.push_back(prefs.typeToSearch.observe(redraw));
    preferenceChanges.push_back(prefs.specificScreenID.observe(redraw));
    preferenceChanges.push_back(prefs.launchAtLogin.observe(redraw));

    // The screens come first, since refresh() looks for the stored one among them.
    fillScreens();
    refresh();
}

// Asks the form row and not the widget, whose isVisible() is also false whenever the pane itself
// is not on screen.
bool GeneralSettingsView::isScreenPickerShown() const
{
    return monitorSection->isRowVisible(screen);
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screens connected now, not those of the last time the pane was shown.
    fillScreens();
    // Needed after the refill, which has dropped the earlier selection.
    refresh();
}

// A combo box selects its first item by itself when it is filled from empty, so until refresh()
// runs the picker may show a screen nobody chose. The blocker keeps that passing state from being
// announced as a change.
void GeneralSettingsView::fillScreens()
{
    const QSignalBlocker blocker(screen);
    screen->clear();
    // The name is both label and data, because the name is what the preference stores and what
    // refresh() searches for.
    for (const Screen& choice : controller.screenChoices())
        screen->addItem(choice.localizedName, choice.localizedName);
}

void GeneralSettingsView::refresh()
{
    const Preferences& prefs = controller.prefs();
    // The blockers last until the method returns, so a redraw sends out no toggled or
    // currentIndexChanged signals.
    const QSignalBlocker blockers[] = {QSignalBlocker(activateOnModifierRelease), QSignalBlocker(hotCorner),
        QSignalBlocker(typeToSearch), QSignalBlocker(monitorMode), QSignalBlocker(screen), QSignalBlocker(launchAtLogin)};
    activateOnModifierRelease->setChecked(prefs.activateOnModifierRelease.get());
    hotCorner->setCurrentIndex(indexOf(hotCornerChoices, prefs.hotCorner.get()));
    typeToSearch->setChecked(prefs.typeToSearch.get());
    monitorMode->setCurrentIndex(indexOf(monitorModeChoices, controller.monitorMode()));
    // Hides the whole row, label included, unless a specific screen is being chosen.
    monitorSection->setRowVisible(screen, controller.isChoosingScreen());
    // A stored screen that is not connected shows as no selection, and stays stored.
    const std::optional<QString>& chosen = prefs.specificScreenID.get();
    // Both no stored name and a name that is not found give -1. With "DP-1" stored and only
    // "eDP-1" connected, the picker is blank, as the match is exact.
    screen->setCurrentIndex(chosen ? screen->findData(*chosen) : -1);
    launchAtLogin->setChecked(prefs.launchAtLogin.get());
}

void GeneralSettingsView::presentAlert(const QString& title, const QString& message)
{
    // As a sheet on the settings window while it has the keyboard; on its own otherwise.
    const bool isOnWindow = isVisible() && window()->isActiveWindow();
    auto* alert = new QMessageBox(isOnWindow ? window() : nullptr);
    // The box frees itself when closed, which matters most without a parent, where nothing else
    // would delete it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Information);
    alert->setWindowTitle(title);
    // The title is used as the main text as well, because macOS does not show the window title of
    // a message box.
    alert->setText(title);
    alert->setInformativeText(message);
    alert->addButton(context.localization.localizedString(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    // open() makes the box modal to its parent window only. Without a parent it is made modal to
    // the whole application instead. Both calls return at once, so the caller does not wait for
    // the answer.
    if (isOnWindow) {
        alert->open();
    } else {
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
    }
}

} // namespace lumenfly
