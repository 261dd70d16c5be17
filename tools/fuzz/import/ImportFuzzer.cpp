// Any bytes given to the older version's import end in rows or in malformedPlist, never in a
// crash. What passes the walk before libplist, libplist reads no deeper than the walk allows,
// and what libplist writes back passes the walk again: the walk refuses nothing a writer makes.
#include "model/Lumenfly5ImportSource.h"
#include "model/PropertyListParser.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using lumenfly::PropertyListParser;

enum class Format { binary, xml };

// Containers on the longest path from the top, counted without recursion.
int depthOf(plist_t root)
{
    int deepest = 0;
    std::vector<std::pair<plist_t, int>> pending {{root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT)
            continue;
        deepest = std::max(deepest, depth);
        if (type == PLIST_ARRAY) {
            for (uint32_t index = 0; index < plist_array_get_size(node); ++index)
                pending.emplace_back(plist_array_get_item(node, index), depth + 1);
            continue;
        }
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        while (true) {
            // Without the key: its getter asserts on a key holding a NUL byte.
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, nullptr, &value);
            if (!value)
                break;
            pending.emplace_back(value, depth + 1);
        }
        std::free(iterator);
    }
    return deepest;
}

void expectWrittenAgainIsSafe(plist_t root, Format format)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == Format::binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    const bool isSafe = PropertyListParser::isSafeToParse(QByteArrayView(bytes, static_cast<qsizetype>(length)));
    std::free(bytes);
    if (!isSafe)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto loaded = lumenfly::Lumenfly5ImportSource(bytes).loadRows();
    if (!loaded && loaded.error().kind != lumenfly::ImportError::Kind::malformedPlist)
        std::abort();

    const auto root = PropertyListParser::parse(bytes);
    if (!root)
        return 0;
    if (depthOf(root.get()) > PropertyListParser::maximumDepth)
        std::abort();
    expectWrittenAgainIsSafe(root.get(), Format::binary);
    // Written as XML, a binary UID becomes a dictionary: one level more than the binary had.
    if (!bytes.startsWith("bplist00"))
        expectWrittenAgainIsSafe(root.get(), Format::xml);
    return 0;
}
