#pragma once

#include <QString>

#include <set>

namespace lumenfly {

// The plugins the user trusts, assembled on demand from the preferences.
struct PluginAllowlist {
    // SHA-256 digests, 64 lowercase hexadecimal characters, of plugin contents the user allowed.
    std::set<QString> userApproved;
    // Paths, symbolic links resolved, of plugin files created with the panel's new-plugin command.
    std::set<QString> userCreatedPaths;

    bool operator==(const PluginAllowlist&) const = default;
};

} // namespace lumenfly
