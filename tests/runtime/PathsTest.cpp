/*
 * Checks how the application's folders are worked out from environment variables and the
 * user-dirs.dirs file. The variables reach Paths through a lookup function, so each test supplies
 * its own map instead of the real environment. The first tests only compare path strings, while
 * the downloads tests create real folders and files in a temporary directory, because the answer
 * depends on what exists there.
 */
#include "runtime/Paths.h"
#include "support/Refusals.h"
#include "support/WithinBound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace lumenfly;

namespace {

// Builds a Paths over a fixed set of variables. The closure keeps its own copy of the map, as
// lookups come after this function has returned. An absent name gives nullopt, which differs from
// a variable set to an empty string; the cases use both.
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
    // The trailing slash of "/tmp/c/" must not double up in the result. An empty XDG_DATA_HOME and
    // the relative "cache" count as unset, so both folders fall back below HOME.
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
    // Without an identifier the folder takes another name, so the result is still a folder of its
    // own and not the cache folder shared by all programs.
    EXPECT_EQ(pathsWith({{"HOME", "/h"}}).applicationCachesFolder(QString()), QStringLiteral("/h/.cache/Lumenfly-7"));
}

// A home with a Downloads folder under another name and a config folder of its own, as
// xdg-user-dirs-update leaves them for a French user.
TEST(Paths, TheDownloadsFolderIsTheOneUserDirsNamesElseHome)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString config = root.filePath(QStringLiteral("xdg config"));
    const QString other = root.filePath(QStringLiteral("elsewhere"));
    // Both candidate folders exist, so picking the wrong one shows up as a wrong path and is not
    // hidden by the fallback to home.
    for (const QString& folder : {QDir(home).filePath(QStringLiteral("Téléchargements")), QDir(home).filePath(QStringLiteral("Downloads")), config, other})
        ASSERT_TRUE(QDir().mkpath(folder));

    struct Case {
        const char* name;
        // Nothing: no user-dirs.dirs at all.
        std::optional<QByteArray> userDirs;
        QString expected;
    };
    const QString french = QDir(home).filePath(QStringLiteral("Téléchargements"));
    // Both spellings of HOME are expanded and a trailing slash is dropped. When an entry is
    // missing, relative or names a folder that does not exist, the answer is home itself, even
    // though a Downloads folder exists there.
    const Case cases[] = {
        {"named below home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", french},
        {"braced home", "XDG_DOWNLOAD_DIR=\"${HOME}/Téléchargements/\"\n", french},
        {"absolute", "XDG_DOWNLOAD_DIR=\"" + other.toUtf8() + "\"\n", other},
        {"the last assignment wins, comments do not count",
            "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n# XDG_DOWNLOAD_DIR=\"$HOME\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", french},
        {"a folder that is not there", "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n", home},
        {"set to home, as for a folder the user turned off", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
        {"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", home},
        {"no download entry", "XDG_MUSIC_DIR=\"$HOME/Downloads\"\n", home},
        {"no file", std::nullopt, home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
        // Removed for each case, or the "no file" row would read what the row before it wrote.
        file.remove();
        if (c.userDirs) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.userDirs);
            file.close();
        }
        EXPECT_EQ(pathsWith({{"HOME", home}, {"XDG_CONFIG_HOME", config}}).downloadsFolder(), c.expected);
    }
    // Without XDG_CONFIG_HOME the file is the one in ~/.config.
    ASSERT_TRUE(QDir().mkpath(QDir(home).filePath(QStringLiteral(".config"))));
    QFile below(QDir(home).filePath(QStringLiteral(".config/user-dirs.dirs")));
    ASSERT_TRUE(below.open(QIODevice::WriteOnly));
    below.write("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    below.close();
    // Home would be the answer if no file were found, so getting Downloads shows that this one was
    // read.
    EXPECT_EQ(pathsWith({{"HOME", home}}).downloadsFolder(), QDir(home).filePath(QStringLiteral("Downloads")));
}

// user-dirs.dirs that is not a regular file is refused and logged, without waiting on it (a FIFO)
// or reading it without end (a device): the downloads are then in home.
TEST(Paths, AUserDirsThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString config = root.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config));
    const QString userDirs = QDir(config).filePath(QStringLiteral("user-dirs.dirs"));
    for (const auto& c : test::specialFileCases()) {
        SCOPED_TRACE(c.name);
        test::makeSpecialFile(c.kind, userDirs);
        // Declared ahead of the capture that refers to it, so that it is destroyed after it.
        LogCaptureSink logs;
        ScopedLogSink capture(logs);
        // Opening a FIFO for reading normally blocks until a writer appears, hence the bound
        // around the lookup. The home folder was not created here, yet it is the expected answer:
        // the fallback does not depend on its existence.
        EXPECT_EQ(test::withinBound([&] { return pathsWith({{"HOME", home}, {"XDG_CONFIG_HOME", config}}).downloadsFolder(); }), home);
        // The list has one entry, so a lookup must log its refusal exactly once.
        EXPECT_EQ(test::refusalsOf(logs, userDirs), QStringList {test::refusedKind(c.kind)});
    }
}
