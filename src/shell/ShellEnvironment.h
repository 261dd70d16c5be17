#pragma once

#include "platform/Platform.h"
#include "platform/ShellSeams.h"
#include "runtime/Localization.h"
#include "runtime/Paths.h"
#include "search/AppIndex.h"

#include <QStringList>
#include <QUrl>

#include <vector>

namespace glassmith {
class ModuleContext;
} // namespace glassmith

namespace lumenfly {

class CommandLauncher;
class Executor;
class QuickLookPanel;

// The desktop the shell runs on: the real one from main(), the simulated one in tests, tools and
// benchmarks. Everything referenced outlives the shell.
struct ShellEnvironment {
    const Platform& platform;
    ShellSeams seams;
    Executor& executor;
    Paths paths;
    // The interface language's texts, following a change of language at once.
    Localization localization;
    // The folders of desktop entries the workspace and the pinned applications are known by.
    QStringList applicationsFolders;
    // Where type-to-search finds the installed applications, and how it reads them.
    std::vector<QUrl> searchRoots;
    AppIndex::Scan scanInstalledApps;
    QuickLookPanel& quickLookPanel;
    CommandLauncher& commandLauncher;
    // The window module's context. Work the module leaves queued when it stops still uses it, so
    // its owner lets it go only once the executor has run or dropped that work.
    glassmith::ModuleContext& windowModule;
};

} // namespace lumenfly
