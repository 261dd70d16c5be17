#pragma once

#include "model/PanelTab.h"
#include "model/Preferences.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <variant>
#include <vector>

namespace lumenfly {

// What loading found. The active tab travels inside the preferences.
struct ConfigurationLoadResult {
    // A document of schema version 7 or lower; its tabs may be empty.
    struct Loaded {
        std::vector<std::shared_ptr<PanelTab>> tabs;
        std::unique_ptr<Preferences> preferences;
        // Tabs or rows of the file that could not be read are not among `tabs`.
        bool hasDroppedTabsOrRows = false;
    };
    // A document written by a newer schema.
    struct FutureSchema {
        std::int64_t version;
    };
    // Neither the file nor its backup exists.
    struct Missing {};
    // A file exists, but none could be both read and decoded.
    struct Unreadable {};

    std::variant<Loaded, FutureSchema, Missing, Unreadable> value;
};

// Where the configuration store reads and writes the whole configuration.
class ConfigurationStorage {
public:
    virtual ~ConfigurationStorage() = default;

    // Never fails: every problem is one of the results.
    virtual ConfigurationLoadResult load() = 0;
    // Fails with the first error met, described for the log.
    virtual std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences& preferences) = 0;
};

} // namespace lumenfly
