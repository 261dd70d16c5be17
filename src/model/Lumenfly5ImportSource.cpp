/*
 * Turns the property list saved by the previous major version into plain rows. Control runs in two
 * stages: read() only fetches the bytes and reports file errors, and loadRows() parses them later
 * and reports a wrong shape. The small node helpers accept null or wrongly typed nodes and answer
 * with nothing, so lookups can be chained and checked once at the end. Rows of unknown classes are
 * dropped silently, while unusable items inside custom rows are counted.
 */
#include "model/Lumenfly5ImportSource.h"

#include "model/PropertyListParser.h"
#include "runtime/BuildSettings.h"
#include "runtime/FileExistence.h"
#include "runtime/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>

#include <limits>

namespace lumenfly {
namespace {

// The description stays empty because only the `failed` kind has its description put into the
// message.
ImportError malformed()
{
    return ImportError {ImportError::Kind::malformedPlist, {}};
}

// The null test comes first because lookups of missing keys hand null nodes straight to this
// function.
bool isOfType(plist_t node, plist_type type)
{
    return node && plist_get_node_type(node) == type;
}

// Null for a missing key as well as for a node that is null or no dictionary. The result is
// borrowed from the tree and must not be freed or used after the root is gone.
plist_t valueFor(plist_t dictionary, const char* key)
{
    return isOfType(dictionary, PLIST_DICT) ? plist_dict_get_item(dictionary, key) : nullptr;
}

// The text is copied into the QString, so it outlives the tree. Nodes of other types, such as
// integers, are not converted.
std::optional<QString> stringOf(plist_t node)
{
    if (!isOfType(node, PLIST_STRING))
        return std::nullopt;
    // By pointer and length: the library's copying getter aborts on a string holding a NUL byte.
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text || length > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

// The elements of an array node, in order; nothing when it is no array.
std::vector<plist_t> elementsOf(plist_t node)
{
    std::vector<plist_t> elements;
    if (!isOfType(node, PLIST_ARRAY))
        return elements;
    const uint32_t count = plist_array_get_size(node);
    for (uint32_t index = 0; index < count; ++index)
        elements.push_back(plist_array_get_item(node, index));
    return elements;
}

// A missing key and a key the table does not hold give the same empty result, so callers need one
// check for both.
template <typename Value>
std::optional<Value> lookUp(const std::map<QString, Value>& table, const std::optional<QString>& key)
{
    if (!key)
        return std::nullopt;
    const auto found = table.find(*key);
    return found == table.end() ? std::nullopt : std::optional(found->second);
}

// A custom row's items; every entry left out counts as skipped.
std::vector<ImportedItem> loadItems(plist_t state, int& skipped)
{
    std::vector<ImportedItem> items;
    // A missing or wrongly typed list gives no items and adds nothing to the skipped count.
    for (plist_t element : elementsOf(valueFor(state, "ItemDetailsKey"))) {
        const auto kind = isOfType(element, PLIST_DICT)
            ? lookUp(Lumenfly5ImportSource::itemKindByClass(), stringOf(valueFor(element, "ItemClassNameKey")))
            : std::nullopt;
        const plist_t itemState = valueFor(element, "ItemStateKey");
        const auto path = stringOf(valueFor(itemState, "Path"));
        // An entry needs a known class and a path that is not empty. Of three entries with the
        // paths "/a", "" and "/b", all of class FileItem, two are kept and `skipped` grows by 1.
        if (!kind || !isOfType(itemState, PLIST_DICT) || !path || path->isEmpty()) {
            ++skipped;
            continue;
        }
        // A missing name does not cost the item its place; it is imported with an empty one.
        items.push_back(ImportedItem {stringOf(valueFor(itemState, "Item Name")).value_or(QString()), *path, *kind});
    }
    return items;
}

} // namespace

// The keys must match the class names stored in the old file exactly, as the lookup is
// case-sensitive. The table is built at the first call and lives until the program ends, so the
// reference stays valid.
const std::map<QString, TabRowType>& Lumenfly5ImportSource::rowTypeByProviderClass()
{
    static const std::map<QString, TabRowType> table {
        {QStringLiteral("CustomProvider"), TabRowType::customItems},
        {QStringLiteral("ActiveApplicationsProvider"), TabRowType::applications},
        {QStringLiteral("ApplicationWindowsProvider"), TabRowType::windows},
        {QStringLiteral("DockItemsProvider"), TabRowType::dockItems},
        {QStringLiteral("ClipboardHistoryProvider"), TabRowType::clipboard},
        {QStringLiteral("RecentApplicationsProvider"), TabRowType::recentApplications},
        {QStringLiteral("RecentDocumentsProvider"), TabRowType::recentItems},
    };
    return table;
}

const std::map<QString, CustomItemData::Kind>& Lumenfly5ImportSource::itemKindByClass()
{
    static const std::map<QString, CustomItemData::Kind> table {
        {QStringLiteral("ApplicationItem"), CustomItemData::Kind::application},
        {QStringLiteral("FolderItem"), CustomItemData::Kind::folder},
        {QStringLiteral("FileItem"), CustomItemData::Kind::file},
    };
    return table;
}

QString Lumenfly5ImportSource::defaultFileURL(const Paths& paths)
{
    const QDir folder(QDir(paths.homeFolder()).filePath(QStringLiteral("Library/Preferences")));
    // The macro has to expand to a string literal, since it is joined to ".plist" at compile time.
    const QString withExtension = folder.filePath(QStringLiteral(LUMENFLY_PREVIOUS_STATE_NAME ".plist"));
    const QString withoutExtension = folder.filePath(QStringLiteral(LUMENFLY_PREVIOUS_STATE_NAME));
    if (!QFileInfo::exists(withExtension) && QFileInfo::exists(withoutExtension))
        return withoutExtension;
    return withExtension;
}

std::expected<Lumenfly5ImportSource, ImportError> Lumenfly5ImportSource::read(const QString& fileURL)
{
    const auto notFound = ImportError {ImportError::Kind::fileNotFound, {}};
    if (!mayExist(fileURL))
        return std::unexpected(notFound);
    auto file = RegularFile::open(fileURL);
    if (!file) {
        // Gone between the check and the read.
        if (!mayExist(fileURL))
            return std::unexpected(notFound);
        return std::unexpected(ImportError {ImportError::Kind::failed, file.error()});
    }
    QByteArray contents = (*file)->readAll();
    // readAll() has no way to report a failure and may return only part of the bytes, so the error
    // state is checked after it.
    if ((*file)->error() != QFileDevice::NoError)
        return std::unexpected(ImportError {ImportError::Kind::failed, (*file)->errorString()});
    return Lumenfly5ImportSource(std::move(contents));
}

std::expected<ImportSource::Rows, ImportError> Lumenfly5ImportSource::loadRows() const
{
    const auto root = PropertyListParser::parse(data);
    // When the bytes are refused or cannot be parsed the root is null, the lookup then gives null
    // too, and the type check below reports both as malformed. `root` owns every node used here
    // and must live until the loop is done.
    const plist_t states = valueFor(root.get(), "kTabRowProviderStatesKey");
    if (!isOfType(states, PLIST_ARRAY))
        return std::unexpected(malformed());

    Rows result;
    for (plist_t element : elementsOf(states)) {
        const auto type = isOfType(element, PLIST_DICT)
            ? lookUp(rowTypeByProviderClass(), stringOf(valueFor(element, "TabRowProviderClassNameKey")))
            : std::nullopt;
        // An unknown provider class drops the whole row without counting it, as `skipped` covers
        // item entries only.
        if (!type)
            continue;
        ImportedRow row {*type, {}, {}};
        if (*type == TabRowType::customItems) {
            // A state that is no dictionary reads as an empty one.
            const plist_t state = valueFor(element, "TabRowProviderStateKey");
            row.name = stringOf(valueFor(state, "CustomProviderNameKey")).value_or(QString());
            // The count adds up over all custom rows: one that leaves out 1 entry and another that
            // leaves out 2 give 3.
            row.items = loadItems(state, result.skipped);
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace lumenfly
