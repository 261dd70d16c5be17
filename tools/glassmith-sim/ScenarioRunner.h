#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <expected>

namespace glassmith::sim {

// Runs a scenario (applications, windows, Spaces, timed actions) on a simulated desktop and
// virtual time, through the real discovery and repository or, once it starts tracking, through the
// real tracker and facade; returns the trace of discoveries, change reports and window events, or
// what is wrong with the scenario. The language is in README.md beside this file.
std::expected<QString, QString> runScenario(const nlohmann::json& scenario);

} // namespace glassmith::sim
