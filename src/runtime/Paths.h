#pragma once

#include "runtime/BuildSettings.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumenfly {

// Where the application keeps its files, following the XDG base-directory rules, so tests can
// point everything at a temporary folder through the environment. Only the application's wiring
// reads the real environment; everything else is handed its Paths.
class Paths {
public:
    using Environment = std::function<std::optional<QString>(const char* name)>;

    // The process's own environment.
    static Environment processEnvironment();
    // The real folders of the user running the process.
    static Paths fromEnvironment();

    explicit Paths(Environment environment);

    QString homeFolder() const;
    // $XDG_DATA_HOME, else ~/.local/share.
    QString dataFolder() const;
    // The data folder's "Lumenfly 7", where the configuration and the clipboard store live.
    QString applicationSupportFolder() const;
    // $XDG_CACHE_HOME, else ~/.cache.
    QString cachesFolder() const;
    // The caches folder's sub-folder named by the bundle identifier ("Lumenfly-7" when there is none).
    QString applicationCachesFolder(const QString& bundleIdentifier = QStringLiteral(LUMENFLY_BUNDLE_ID)) const;
    // $XDG_CONFIG_HOME, else ~/.config.
    QString configFolder() const;
    // XDG_DOWNLOAD_DIR of the config folder's user-dirs.dirs, read as xdg-user-dir reads it; the
    // home folder when the file names none or no folder is there.
    QString downloadsFolder() const;

private:
    QString baseFolder(const char* variable, const char* fallbackBelowHome) const;

    Environment environment;
};

} // namespace lumenfly
