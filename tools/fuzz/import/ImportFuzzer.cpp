// Any bytes given to the older version's import end in rows or in malformedPlist, never in a
// crash. What passes the walk before libplist, libplist reads, and what libplist writes back
// passes the walk again: the walk refuses nothing a writer makes.
#include "model/Lumenfly5ImportSource.h"
#include "model/PropertyListParser.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>

namespace {

using lumenfly::PropertyListParser;

enum class Format { binary, xml };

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
    expectWrittenAgainIsSafe(root.get(), Format::binary);
    // Written as XML, a binary UID becomes a dictionary: one level more than the binary had.
    if (!bytes.startsWith("bplist00"))
        expectWrittenAgainIsSafe(root.get(), Format::xml);
    return 0;
}
