#include "settings/ShortcutRecorder.h"

#include "runtime/Localization.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumenfly {

ShortcutRecorder::ShortcutRecorder(GlobalShortcuts& shortcuts, ShortcutName name, const Localization& localization, QWidget* parent)
    : QWidget(parent)
    , shortcuts(shortcuts)
    , name(std::move(name))
    , localization(localization)
{
    // The whole width of the form, so a refusal wraps there and the form makes room for its lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    column->addLayout(line);

    shortcutField = new QPushButton(this);
    shortcutField->setObjectName(QStringLiteral("shortcutField"));
    shortcutField->setCheckable(true);
    shortcutField->setFocusPolicy(Qt::StrongFocus);
    shortcutField->setMinimumWidth(140);
    shortcutField->installEventFilter(this);
    connect(shortcutField, &QPushButton::clicked, this, [this] { startRecording(); });
    line->addWidget(shortcutField, 1);

    clear = new QPushButton(localization.localizedString(QStringLiteral("settings.general.hotkey.clear")), this);
    clear->setObjectName(QStringLiteral("shortcutClear"));
    connect(clear, &QPushButton::clicked, this, [this] { record(std::nullopt); });
    line->addWidget(clear);

    refusalText = new QLabel(this);
    refusalText->setObjectName(QStringLiteral("shortcutRefusal"));
    refusalText->setWordWrap(true);
    QPalette palette = refusalText->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC0, 0x39, 0x2B));
    refusalText->setPalette(palette);
    column->addWidget(refusalText);

    showCurrent();
    // The system may answer a new combination only later.
    answers = shortcuts.onRefusalChange([this] { showCurrent(); });
}

std::optional<KeyShortcut> ShortcutRecorder::shortcutOf(const QKeyEvent& event)
{
    int key = event.key();
    Qt::KeyboardModifiers modifiers = event.modifiers();
    // Qt reports Shift+Tab as a key of its own.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    if (KeyShortcut::isModifierOnly(key))
        return std::nullopt;
    const ModifierFlags flags = KeyShortcut::flagsOf(modifiers);
    // Without one of these the key would be taken from every application's typing.
    if (!(flags & (ModifierFlag::command | ModifierFlag::option | ModifierFlag::control)))
        return std::nullopt;
    return KeyShortcut {key, flags};
}

ShortcutRecorder::~ShortcutRecorder()
{
    setRecording(false);
}

void ShortcutRecorder::setRecording(bool isRecording)
{
    // The shortcuts in force would take their keys before this window sees them.
    if (std::exchange(recording, isRecording) != isRecording)
        shortcuts.setSuspended(isRecording);
}

void ShortcutRecorder::startRecording()
{
    setRecording(true);
    shortcutField->setChecked(true);
    shortcutField->setText(localization.localizedString(QStringLiteral("settings.general.hotkey.recording")));
    shortcutField->setFocus(Qt::OtherFocusReason);
}

void ShortcutRecorder::cancelRecording()
{
    if (!recording)
        return;
    setRecording(false);
    showCurrent();
}

void ShortcutRecorder::record(std::optional<KeyShortcut> shortcut)
{
    shortcuts.setShortcut(name, shortcut);
    // Grabbed again only now, so the refusal read below is the new combination's.
    setRecording(false);
    showCurrent();
    Q_EMIT recorded();
}

void ShortcutRecorder::showCurrent()
{
    shortcutField->setChecked(recording);
    const std::optional<KeyShortcut> current = shortcuts.shortcut(name);
    shortcutField->setText(
        current ? current->text() : localization.localizedString(QStringLiteral("settings.general.hotkey.none")));
    clear->setEnabled(current.has_value());
    // Asked again after every change: the system may refuse the new combination.
    const std::optional<QString> refusal = shortcuts.refusal(name);
    refusalText->setText(refusal ? localization.localizedString(QStringLiteral("settings.general.hotkey.refused"), *refusal) : QString());
    refusalText->setVisible(refusal.has_value());
    fitRefusal();
}

void ShortcutRecorder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitRefusal();
}

void ShortcutRecorder::fitRefusal()
{
    // The form does not ask a text shown later how tall it wraps: its lines become its minimum.
    refusalText->setMinimumHeight(refusalText->isVisibleTo(this) ? refusalText->heightForWidth(width()) : 0);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != shortcutField)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // While recording, every key belongs to the recorder, not to the window's shortcuts.
        if (recording) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto& press = static_cast<const QKeyEvent&>(*event);
        if (!recording) {
            if (press.modifiers() == Qt::NoModifier
                && (press.key() == Qt::Key_Space || press.key() == Qt::Key_Return || press.key() == Qt::Key_Enter)) {
                startRecording();
                return true;
            }
            break;
        }
        if (press.key() == Qt::Key_Escape && press.modifiers() == Qt::NoModifier)
            cancelRecording();
        else if (const auto shortcut = shortcutOf(press))
            record(shortcut);
        // Tab included: it must not move the focus away while a combination is typed.
        return true;
    }
    case QEvent::KeyRelease:
        if (recording)
            return true;
        break;
    case QEvent::FocusOut:
        cancelRecording();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumenfly
