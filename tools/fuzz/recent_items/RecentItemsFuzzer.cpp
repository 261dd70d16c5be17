// Any bytes given as a recent-items list end in a list of URLs, maybe empty, never in a crash,
// a hang or unbounded memory: cycles, references outside the objects, other classes and huge
// counts are all refused by the decoder.
#include "services/KeyedArchive.h"
#include "services/RecentItemsReader.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using lumenfly::ArchiveValue;
using lumenfly::KeyedArchive;

// Shared containers are walked once, so the walk is as small as the archive.
void expectBounded(const ArchiveValue& root)
{
    QSet<const void*> seen;
    std::vector<std::pair<const ArchiveValue*, int>> pending {{&root, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (depth > KeyedArchive::maximumDepth + 1)
            std::abort();
        if (const auto* array = value->array()) {
            if (seen.contains(array))
                continue;
            seen.insert(array);
            for (const ArchiveValue& element : *array)
                pending.emplace_back(&element, depth + 1);
        } else if (const auto* dictionary = value->dictionary()) {
            if (seen.contains(dictionary))
                continue;
            seen.insert(dictionary);
            for (const auto& entry : *dictionary)
                pending.emplace_back(&entry.second, depth + 1);
        }
    }
    if (static_cast<std::uint64_t>(seen.size()) > KeyedArchive::maximumElements)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto root = KeyedArchive::decodeRoot(bytes);
    if (root)
        expectBounded(*root);

    const auto urls = lumenfly::RecentItemsReader::decodeList(bytes);
    const ArchiveValue* items = root ? root->find(u"items") : nullptr;
    const auto itemCount = items && items->array() ? items->array()->size() : 0;
    if (static_cast<std::size_t>(urls.size()) > itemCount)
        std::abort();
    return 0;
}
