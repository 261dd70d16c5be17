#pragma once

#include "model/PanelTab.h"
#include "model/Preferences.h"
#include "model/PreferencesRecord.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// Why a document could not be decoded; the storage treats it as an unreadable file.
struct DecodingError {
    enum class Kind { dataCorrupted, keyNotFound, typeMismatch };
    Kind kind;
    QString description;
};

struct ItemRecord {
    QUuid id;
    QByteArray bookmarkData;
    QString displayName;
    QString kind;
    Date addedAt;

    bool operator==(const ItemRecord&) const = default;
};

struct RowRecord {
    QUuid id;
    QString type;
    std::optional<QString> name;
    std::optional<QString> tileSize;
    std::optional<QString> tint;
    std::optional<QString> folderPath;
    std::optional<QString> folderSort;
    std::optional<std::vector<ItemRecord>> items;

    bool operator==(const RowRecord&) const = default;

    static RowRecord fromRow(const TabRow& row);
    // Nothing for a type that names no row kind.
    std::shared_ptr<TabRow> toRow() const;
};

struct TabRecord {
    QUuid id;
    std::optional<QString> name;
    std::optional<QString> symbol;
    std::vector<RowRecord> rows;

    bool operator==(const TabRecord&) const = default;
};

// configuration.json. Version 7 is written; below 6 the rows sit at the top level as one tab.
struct ConfigurationDocument {
    static constexpr std::int64_t currentSchemaVersion = 7;
    // Far deeper than any document we write; a deeper one does not decode.
    static constexpr int maximumNesting = 64;
    // A list longer than its limit makes the document undecodable, whatever its elements are.
    // The panel adds no tab, and an import none, once this many exist.
    static constexpr std::size_t maximumTabs = 9;
    // A tab lists its rows one under another; no one scrolls through hundreds.
    static constexpr std::size_t maximumRowsPerTab = 256;
    // Items are files a user put in a row one by one; thousands are far past any real row.
    static constexpr std::size_t maximumItemsPerRow = 4096;
    // The preferences' lists (excluded applications, approved plugins, ...) grow by hand, one
    // entry at a time.
    static constexpr std::size_t maximumPreferenceListLength = 4096;

    struct Model {
        std::vector<std::shared_ptr<PanelTab>> tabs;
        std::unique_ptr<Preferences> preferences;
        // Also when a row's type names no row kind.
        bool hasDroppedTabsOrRows = false;
    };

    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<TabRecord> tabs;
    std::optional<PreferencesRecord> preferences;
    // Whether decoding left out a tab or row it could not read, or a list of them that was no
    // list; never written.
    bool hasDroppedTabsOrRows = false;

    bool operator==(const ConfigurationDocument&) const = default;

    // Any bytes: a document or the reason there is none.
    static std::expected<ConfigurationDocument, DecodingError> decode(const QByteArray& json);
    // UTF-8 JSON, pretty-printed, keys sorted at every level.
    QByteArray encode() const;

    static ConfigurationDocument fromModel(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences& preferences);
    Model toModel() const;

    // Tab ids unique in the document, row ids unique within their tab.
    static std::expected<void, DecodingError> validateIdentifiers(const std::vector<TabRecord>& tabs);
};

} // namespace lumenfly
