/*
 * Maps each appearance to its text and back; parsing compares against the forward mapping, so the
 * spellings exist in one place.
 */
#include "runtime/Appearance.h"

namespace lumenfly {

QString rawValue(Appearance appearance)
{
    switch (appearance) {
    case Appearance::automatic: return QStringLiteral("auto");
    case Appearance::dark: return QStringLiteral("dark");
    case Appearance::light: return QStringLiteral("light");
    }
    Q_UNREACHABLE();
}

std::optional<Appearance> appearanceFromRawValue(const QString& rawValue)
{
    // A new enumerator must be added to this list too, or its text parses to nullopt.
    for (const auto appearance : {Appearance::automatic, Appearance::dark, Appearance::light}) {
        if (lumenfly::rawValue(appearance) == rawValue)
            return appearance;
    }
    return std::nullopt;
}

} // namespace lumenfly
