/*
 * Turns the colour words of plugin output into PluginColor values and those into colours to draw.
 * parseColor reads the text once; a name stays symbolic, and resolved picks its shade only when
 * the light or dark look is known, while a hex colour is fixed from the start. Both search the
 * same table, so a new name needs a row there.
 */
#include "plugins/PluginColor.h"

#include "runtime/TextRules.h"

#include <array>

namespace lumenfly {
namespace {

struct NamedColor {
    QStringView name;
    SystemColor color;
    QRgb light;
    QRgb dark;
};

// Names must be lower case, because parseColor compares them with lower-cased text. "gray" and
// "grey" share one SystemColor and resolved stops at the first match, so keep their shades equal.
constexpr std::array<NamedColor, 16> namedColors {{
    {u"black", SystemColor::black, 0x000000, 0x000000},
    {u"white", SystemColor::white, 0xffffff, 0xffffff},
    {u"red", SystemColor::red, 0xff3b30, 0xff453a},
    {u"orange", SystemColor::orange, 0xff9500, 0xff9f0a},
    {u"yellow", SystemColor::yellow, 0xffcc00, 0xffd60a},
    {u"green", SystemColor::green, 0x28cd41, 0x32d74b},
    {u"blue", SystemColor::blue, 0x007aff, 0x0a84ff},
    {u"purple", SystemColor::purple, 0xaf52de, 0xbf5af2},
    {u"pink", SystemColor::pink, 0xff2d55, 0xff375f},
    {u"brown", SystemColor::brown, 0xa2845e, 0xac8e68},
    {u"gray", SystemColor::gray, 0x8e8e93, 0x98989d},
    {u"grey", SystemColor::gray, 0x8e8e93, 0x98989d},
    {u"cyan", SystemColor::cyan, 0x55bef0, 0x5ac8f5},
    {u"mint", SystemColor::mint, 0x00c7be, 0x63e6e2},
    {u"indigo", SystemColor::indigo, 0x5856d6, 0x5e5ce6},
    {u"teal", SystemColor::teal, 0x59adc4, 0x6ac4dc},
}};

std::optional<int> hexDigit(QChar character)
{
    const char16_t unit = character.unicode();
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return std::nullopt;
}

} // namespace

QColor PluginColor::resolved(bool isDarkAppearance) const
{
    if (const auto* fixed = std::get_if<QColor>(&value))
        return *fixed;
    const SystemColor color = std::get<SystemColor>(value);
    for (const NamedColor& named : namedColors) {
        // The table's values have no alpha byte; this fromRgb overload ignores alpha, so the
        // colour comes out opaque.
        if (named.color == color)
            return QColor::fromRgb(isDarkAppearance ? named.dark : named.light);
    }
    return {};
}

std::optional<PluginColor> parseColor(QStringView text)
{
    const QStringView trimmed = trimmedBlanks(text);
    // Lower-cased, not case-folded, like every other word of the format.
    const QString lower = trimmed.toString().toLower();
    for (const NamedColor& named : namedColors) {
        if (lower == named.name)
            return PluginColor {named.color};
    }
    if (!trimmed.startsWith(u'#'))
        return std::nullopt;
    const QStringView digits = trimmed.sliced(1);
    if (digits.size() != 3 && digits.size() != 6)
        return std::nullopt;
    std::array<int, 3> components {};
    // One or two digits per component. In "#f80" the width is 1, so high and low read the same
    // digit: f gives 15 * 16 + 15 = 255 and 8 gives 136, the same as "#ff8800".
    const qsizetype width = digits.size() / 3;
    for (qsizetype index = 0; index < 3; ++index) {
        const auto high = hexDigit(digits[index * width]);
        const auto low = hexDigit(digits[index * width + width - 1]);
        if (!high || !low)
            return std::nullopt;
        components[static_cast<std::size_t>(index)] = *high * 16 + *low;
    }
    return PluginColor {QColor::fromRgb(components[0], components[1], components[2])};
}

} // namespace lumenfly
