/*
 * Builds the pane's controls once in the constructor and then keeps them in step with the
 * preferences. A click or pick goes to the ClipboardSettings model, which holds a callback that
 * saves the store; a change to paste on select or the excluded list comes back through an observer
 * that redraws that part. The chooser and the clear confirmation open without blocking, so their
 * answers arrive later through signals. The handlers listen to clicked and activated, which
 * setting a control from code does not emit, so a redraw never writes back.
 */
#include "settings/ClipboardSettingsView.h"

#include "clipboard/ModelContext.h"
#include "model/ConfigurationStore.h"
#include "providers/ApplicationEntry.h"
#include "runtime/Localization.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsForm.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lumenfly {

namespace {

// palette() gives a copy to change, so the colour takes effect only once the copy is set back.
// Only the text colour is touched; the rest of the button keeps its style.
void makeDestructive(QPushButton* button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
    button->setPalette(palette);
}

} // namespace

// The lambda holds the store by reference, so the store has to outlive this view. In the body,
// context is the parameter; the methods that run later use the member copy.
ClipboardSettingsView::ClipboardSettingsView(const SettingsContext& context, const SettingsCallbacks&, QWidget* parent)
    : QWidget(parent)
    , context(context)
    , model(context, [&store = context.store] { store.save(); })
{
    const Localization& localization = context.localization;
    auto text = [&](const char* key) { return localization.localizedString(QString::fromLatin1(key)); };
    Preferences& prefs = model.prefs();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Above everything else: what is copied now may not outlive this run.
    storeProblem = new QLabel;
    storeProblem->setObjectName(QStringLiteral("clipboardStoreProblem"));
    storeProblem->setWordWrap(true);
    storeProblem->setContentsMargins(10, 10, 10, 0);
    layout->addWidget(storeProblem);
    // Runs after addWidget has made the label a child of the pane: showing a label with no parent
    // would open it as a window of its own.
    showStoreProblem();
    // There may be no clipboard to watch; the label then stays as the call above left it.
    if (context.clipboard)
        storeProblemChanged = context.clipboard->observeStoreProblem([this] { showStoreProblem(); });
    auto* form = new SettingsForm;
    layout->addWidget(form);

    QFormLayout* limitSection = form->addSection(text("settings.clipboard.limit"));
    limitPicker = new QComboBox;
    limitPicker->setObjectName(QStringLiteral("clipboardLimit"));
    for (const std::int64_t choice : ClipboardSettings::limitChoices)
        limitPicker->addItem(QString::number(choice));
    // A stored limit that is not among the choices has no index, and -1 leaves the picker blank
    // instead of naming a limit that is not set.
    limitPicker->setCurrentIndex(model.limitChoiceIndex().value_or(-1));
    // The items were added in the order of limitChoices, so a picker index is also an index into
    // that array: the first item, index 0, passes limitChoices[0].
    connect(limitPicker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(ClipboardSettings::limitChoices.size()))
            model.chooseLimit(ClipboardSettings::limitChoices[static_cast<std::size_t>(index)]);
    });
    limitSection->addRow(text("settings.clipboard.limit.label"), limitPicker);

    QFormLayout* pasteSection = form->addSection({}, text("settings.clipboard.pasteOnSelect.note"));
    pasteOnSelectToggle = new QCheckBox(text("settings.clipboard.pasteOnSelect"));
    pasteOnSelectToggle->setObjectName(QStringLiteral("pasteOnSelect"));
    pasteOnSelectToggle->setChecked(prefs.pasteOnSelect.get());
    connect(pasteOnSelectToggle, &QCheckBox::clicked, this, [this](bool isOn) { model.setPasteOnSelect(isOn); });
    pasteSection->addRow(pasteOnSelectToggle);
    pasteOnSelectChanged = prefs.pasteOnSelect.observe([this](bool isOn) { pasteOnSelectToggle->setChecked(isOn); });

    QFormLayout* excludeSection = form->addSection(text("settings.clipboard.exclude"));
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("excludedApps"));
    excludedRows = new QVBoxLayout(rows);
    excludedRows->setContentsMargins(0, 0, 0, 0);
    excludeSection->addRow(rows);
    auto* add = new QPushButton(text("settings.clipboard.exclude.add"));
    add->setObjectName(QStringLiteral("addExcludedApp"));
    connect(add, &QPushButton::clicked, this, &ClipboardSettingsView::chooseExcludedApps);
    excludeSection->addRow(add);
    // The first fill; it needs excludedRows, created above. Later changes refill the list through
    // the observer below.
    showExcludedApps();
    excludedChanged = prefs.clipboardExcludeBundleIDs.observe([this](const auto&) { showExcludedApps(); });

    QFormLayout* clearSection = form->addSection();
    auto* clear = new QPushButton(text("settings.clipboard.clear"));
    clear->setObjectName(QStringLiteral("clearHistory"));
    makeDestructive(clear);
    connect(clear, &QPushButton::clicked, this, &ClipboardSettingsView::confirmClear);
    clearSection->addRow(clear);
}

ClipboardSettingsView::~ClipboardSettingsView() = default;

void ClipboardSettingsView::chooseExcludedApps()
{
    // Not a nested event loop: the pane may be rebuilt (a language change) while it is open.
    auto* dialog = new ApplicationChooser(
        context.localization, model.choosableApplications(), QStringLiteral("settings.clipboard.exclude.choose.add"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is still alive here, because deletion on close is deferred to the event loop, so
    // its selection can be read. Cancelling does not emit accepted and adds nothing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] { model.addExcludedApps(dialog->chosenIDs()); });
    // A QPointer turns null by itself when the closed dialog is deleted, so chooser() never
    // returns a dangling pointer.
    openChooser = dialog;
    dialog->open();
}

void ClipboardSettingsView::confirmClear()
{
    const Localization& localization = context.localization;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("clearConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setText(localization.localizedString(QStringLiteral("settings.clipboard.clear.confirm")));
    auto* clear = box->addButton(localization.localizedString(QStringLiteral("settings.clipboard.clear")), QMessageBox::DestructiveRole);
    makeDestructive(clear);
    QPushButton* cancel = box->addButton(localization.localizedString(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    // Return and Escape both end in Cancel, so the history is cleared only when the other button
    // is picked itself.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // open() below returns at once, so the answer is handled here. Whatever button is not clear
    // leaves the history alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button == clear)
            model.clearHistory();
    });
    box->open();
}

// The label is hidden and not just emptied when there is no problem, since a visible empty label
// would still take up its margins above the form.
void ClipboardSettingsView::showStoreProblem()
{
    const auto text = model.storeProblemText();
    storeProblem->setText(text.value_or(QString()));
    storeProblem->setVisible(text.has_value());
}

// Rebuilds the whole list in stored order, so no existing row has to be matched to an entry that
// was added or removed.
void ClipboardSettingsView::showExcludedApps()
{
    // Rows go later: this runs from a row's own remove button.
    while (QLayoutItem* item = excludedRows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Hidden and detached now, deleted later: until then the old row would otherwise still
            // count as a child of the list, next to its replacement.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    for (const QString& bundleID : model.prefs().clipboardExcludeBundleIDs.get())
        excludedRows->addWidget(excludedAppRow(bundleID));
}

// The row is returned without a parent; addWidget in showExcludedApps gives it one. Every row has
// the same object name, so the bundleID property is what tells them apart.
QWidget* ClipboardSettingsView::excludedAppRow(const QString& bundleID)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("excludedApp"));
    row->setProperty("bundleID", bundleID);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);

    // Each by its name and icon, with its identifier under it; one no longer installed by its
    // identifier, marked so, and still removable.
    const ClipboardSettings::ExcludedApp app = model.excludedApp(bundleID);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("excludedAppIcon"));
    icon->setFixedSize(24, 24);
    // Without a name or an image the label stays empty, but its fixed size keeps the texts lined
    // up with the other rows.
    if (app.name) {
        if (const auto image = fileOrApplicationIcon(QUrl::fromLocalFile(app.path.value_or(QString())))) {
            // Scaled in device pixels and then marked with the ratio, so the icon is sharp and
            // still fits the label: at ratio 2 a square image becomes 48 by 48 pixels and is drawn
            // at 24 by 24.
            const qreal ratio = devicePixelRatioF();
            QPixmap pixmap = QPixmap::fromImage(image->scaled(QSize(24, 24) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(ratio);
            icon->setPixmap(pixmap);
        }
    }
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // The two lines depend on the same test: with a name they read name, then identifier; without
    // one they read identifier, then the not installed text.
    auto* name = new QLabel(app.name.value_or(bundleID));
    name->setObjectName(QStringLiteral("excludedAppName"));
    // Plain text, so that markup characters in a name are shown as they are and not interpreted.
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    auto* detail = new QLabel(app.name ? bundleID : context.localization.localizedString(QStringLiteral("settings.clipboard.exclude.notInstalled")));
    detail->setObjectName(QStringLiteral("excludedAppDetail"));
    detail->setTextFormat(Qt::PlainText);
    detail->setForegroundRole(QPalette::PlaceholderText);
    QFont small = detail->font();
    // Relative to the current font, so it follows the user's size: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    detail->setFont(small);
    texts->addWidget(detail);
    layout->addLayout(texts);
    layout->addStretch();

    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("removeExcludedApp"));
    remove->setAutoRaise(true);
    remove->setIcon(Symbols::icon(QStringLiteral("minus.circle")));
    // The button has only an icon, so this text is both its tooltip and what a screen reader
    // announces.
    const QString removeText = context.localization.localizedString(QStringLiteral("settings.clipboard.exclude.remove"));
    remove->setToolTip(removeText);
    remove->setAccessibleName(removeText);
    // bundleID is captured by value, because the parameter is a reference that need not be valid
    // any more when the button is clicked.
    connect(remove, &QToolButton::clicked, this, [this, bundleID] { model.removeExcludedApp(bundleID); });
    layout->addWidget(remove);
    return row;
}

} // namespace lumenfly
