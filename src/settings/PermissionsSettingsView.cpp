/*
 * Builds a form with one row per permission and keeps its labels in step with the model's
 * snapshot. The constructor makes the rows through statusRow, which hands each mark label back
 * through a reference, and showMarks then fills them. Later updates run through refresh, which has
 * the model read the permissions again before the labels are rewritten. A click on a row's button
 * goes straight to the model and redraws nothing here, so a new grant appears at the next refresh.
 */
#include "settings/PermissionsSettingsView.h"

#include "runtime/Localization.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumenfly {

namespace {

const QColor grantedColor(0x34, 0xC7, 0x59);
const QColor deniedColor(0xFF, 0x3B, 0x30);

} // namespace

PermissionsSettingsView::PermissionsSettingsView(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , context(context)
    , model(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm;
    layout->addWidget(form);

    QFormLayout* rows = form->addSection();
    rows->addRow(statusRow(QStringLiteral("accessibility"), QStringLiteral("settings.permissions.accessibility"), accessibilityMark,
        [this] { model.requestAccessibility(); }));
    rows->addRow(statusRow(QStringLiteral("screenRecording"), QStringLiteral("settings.permissions.screenRecording"),
        screenRecordingMark, [this] { model.requestScreenRecording(); }));
    rows->addRow(statusRow(QStringLiteral("fullDiskAccess"), QStringLiteral("settings.permissions.fullDiskAccess"),
        fullDiskAccessMark, [this] { model.requestFullDiskAccess(); }));
    // Without the system's pages to open, the buttons are left out and the note says what the
    // marks mean instead.
    if (!model.canOpenSystemSettings()) {
        // Created empty because showMarks supplies the text. The pointer stays null where the
        // buttons have pages to open, and showMarks uses that as its test.
        note = form->addFooter(QString());
        note->setObjectName(QStringLiteral("permissionsNote"));
    }

    auto* refreshButton = new QPushButton(context.localization.localizedString(QStringLiteral("settings.permissions.refresh")));
    refreshButton->setObjectName(QStringLiteral("refreshPermissions"));
    connect(refreshButton, &QPushButton::clicked, this, &PermissionsSettingsView::refresh);
    auto* refreshSection = form->addSection();
    refreshSection->addRow(refreshButton);

    // Has to follow the three statusRow calls, since showStatus dereferences the marks they
    // assign.
    showMarks();
}

void PermissionsSettingsView::refresh()
{
    model.refresh();
    showMarks();
}

void PermissionsSettingsView::showMarks()
{
    showStatus(accessibilityMark, model.accessibility());
    showStatus(screenRecordingMark, model.screenRecording());
    showStatus(fullDiskAccessMark, model.fullDiskAccess());
    // The note gets the same localized word that an ungranted mark shows, so the two agree in
    // every language.
    if (note) {
        const Localization& localization = context.localization;
        note->setText(localization.localizedString(model.noteKey(), localization.localizedString(QStringLiteral("settings.permissions.denied"))));
    }
}

// Qt also sends this when the pane's tab is chosen again, so a permission changed while another
// tab was in front is picked up without the button.
void PermissionsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Assigns the new label to the caller's member through mark. The name is also the stem of the
// child object names: "accessibility" gives "accessibilityMark" and "accessibilityOpen". The row
// starts without a parent and gets one when the form layout takes it.
QWidget* PermissionsSettingsView::statusRow(const QString& name, const QString& titleKey, QLabel*& mark, std::function<void()> action)
{
    const Localization& localization = context.localization;
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(new QLabel(localization.localizedString(titleKey)));
    layout->addStretch();
    mark = new QLabel;
    mark->setObjectName(name + QStringLiteral("Mark"));
    layout->addWidget(mark);
    auto* open = new QPushButton(localization.localizedString(QStringLiteral("settings.permissions.open")));
    open->setObjectName(name + QStringLiteral("Open"));
    // Without system settings pages the buttons would lead nowhere.
    if (!model.canOpenSystemSettings())
        open->hide();
    connect(open, &QPushButton::clicked, this, std::move(action));
    layout->addWidget(open);
    return row;
}

// Only granted counts as granted: unknown gets the denied text and colour too.
void PermissionsSettingsView::showStatus(QLabel* mark, PermissionStatus status)
{
    const bool isGranted = status == PermissionStatus::granted;
    mark->setText(context.localization.localizedString(
        isGranted ? QStringLiteral("settings.permissions.granted") : QStringLiteral("settings.permissions.denied")));
    QPalette palette = mark->palette();
    palette.setColor(QPalette::WindowText, isGranted ? grantedColor : deniedColor);
    mark->setPalette(palette);
}

} // namespace lumenfly
