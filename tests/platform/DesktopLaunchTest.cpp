#include "platform/linux/LinuxWorkspace.h"

#include "support/EventLoop.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace lumenfly;
using namespace lumenfly::test;

// Real processes: the entry's command must run, unquoted, in its folder, with its name for %c.
TEST(DesktopLaunchTest, TheWorkspaceOpensADesktopEntryByItsCommand)
{
    QTemporaryDir folder;
    const QString work = QDir(folder.path()).filePath(QStringLiteral("work dir"));
    QDir().mkpath(work);
    const QString marker = QDir(work).filePath(QStringLiteral("marker"));
    const QString path = QDir(folder.path()).filePath(QStringLiteral("marker.desktop"));
    // The string escapes come first: "\\\"" in the file is "\"" to the quoting.
    writeFile(path,
        "[Desktop Entry]\nType=Application\nName=Marker Test\nPath=" + work.toUtf8()
            + "\nExec=/bin/sh -c \"printf '%%s|%%s' \\\\\"\\\\$0\\\\\" \\\\\"\\\\$(pwd)\\\\\" > marker.tmp && mv marker.tmp marker\" %c\n");

    LinuxWorkspace workspace;
    std::optional<std::optional<QString>> result;
    workspace.openApplication(QUrl::fromLocalFile(path), {}, [&](const std::optional<QString>& error) { result = error; });

    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(marker); }, std::chrono::seconds(20)));
    EXPECT_EQ(readFile(marker), "Marker Test|" + QDir(work).canonicalPath().toUtf8());
}

// Nothing of a broken entry runs; the caller learns which entry and why.
TEST(DesktopLaunchTest, AnEntryThatCannotStartReportsWhy)
{
    QTemporaryDir folder;
    const std::pair<const char*, QByteArray> cases[] = {
        {"missing program", "Type=Application\nExec=lumenfly-no-such-program --x\n"},
        {"missing TryExec", "Type=Application\nTryExec=lumenfly-no-such-program\nExec=/bin/true\n"},
        {"malformed command", "Type=Application\nExec=/bin/true \"unclosed\n"},
        {"not an application", "Type=Link\nExec=/bin/true\nURL=https://example.org\n"},
    };
    for (const auto& [name, keys] : cases) {
        SCOPED_TRACE(name);
        const QString path = QDir(folder.path()).filePath(QString::fromUtf8(name).replace(u' ', u'-') + QStringLiteral(".desktop"));
        writeFile(path, "[Desktop Entry]\nName=Broken\n" + keys);
        LinuxWorkspace workspace;
        std::optional<std::optional<QString>> result;
        workspace.openApplication(QUrl::fromLocalFile(path), {}, [&](const std::optional<QString>& error) { result = error; });
        ASSERT_TRUE(result);
        ASSERT_TRUE(*result);
        EXPECT_TRUE(result->value().startsWith(QStringLiteral("“%1” cannot be started").arg(path))) << result->value().toStdString();
    }
}
