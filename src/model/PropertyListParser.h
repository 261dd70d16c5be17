#pragma once

#include <QByteArrayView>

#include <memory>

namespace lumenfly {

// libplist parses and frees nested arrays and dictionaries recursively, so a deep enough
// property list overflows the stack. Bytes reach it only after a walk without recursion has
// found them a binary ("bplist00") or XML property list whose containers nest at most
// maximumDepth deep.
class PropertyListParser {
public:
    static constexpr int maximumDepth = 512;
    // A libplist node, freed with plist_free.
    using Node = std::unique_ptr<void, void (*)(void*)>;

    // Whether the bytes may be handed to libplist: no reference out of range or back to an
    // enclosing container, no markup the walk cannot follow, no nesting past maximumDepth.
    static bool isSafeToParse(QByteArrayView data);
    // Null when the bytes are refused or libplist reads no property list from them.
    static Node parse(QByteArrayView data);
};

} // namespace lumenfly
