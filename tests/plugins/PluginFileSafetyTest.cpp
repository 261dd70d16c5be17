#include "plugins/PluginFileSafety.h"
#include "plugins/PluginTiles.h"
#include "runtime/Localization.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumenfly;

// Real folders and modes; the owners are changed only where this process may (as root, in CI).
namespace {

// An account that owns nothing of the test's.
constexpr uid_t anotherUser = 65534;
// A group others are in: the primary group of several system accounts.
constexpr gid_t sharedGroup = 65534;
// A group without any member.
constexpr gid_t emptyGroup = 100;

Localization inLanguage(const QString& code)
{
    return Localization([code] { return code; });
}

struct Layout {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
    bool isFileAnothers = false;
    bool isFolderAnothers = false;
    // The plugin is reached through a link to its folder.
    bool isFolderLinked = false;
    // The plugin is itself a link to a file that would pass.
    bool isFileLinked = false;
    std::optional<PluginFileProblem> refusal = std::nullopt;
    // The group of the file and its folder; unset, this process's own.
    std::optional<gid_t> group = std::nullopt;
};

class PluginFileSafetyTest : public ::testing::Test {
protected:
    // The plugin's path as the layout has it reached; empty when this process may not build it.
    QString build(const Layout& layout)
    {
        const QString folder = base.filePath(QString::fromUtf8(layout.name));
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("cpu.5s.sh"));
        QString written = file;
        if (layout.isFileLinked)
            written = base.filePath(QString::fromUtf8(layout.name) + QStringLiteral(".target"));
        QFile plugin(written);
        EXPECT_TRUE(plugin.open(QIODevice::WriteOnly));
        plugin.write(contents);
        plugin.close();
        if (layout.isFileLinked) {
            EXPECT_TRUE(QFile::link(written, file));
        }
        EXPECT_EQ(::chmod(QFile::encodeName(written).constData(), layout.fileMode), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), layout.folderMode), 0);
        if ((layout.isFileAnothers && ::chown(QFile::encodeName(written).constData(), anotherUser, -1) != 0)
            || (layout.isFolderAnothers && ::chown(QFile::encodeName(folder).constData(), anotherUser, -1) != 0))
            return {};
        if (layout.group
            && (::chown(QFile::encodeName(written).constData(), -1, *layout.group) != 0
                || ::chown(QFile::encodeName(folder).constData(), -1, *layout.group) != 0))
            return {};
        if (!layout.isFolderLinked)
            return file;
        const QString link = base.filePath(QString::fromUtf8(layout.name) + QStringLiteral(" link"));
        EXPECT_TRUE(QFile::link(folder, link));
        return QDir(link).filePath(QStringLiteral("cpu.5s.sh"));
    }

    QTemporaryDir base;
    const QByteArray contents = "#!/bin/sh\necho hello\n";
};

} // namespace

TEST_F(PluginFileSafetyTest, ReadsOnlyWhatTheUserAloneCanChange)
{
    using enum PluginFileProblem;
    const Layout layouts[] = {
        {"private file and folder", 0700, 0700},
        {"readable by all", 0755, 0755},
        // This process's group has it as its only member: root's in CI, a private group elsewhere.
        {"group of our own may write both", 0775, 0775},
        {"shared group may write the file", 0775, 0755, false, false, false, false, fileWritableByOthers, sharedGroup},
        {"empty group may write the file", 0775, 0755, false, false, false, false, fileWritableByOthers, emptyGroup},
        {"others may write the file", 0757, 0755, false, false, false, false, fileWritableByOthers},
        {"shared group may write the folder", 0755, 0775, false, false, false, false, folderWritableByOthers, sharedGroup},
        {"others may write the folder", 0755, 0777, false, false, false, false, folderWritableByOthers},
        // A sticky folder still lets others put files in it.
        {"sticky shared folder", 0755, 01777, false, false, false, false, folderWritableByOthers},
        {"file of another user", 0755, 0755, true, false, false, false, fileOwnedByAnother},
        {"folder of another user", 0755, 0755, false, true, false, false, folderOwnedByAnother},
        // Both wrong: the folder is named first, as it is what lets others in.
        {"open folder, open file", 0777, 0777, false, false, false, false, folderWritableByOthers},
        {"linked folder that passes", 0755, 0755, false, false, true},
        {"linked folder others may write", 0755, 0777, false, false, true, false, folderWritableByOthers},
        {"linked folder of another user", 0755, 0755, false, true, true, false, folderOwnedByAnother},
        {"file that is a link", 0755, 0755, false, false, false, true, unreadable},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const QString file = build(layout);
        if (file.isEmpty()) {
            ADD_FAILURE() << "cannot give the file to another user or group here: run as root";
            continue;
        }

        const auto read = readPluginFile(file);

        if (layout.refusal) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), *layout.refusal);
        } else {
            ASSERT_TRUE(read.has_value()) << static_cast<int>(read.error());
            EXPECT_EQ(*read, contents);
        }
    }
}

TEST_F(PluginFileSafetyTest, AMissingFileOrAFolderIsUnreadable)
{
    ASSERT_TRUE(QDir(base.path()).mkdir(QStringLiteral("folder.sh")));
    const QString paths[] = {base.filePath(QStringLiteral("missing.sh")), base.filePath(QStringLiteral("gone/cpu.sh")),
        base.filePath(QStringLiteral("folder.sh"))};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto read = readPluginFile(path);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), PluginFileProblem::unreadable);
    }
}

TEST_F(PluginFileSafetyTest, TheTileSaysWhyInEveryLanguage)
{
    using enum PluginFileProblem;
    const Localization english = inLanguage(QStringLiteral("en"));
    const Localization german = inLanguage(QStringLiteral("de"));
    PluginState state;
    state.file = QStringLiteral("/plugins/cpu.5s.sh");
    state.refusal = folderWritableByOthers;
    const RowItem tile = PluginTiles::tileItem(state.file, state, english);
    EXPECT_EQ(tile.title, QStringLiteral("cpu — others can change its folder"));
    ASSERT_EQ(tile.titleLines.size(), 2u);
    EXPECT_EQ(tile.titleLines[0].text, QStringLiteral("cpu"));
    EXPECT_EQ(tile.titleLines[0].iconName, QStringLiteral("lock"));
    EXPECT_EQ(tile.titleLines[1].text, QStringLiteral("others can change its folder"));
    EXPECT_EQ(PluginTiles::tileItem(state.file, state, german).title, QStringLiteral("cpu — andere können seinen Ordner ändern"));

    const QStringList languages = {"en", "de", "es", "fr", "it", "ja", "nl", "pl", "pt-BR", "uk"};
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        const Localization localization = inLanguage(language);
        QStringList texts;
        for (const auto problem : {folderOwnedByAnother, folderWritableByOthers, fileOwnedByAnother, fileWritableByOthers}) {
            const QString text = pluginFileProblemText(problem, localization);
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.startsWith(QStringLiteral("plugins."))) << text.toStdString();
            // Not the English text standing in for a missing one.
            if (language != u"en") {
                EXPECT_NE(text, pluginFileProblemText(problem, english)) << text.toStdString();
            }
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
            texts.append(text);
        }
    }
}
