#pragma once

#include "model/CustomItemData.h"
#include "model/TabRowType.h"

#include <QString>

#include <expected>
#include <vector>

namespace lumenfly {

struct ImportedItem {
    QString displayName;
    // Never empty.
    QString path;
    CustomItemData::Kind kind = CustomItemData::Kind::file;

    bool operator==(const ImportedItem&) const = default;
};

struct ImportedRow {
    TabRowType type = TabRowType::applications;
    // The old custom row's name; empty for every other row.
    QString name;
    // The old custom row's items; empty for every other row.
    std::vector<ImportedItem> items;

    bool operator==(const ImportedRow&) const = default;
};

// Why an import ended without adding a tab. The settings pane gives each kind its own message.
struct ImportError {
    enum class Kind {
        // The old state file does not exist.
        fileNotFound,
        // Its bytes are no property list of the expected shape.
        malformedPlist,
        // 9 or more tabs exist already.
        tabLimitReached,
        // Any other failure, with its description.
        failed,
    };

    Kind kind;
    QString localizedDescription;

    bool operator==(const ImportError&) const = default;
};

// The state of another version, parsed into plain rows.
class ImportSource {
public:
    struct Rows {
        std::vector<ImportedRow> rows;
        // Item entries that had to be left out.
        int skipped = 0;
    };

    virtual ~ImportSource() = default;

    // The name of the tab the import creates.
    virtual QString displayName() const = 0;
    virtual std::expected<Rows, ImportError> loadRows() const = 0;
};

} // namespace lumenfly
