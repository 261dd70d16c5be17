#pragma once

#include "model/ImportSource.h"

#include <QString>

#include <expected>

namespace lumenfly {

class Localization;

// What an import added.
struct ImportResult {
    int rowsAdded = 0;
    int itemsImported = 0;
    int itemsSkipped = 0;
    // False when the new tab lives in memory only: writing was blocked or failed.
    bool saved = false;

    bool operator==(const ImportResult&) const = default;
};

using ImportOutcome = std::expected<ImportResult, ImportError>;

// The string-table key of the message the settings pane shows for an outcome.
QString importOutcomeTextKey(const ImportOutcome& outcome);
// That message in the language in effect: with the three counts, or the failure's description.
QString importOutcomeMessage(const ImportOutcome& outcome, const Localization& localization);

} // namespace lumenfly
