#pragma once

#include "runtime/PValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace lumenfly {

// The Spaces of every display, as the window server or the stored Spaces configuration lists them.
struct SpaceCatalog {
    // A desktop, numbered from 1 among the desktops of its display, or a full-screen Space.
    struct Kind {
        static Kind desktop(std::int64_t number) { return Kind {number}; }
        static Kind fullScreen() { return Kind {}; }

        bool isFullScreen() const { return !desktopNumber; }

        // Absent for a full-screen Space.
        std::optional<std::int64_t> desktopNumber;

        bool operator==(const Kind&) const = default;
    };

    // Every Space under each of its identifiers.
    std::map<std::uint64_t, Kind> kindBySpaceID;
    // One identifier per Space, display by display.
    std::vector<std::uint64_t> allSpaceIDs;
    // The Space each display shows.
    std::set<std::uint64_t> currentSpaceIDs;

    // Display dictionaries with their "Spaces" and "Current Space".
    static SpaceCatalog fromDisplays(const PValue::Array& displays);
    // The kind of a window on those Spaces: its lowest-numbered desktop, else full screen; absent
    // when the catalog knows none of them.
    static std::optional<Kind> kindForSpaces(const std::vector<std::uint64_t>& windowSpaces,
        const std::map<std::uint64_t, Kind>& kindBySpaceID);

    // A number of a Space dictionary as an identifier; absent when the value is no number.
    static std::optional<std::uint64_t> identifier(const PValue& value);
    // The value as a list of dictionaries; absent when it is no list or holds anything else.
    static const PValue::Array* dictionaries(const PValue& value);

    bool operator==(const SpaceCatalog&) const = default;
};

} // namespace lumenfly
