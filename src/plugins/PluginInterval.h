#pragma once

#include <QStringView>

#include <optional>

namespace lumenfly {

// How often a plugin runs, read from its file name: "cpu.30s.sh" runs every 30 seconds.
struct PluginInterval {
    static constexpr double minimumSeconds = 10;
    static constexpr double defaultSeconds = 60;

    double seconds = defaultSeconds;

    // "30s", "5m", "2h", "1d": a whole number of at least 1 and a lower-case unit.
    static std::optional<PluginInterval> parse(QStringView text);
    // The second-to-last dot-separated part of the name; a minute when it names none.
    static PluginInterval fromFileName(QStringView fileName);

    bool operator==(const PluginInterval&) const = default;
};

} // namespace lumenfly
