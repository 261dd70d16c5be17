#include "model/PropertyListParser.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace lumenfly {
namespace {

constexpr std::string_view binaryMagic = "bplist00";

bool hasOddQuotes(std::string_view text)
{
    return std::ranges::count(text, '"') % 2 != 0;
}

// --- Binary ----------------------------------------------------------------------------------

constexpr std::uint64_t trailerSize = 32;

std::uint64_t bigEndian(const unsigned char* bytes, unsigned size)
{
    std::uint64_t value = 0;
    for (unsigned index = 0; index < size; ++index)
        value = value << 8 | bytes[index];
    return value;
}

bool isIntegerSize(unsigned size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// The objects lie between the header and the offset table, the table between them and the trailer.
struct Trailer {
    unsigned offsetSize;
    unsigned referenceSize;
    std::uint64_t objectCount;
    std::uint64_t topObject;
    std::uint64_t tableOffset;
};

std::optional<Trailer> readTrailer(const unsigned char* bytes, std::uint64_t size)
{
    if (size < binaryMagic.size() + trailerSize)
        return std::nullopt;
    const unsigned char* trailer = bytes + size - trailerSize;
    const Trailer read {trailer[6], trailer[7], bigEndian(trailer + 8, 8), bigEndian(trailer + 16, 8), bigEndian(trailer + 24, 8)};
    const std::uint64_t tableEnd = size - trailerSize;
    if (!isIntegerSize(read.offsetSize) || !isIntegerSize(read.referenceSize))
        return std::nullopt;
    if (read.tableOffset < binaryMagic.size() || read.tableOffset >= tableEnd)
        return std::nullopt;
    if (read.objectCount == 0 || read.objectCount > (tableEnd - read.tableOffset) / read.offsetSize || read.topObject >= read.objectCount)
        return std::nullopt;
    return read;
}

// Walks the objects reachable from the top object once each, keeping the path of containers
// being walked on a stack of its own.
class BinaryWalk {
public:
    BinaryWalk(const unsigned char* bytes, std::uint64_t size, const Trailer& trailer) : bytes(bytes), size(size), trailer(trailer) {}

    bool isSafe()
    {
        states.assign(trailer.objectCount, State::unseen);
        heights.assign(trailer.objectCount, 0);
        treeSizes.assign(trailer.objectCount, 0);
        if (!open(trailer.topObject))
            return false;
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next == frame.references.count) {
                const Frame done = frame;
                path.pop_back();
                states[done.object] = State::finished;
                heights[done.object] = static_cast<std::uint16_t>(done.height);
                treeSizes[done.object] = done.treeSize;
                if (!path.empty() && !addChild(path.back(), done.object))
                    return false;
                continue;
            }
            const std::uint64_t child = bigEndian(bytes + frame.references.first + frame.next++ * trailer.referenceSize, trailer.referenceSize);
            // Out of range, or back to a container that encloses it.
            if (child >= trailer.objectCount || states[child] == State::open)
                return false;
            if (states[child] == State::unseen) {
                if (!open(child))
                    return false;
                if (states[child] == State::open)
                    continue;
            }
            if (!addChild(path.back(), child))
                return false;
        }
        return true;
    }

private:
    enum class State : unsigned char { unseen, open, finished };
    struct References {
        bool isContainer = false;
        // Where the references start, in bytes.
        std::uint64_t first = 0;
        std::uint64_t count = 0;
    };
    struct Frame {
        std::uint64_t object;
        References references;
        std::uint64_t next = 0;
        unsigned height = 1;
        std::uint64_t treeSize = 1;
    };

    // Nothing when the object or its references lie outside the objects.
    std::optional<References> referencesOf(std::uint64_t object) const
    {
        const std::uint64_t offset = bigEndian(bytes + trailer.tableOffset + object * trailer.offsetSize, trailer.offsetSize);
        if (offset >= trailer.tableOffset)
            return std::nullopt;
        const unsigned type = bytes[offset] >> 4;
        const bool isArrayOrSet = type == 0xA || type == 0xC;
        const bool isDictionary = type == 0xD;
        if (!isArrayOrSet && !isDictionary)
            return References {};
        std::uint64_t count = bytes[offset] & 0xF;
        std::uint64_t position = offset + 1;
        if (count == 0xF) {
            // A larger count follows as an integer object.
            if (position >= trailer.tableOffset || bytes[position] >> 4 != 0x1)
                return std::nullopt;
            const unsigned countSize = 1u << (bytes[position] & 0xF);
            ++position;
            if (countSize > 8 || countSize > trailer.tableOffset - position)
                return std::nullopt;
            count = bigEndian(bytes + position, countSize);
            position += countSize;
        }
        // A dictionary refers to its keys, then to its values.
        const std::uint64_t perEntry = isDictionary ? 2 : 1;
        if (count > (trailer.tableOffset - position) / trailer.referenceSize / perEntry)
            return std::nullopt;
        return References {true, position, count * perEntry};
    }

    bool open(std::uint64_t object)
    {
        const auto references = referencesOf(object);
        if (!references)
            return false;
        if (!references->isContainer) {
            states[object] = State::finished;
            treeSizes[object] = 1;
            return true;
        }
        if (path.size() >= PropertyListParser::maximumDepth)
            return false;
        states[object] = State::open;
        path.push_back(Frame {object, *references});
        return true;
    }

    // libplist parses an object again at every reference to it, so its tree holds a copy of a
    // shared container per reference. Every node but the top one stands for a reference of at
    // least a byte: a tree larger than the file shares containers, which writers never do, and
    // a chain of them doubles the parse at every level.
    bool addChild(Frame& parent, std::uint64_t child)
    {
        parent.height = std::max(parent.height, heights[child] + 1u);
        parent.treeSize += treeSizes[child];
        return parent.height <= PropertyListParser::maximumDepth && parent.treeSize <= size;
    }

    const unsigned char* bytes;
    std::uint64_t size;
    Trailer trailer;
    std::vector<State> states;
    std::vector<std::uint16_t> heights;
    std::vector<std::uint64_t> treeSizes;
    std::vector<Frame> path;
};

bool isSafeBinary(QByteArrayView data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const auto size = static_cast<std::uint64_t>(data.size());
    const auto trailer = readTrailer(bytes, size);
    return trailer && BinaryWalk(bytes, size, *trailer).isSafe();
}

// --- XML -------------------------------------------------------------------------------------

// Follows the markup as libplist's reader does and refuses whatever it could read otherwise:
// quotes that do not pair up before the end of a tag (that reader skips quoted text there), an
// inner DTD, markup where it expects none.
class XmlWalk {
public:
    explicit XmlWalk(std::string_view text) : rest(text) {}

    bool isSafe()
    {
        enum class Level { plist, container };
        std::vector<Level> levels;
        int depth = 0;
        while (true) {
            skipSpace();
            if (rest.empty())
                return true;
            if (rest.front() != '<')
                return false;
            if (rest.starts_with("<?")) {
                if (!skipPast(1, "?>", true))
                    return false;
            } else if (rest.starts_with("<!--")) {
                if (!skipPast(4, "-->", false))
                    return false;
            } else if (rest.starts_with("<!DOCTYPE")) {
                const auto end = rest.find_first_of("[>", 9);
                if (end == std::string_view::npos || rest[end] != '>' || hasOddQuotes(rest.substr(9, end - 9)))
                    return false;
                rest.remove_prefix(end + 1);
            } else if (rest.starts_with("<!")) {
                return false;
            } else {
                const auto tag = readTag();
                if (!tag)
                    return false;
                if (tag->name.starts_with('/')) {
                    // libplist leaves a level at any closing tag, or stops at a mismatched one;
                    // one that closes no level ends its reading.
                    if (levels.empty())
                        return true;
                    depth -= levels.back() == Level::container ? 1 : 0;
                    levels.pop_back();
                } else if (tag->name == "plist") {
                    // libplist would take an inner one for one more level.
                    if (!levels.empty())
                        return false;
                    if (!tag->isEmpty)
                        levels.push_back(Level::plist);
                } else if (tag->name == "array" || tag->name == "dict") {
                    if (tag->isEmpty)
                        continue;
                    if (++depth > PropertyListParser::maximumDepth)
                        return false;
                    levels.push_back(Level::container);
                } else if (const bool isBoolean = tag->name == "true" || tag->name == "false";
                           isBoolean || tag->name == "key" || tag->name == "string" || tag->name == "integer" || tag->name == "real"
                           || tag->name == "date" || tag->name == "data") {
                    if (!tag->isEmpty && !skipText(tag->name, !isBoolean))
                        return false;
                } else {
                    return false;
                }
            }
        }
    }

private:
    struct Tag {
        std::string_view name;
        bool isEmpty;
    };

    void skipSpace()
    {
        const auto start = rest.find_first_not_of(" \t\r\n");
        rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    }

    // Past the first `terminator` from `from` on.
    bool skipPast(std::size_t from, std::string_view terminator, bool quotesMustPair)
    {
        const auto end = rest.find(terminator, from);
        if (end == std::string_view::npos || (quotesMustPair && hasOddQuotes(rest.substr(from, end - from))))
            return false;
        rest.remove_prefix(end + terminator.size());
        return true;
    }

    // The name ends at white space; libplist skips quoted text after it while it looks for the
    // '>', so quotes there must pair up for it to end the tag where this walk does.
    std::optional<Tag> readTag()
    {
        const auto end = rest.find_first_of("<>", 1);
        if (end == std::string_view::npos || rest[end] != '>')
            return std::nullopt;
        const std::string_view markup = rest.substr(1, end - 1);
        std::string_view name = markup.substr(0, std::min(markup.find_first_of(" \t\r\n"), markup.size()));
        if (hasOddQuotes(markup.substr(name.size())))
            return std::nullopt;
        const bool isEmpty = markup.ends_with('/');
        if (isEmpty && name.size() == markup.size())
            name.remove_suffix(1);
        rest.remove_prefix(end + 1);
        return Tag {name, isEmpty};
    }

    // A value's text up to its closing tag. Text may hold comments and CDATA sections; a
    // boolean holds nothing but white space.
    bool skipText(std::string_view name, bool mayHoldText)
    {
        while (true) {
            const auto open = rest.find('<');
            if (open == std::string_view::npos)
                return false;
            if (!mayHoldText && rest.substr(0, open).find_first_not_of(" \t\r\n") != std::string_view::npos)
                return false;
            rest.remove_prefix(open);
            if (mayHoldText && rest.starts_with("<!--")) {
                if (!skipPast(4, "-->", false))
                    return false;
            } else if (mayHoldText && rest.starts_with("<![CDATA[")) {
                if (!skipPast(9, "]]>", false))
                    return false;
            } else {
                if (!rest.starts_with("</") || !rest.substr(2).starts_with(name))
                    return false;
                rest.remove_prefix(2 + name.size());
                skipSpace();
                if (!rest.starts_with('>'))
                    return false;
                rest.remove_prefix(1);
                return true;
            }
        }
    }

    std::string_view rest;
};

bool isBinary(QByteArrayView data)
{
    return data.startsWith(QByteArrayView(binaryMagic.data(), static_cast<qsizetype>(binaryMagic.size())));
}

} // namespace

bool PropertyListParser::isSafeToParse(QByteArrayView data)
{
    if (data.isEmpty() || static_cast<std::uint64_t>(data.size()) > std::numeric_limits<uint32_t>::max())
        return false;
    if (isBinary(data))
        return isSafeBinary(data);
    return XmlWalk(std::string_view(data.data(), static_cast<std::size_t>(data.size()))).isSafe();
}

PropertyListParser::Node PropertyListParser::parse(QByteArrayView data)
{
    plist_t root = nullptr;
    if (isSafeToParse(data)) {
        // By format rather than plist_from_memory, which in newer libplist also reads formats
        // this walk does not know.
        const auto length = static_cast<uint32_t>(data.size());
        if (isBinary(data))
            plist_from_bin(data.data(), length, &root);
        else
            plist_from_xml(data.data(), length, &root);
    }
    return Node(root, plist_free);
}

} // namespace lumenfly
