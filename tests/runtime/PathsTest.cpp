#include "runtime/Paths.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumenfly;

namespace {

Paths pathsWith(std::map<std::string, QString> variables)
{
    return Paths([variables](const char* name) -> std::optional<QString> {
        const auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    });
}

} // namespace

TEST(Paths, FollowsTheXdgVariablesAndFallsBackBelowHome)
{
    struct Case {
        const char* name;
        std::map<std::string, QString> environment;
        QString applicationSupport;
        QString applicationCaches;
        QString config;
    };
    const Case cases[] = {
        {"defaults below home", {{"HOME", "/home/ada"}},
            "/home/ada/.local/share/Lumenfly 7", "/home/ada/.cache/app.lumenfly.Lumenfly7", "/home/ada/.config"},
        {"xdg variables", {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/tmp/d"}, {"XDG_CACHE_HOME", "/tmp/c/"}, {"XDG_CONFIG_HOME", "/tmp/x"}},
            "/tmp/d/Lumenfly 7", "/tmp/c/app.lumenfly.Lumenfly7", "/tmp/x"},
        {"empty and relative values are ignored", {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", "cache"}},
            "/home/ada/.local/share/Lumenfly 7", "/home/ada/.cache/app.lumenfly.Lumenfly7", "/home/ada/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Paths paths = pathsWith(c.environment);
        EXPECT_EQ(paths.applicationSupportFolder(), c.applicationSupport);
        EXPECT_EQ(paths.applicationCachesFolder(), c.applicationCaches);
        EXPECT_EQ(paths.configFolder(), c.config);
    }
}

TEST(Paths, CachesFolderWithoutBundleIdentifier)
{
    EXPECT_EQ(pathsWith({{"HOME", "/h"}}).applicationCachesFolder(QString()), QStringLiteral("/h/.cache/Lumenfly-7"));
}
