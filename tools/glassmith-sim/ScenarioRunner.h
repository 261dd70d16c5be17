#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <expected>

namespace glassmith::sim {

// Runs a scenario (applications, windows, Spaces, timed actions) through the real discovery and
// repository on a simulated desktop and virtual time; returns the trace of discoveries and change
// reports, or what is wrong with the scenario.
std::expected<QString, QString> runScenario(const nlohmann::json& scenario);

} // namespace glassmith::sim
