#include "platform/GlobalShortcuts.h"

#include <QKeySequence>

#include <array>
#include <utility>

namespace lumenfly {

namespace {

// In the order the text names them; Linux calls the keys that carry the flags by these names.
constexpr std::array<std::pair<ModifierFlags, const char*>, 4> modifierNames {{
    {ModifierFlag::command, "Ctrl"},
    {ModifierFlag::option, "Alt"},
    {ModifierFlag::control, "Super"},
    {ModifierFlag::shift, "Shift"},
}};

std::optional<ModifierFlags> modifierNamed(QStringView name)
{
    for (const auto& [flag, text] : modifierNames)
        if (name.compare(QLatin1StringView(text), Qt::CaseInsensitive) == 0)
            return flag;
    return std::nullopt;
}

} // namespace

QString KeyShortcut::text() const
{
    const auto keyText = QKeySequence(key).toString(QKeySequence::PortableText);
    if (key == 0 || keyText.isEmpty())
        return {};
    QString result;
    for (const auto& [flag, name] : modifierNames)
        if (modifierFlags & flag)
            result += QLatin1StringView(name) + u'+';
    return result + keyText;
}

std::optional<KeyShortcut> KeyShortcut::fromText(const QString& text)
{
    KeyShortcut shortcut;
    QStringView rest(text);
    // A '+' at the start is the key itself ("Ctrl++"), never a separator.
    for (auto separator = rest.indexOf(u'+', 1); separator > 0; separator = rest.indexOf(u'+', 1)) {
        const auto flag = modifierNamed(rest.first(separator).trimmed());
        if (!flag)
            break;
        shortcut.modifierFlags |= *flag;
        rest = rest.sliced(separator + 1);
    }
    rest = rest.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    const auto sequence = QKeySequence::fromString(rest.toString(), QKeySequence::PortableText);
    if (sequence.count() != 1)
        return std::nullopt;
    const auto combination = sequence[0];
    // Modifiers the text names in Qt's own words ("Meta+") are not ours, and a modifier key alone
    // is no shortcut.
    if (combination.keyboardModifiers() != Qt::NoModifier || KeyShortcut::isModifierOnly(combination.key()))
        return std::nullopt;
    shortcut.key = combination.key();
    return shortcut;
}

ModifierFlags KeyShortcut::flagsOf(Qt::KeyboardModifiers modifiers)
{
    ModifierFlags flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::command;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::control;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    return flags;
}

bool KeyShortcut::isModifierOnly(int key)
{
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace lumenfly
