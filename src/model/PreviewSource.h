/*
 * A value that names one thing to preview: a window, a file or a clipboard entry. A variant holds
 * exactly one of the three, callers find out which through the pointer accessors, and equality and
 * hashing cover both the case and its payload, so the value can serve as a key in hashed
 * containers.
 */
#pragma once

#include <QHashFunctions>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

namespace lumenfly {

// What a tile's enlarged preview shows.
class PreviewSource {
public:
    // A live thumbnail of the window with this window-server number.
    struct Window {
        std::uint32_t windowNumber = 0;
        bool operator==(const Window&) const = default;
    };
    // The file at this location (thumbnail, Quick Look).
    struct File {
        QUrl url;
        bool operator==(const File&) const = default;
    };
    // The clipboard history entry with this id.
    struct Clipboard {
        QUuid id;
        bool operator==(const Clipboard&) const = default;
    };

    static PreviewSource window(std::uint32_t windowNumber) { return PreviewSource(Window {windowNumber}); }
    static PreviewSource file(QUrl url) { return PreviewSource(File {std::move(url)}); }
    static PreviewSource clipboard(QUuid id) { return PreviewSource(Clipboard {id}); }

    // These constructors are not explicit, so a payload converts to a PreviewSource where one is
    // expected.
    PreviewSource(Window value) : value(value) {}
    PreviewSource(File value) : value(std::move(value)) {}
    PreviewSource(Clipboard value) : value(value) {}

    // Each accessor returns null when another case is held. The pointer refers into this object
    // and must not outlive it.
    const Window* asWindow() const { return std::get_if<Window>(&value); }
    const File* asFile() const { return std::get_if<File>(&value); }
    const Clipboard* asClipboard() const { return std::get_if<Clipboard>(&value); }

    bool operator==(const PreviewSource&) const = default;

    // The case's ordinal, then the payload.
    std::size_t hash() const
    {
        // Follows the order of the variant's types: 0 for a window, 1 for a file, 2 for a
        // clipboard entry.
        const std::size_t ordinal = value.index();
        const std::size_t payload = std::visit(
            [](const auto& source) -> std::size_t {
                using Source = std::decay_t<decltype(source)>;
                // The choice must be made at compile time, since each payload type has only its
                // own member.
                if constexpr (std::is_same_v<Source, Window>)
                    return std::hash<std::uint32_t> {}(source.windowNumber);
                else if constexpr (std::is_same_v<Source, File>)
                    return qHash(source.url);
                else
                    return qHash(source.id);
            },
            value);
        return qHashMulti(0, ordinal, payload);
    }

private:
    std::variant<Window, File, Clipboard> value;
};

} // namespace lumenfly

// Lets std::unordered_map and std::unordered_set take the type without a hasher of their own.
template <>
struct std::hash<lumenfly::PreviewSource> {
    std::size_t operator()(const lumenfly::PreviewSource& source) const { return source.hash(); }
};
