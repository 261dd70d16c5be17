#pragma once

#include "plugins/PluginRunner.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for the values the plugin tests compare.

namespace lumenfly {

inline void PrintTo(const PluginRunResult& result, std::ostream* out)
{
    *out << '{' << testing::PrintToString(result.stdout.toStdString()) << ", timedOut " << result.timedOut
         << ", status " << result.exitStatus << '}';
}

} // namespace lumenfly
