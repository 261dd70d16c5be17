/*
 * Maps the result of an import to the text shown for it. Key choice and formatting are separate:
 * the message function asks for the key, then adds the arguments that text takes.
 */
#include "model/ImportOutcome.h"

#include "runtime/Localization.h"

namespace lumenfly {

QString importOutcomeTextKey(const ImportOutcome& outcome)
{
    // The success test must come first, because error() may only be called on an outcome that
    // holds an error.
    if (outcome)
        return outcome->saved ? QStringLiteral("settings.general.import.done") : QStringLiteral("settings.general.import.notSaved");
    switch (outcome.error().kind) {
    case ImportError::Kind::fileNotFound: return QStringLiteral("settings.general.import.notFound");
    case ImportError::Kind::malformedPlist: return QStringLiteral("settings.general.import.malformed");
    case ImportError::Kind::tabLimitReached: return QStringLiteral("settings.general.import.tabLimit");
    case ImportError::Kind::failed: return QStringLiteral("settings.general.import.failed");
    }
    // The switch has no default, so a new kind needs its own case before control can reach this
    // point.
    Q_UNREACHABLE();
}

QString importOutcomeMessage(const ImportOutcome& outcome, const Localization& localization)
{
    const QString key = importOutcomeTextKey(outcome);
    if (outcome)
        return localization.localizedString(key, outcome->rowsAdded, outcome->itemsImported, outcome->itemsSkipped);
    if (outcome.error().kind == ImportError::Kind::failed)
        return localization.localizedString(key, outcome.error().localizedDescription);
    return localization.localizedString(key);
}

} // namespace lumenfly
