/*
 * Checks how the bundled example plugins reach the disk and which plugins count as trusted. The
 * fixture supplies a temporary parent, the path of a Plugins folder inside it that is not created
 * yet, and a sink that captures the log. Its tests run an install or an upgrade there, then
 * compare names, permission bits, contents and log lines. The tests without the fixture cover the
 * new-plugin template, the allowlist and the digest text the allowlist compares.
 */
#include "plugins/PluginTrust.h"
#include "plugins/PluginExamples.h"
#include "runtime/LogCaptureSink.h"
#include "support/Refusals.h"
#include "support/WithinBound.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace lumenfly;

namespace {

// Follows links. A failed stat gives 0, which equals none of the modes expected here, so a missing
// file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class PluginExamplesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(folder).filePath(name); }

    // The folder must exist already, since QFile makes no directories. A failed ASSERT returns
    // from this helper alone; the calling test goes on.
    void write(const QString& name, const QByteArray& contents) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // A file that cannot be opened reads as empty, so comparing it with real contents fails.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList entries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QTemporaryDir temporary;
    // Built from temporary, which must therefore be declared first. The folder is only named here;
    // tests that need it create it.
    QString folder = temporary.filePath(QStringLiteral("Plugins"));
    LogCaptureSink log;
    // Declared after log, so it is destroyed first, while the sink it was given still exists.
    ScopedLogSink installed {log};
};

} // namespace

TEST_F(PluginExamplesTest, InstallsTheReadmeAndEveryExampleIntoANewOrEmptyFolder)
{
    const QStringList installed {"README.md", "disk.5m.sh", "git.5m.sh", "manage-plugins.1d.sh", "system.30s.sh"};
    // Both passes must end with the full set: a missing folder is made, and one that holds a dot
    // file keeps it.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "folder with a hidden file" : "no folder");
        QTemporaryDir parent;
        folder = parent.filePath(QStringLiteral("Plugins"));
        if (exists) {
            ASSERT_TRUE(QDir().mkpath(folder));
            write(".hidden", "x");
        }

        PluginExamples::installExamples(folder);

        // The listing sorts by character code, so the dot comes before R and R before the
        // lower-case names.
        EXPECT_EQ(entries(), exists ? QStringList {".hidden"} + installed : installed);
        EXPECT_EQ(modeOf(path("README.md")), 0644u);
        EXPECT_EQ(read("README.md"), PluginExamples::readme().toUtf8());
        for (const auto& example : PluginExamples::examples()) {
            SCOPED_TRACE(qPrintable(example.fileName));
            EXPECT_EQ(modeOf(path(example.fileName)), 0755u);
            EXPECT_EQ(read(example.fileName), example.body.toUtf8());
        }
    }
}

TEST_F(PluginExamplesTest, NeverOverwritesAndGoesOnPastAFailedFile)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    write("system.30s.sh", "mine");
    // Links to what is elsewhere, for now out of reach.
    for (const char* name : {"README.md", "manage-plugins.1d.sh"})
        ASSERT_TRUE(QFile::link(temporary.filePath(QStringLiteral("unmounted/") + name), path(name)));
    // Returning true makes the write of that target fail, so disk.5m.sh alone breaks and git.5m.sh
    // shows that the install went on.
    const AtomicFileWriter failingDisk([](AtomicFileWriter::Stage, const QString& target) {
        return target.endsWith(QStringLiteral("disk.5m.sh"));
    });

    PluginExamples::installExamples(folder, failingDisk);

    EXPECT_EQ(read("system.30s.sh"), QByteArray("mine"));
    for (const char* name : {"README.md", "manage-plugins.1d.sh"})
        EXPECT_EQ(QFile::symLinkTarget(path(name)), temporary.filePath(QStringLiteral("unmounted/") + name));
    EXPECT_FALSE(QFile::exists(path("disk.5m.sh")));
    EXPECT_TRUE(QFile::exists(path("git.5m.sh")));
    // The one entry is for disk.5m.sh: the file and the two links already in place are passed over
    // without a failure in the log.
    EXPECT_EQ(log.withFormat("не создать плагин %{public}s: %{public}s").size(), 1u);
}

TEST_F(PluginExamplesTest, UpgradeAddsOnlyTheManagementExampleAndRetiresAnUneditedAbout)
{
    struct Case {
        const char* name;
        QByteArray about;
        bool keepsAbout;
    };
    // One added line is enough to make the script count as the user's own.
    const Case cases[] = {
        {"unedited about", PluginExamples::legacyAboutScript().toUtf8(), false},
        {"edited about", PluginExamples::legacyAboutScript().toUtf8() + "# mine\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir chosen;
        folder = chosen.path();
        write("mine.sh", "#!/bin/zsh\n");
        write("about.1d.sh", c.about);

        PluginExamples::upgradeExamples(folder);

        QStringList expected {"manage-plugins.1d.sh", "mine.sh"};
        if (c.keepsAbout)
            expected.prepend("about.1d.sh");
        // The exact list also shows that the README and the other examples are not added to a
        // folder already in use.
        EXPECT_EQ(entries(), expected);
        EXPECT_EQ(modeOf(path("manage-plugins.1d.sh")), 0755u);
    }
    // The log is not cleared between the passes, so it holds one line from each case.
    EXPECT_TRUE(log.contains("providers", LogType::info, "legacy about.1d.sh правленый, оставляем"));
    EXPECT_TRUE(log.contains("providers", LogType::info, "legacy about.1d.sh удалён при апгрейде до manage-plugins"));
}

// An about script that is not a regular file has no digest (a FIFO would hold the row's start
// for ever); it is left where it is, said so in the log, and the upgrade goes on.
TEST_F(PluginExamplesTest, UpgradeLeavesAnAboutThatIsNotARegularFileWithoutWaiting)
{
    for (const auto& c : test::specialFileCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir chosen;
        folder = chosen.path();
        test::makeSpecialFile(c.kind, path("about.1d.sh"));
        // Each kind of file is judged by its own log entries.
        log.clear();

        test::withinBound([this] { PluginExamples::upgradeExamples(folder); });

        // exists() follows links, so a link whose target is missing passes through the isSymLink()
        // half.
        EXPECT_TRUE(QFileInfo(path("about.1d.sh")).exists() || QFileInfo(path("about.1d.sh")).isSymLink());
        EXPECT_TRUE(QFileInfo(path("manage-plugins.1d.sh")).isFile());
        EXPECT_EQ(test::refusalsOf(log, path("about.1d.sh")), QStringList {test::refusedKind(c.kind)});
        EXPECT_EQ(test::withinBound([this] { return fileDigestText(path("about.1d.sh")); }), std::nullopt);
    }
}

TEST_F(PluginExamplesTest, UpgradeLeavesAMissingFolderMissing)
{
    // The fixture has not created the folder, and unlike installExamples an upgrade must not do
    // so.
    PluginExamples::upgradeExamples(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(PluginExamplesNewPluginTest, PutsTheCleanedNameIntoTheTemplate)
{
    struct Case {
        const char* name;
        const char* shown;
    };
    // The name lands inside a double-quoted echo, where quotes, $, backticks and backslashes have
    // a meaning. Those and the pipe are dropped, the newline becomes a space and the ends are
    // trimmed. A name with nothing left becomes "My plugin".
    const Case cases[] = {
        {"Weather", "Weather"},
        {"  My \"cool\" $HOME\nwidget|`x`\\ ", "My cool HOME widgetx"},
        {"", "My plugin"},
        {" \t\n ", "My plugin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = PluginExamples::newPluginScript(QString::fromUtf8(c.name));
        const QString shown = QString::fromUtf8(c.shown);
        EXPECT_TRUE(script.contains(QStringLiteral("<xbar.title>%1</xbar.title>").arg(shown)));
        EXPECT_TRUE(script.contains(QStringLiteral("echo \"%1\"\n").arg(shown)));
        EXPECT_TRUE(script.startsWith(QStringLiteral("#!/bin/zsh\n")));
    }
}

TEST(PluginAllowlistTest, TrustsByPathByApprovedContentOrAsAnUneditedExample)
{
    const QString example = sha256Text(PluginExamples::examples()[1].body.toUtf8());
    const QString edited = sha256Text(PluginExamples::examples()[1].body.toUtf8() + "\n");
    const QString legacy = sha256Text(PluginExamples::legacyAboutScript().toUtf8());
    const QString approved = sha256Text("approved");
    // First the digests of approved contents, then the paths of plugins made in the panel.
    const PluginAllowlist allowlist {{approved}, {"/p/made.sh"}};
    struct Case {
        const char* name;
        QString path;
        QString digest;
        bool allowsPlugin;
        bool allowsContent;
    };
    // A listed path trusts the plugin whatever it now contains, but not those contents: the edited
    // digest at /p/made.sh gives true, then false. A known digest is trusted at any path, so it
    // passes both checks.
    const Case cases[] = {
        {"made in the panel, edited", "/p/made.sh", edited, true, false},
        {"approved content", "/p/other.sh", approved, true, true},
        {"unedited example", "/p/system.30s.sh", example, true, true},
        {"retired example", "/p/about.1d.sh", legacy, true, true},
        {"edited example", "/p/system.30s.sh", edited, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPluginTrusted(allowlist, c.path, c.digest), c.allowsPlugin);
        EXPECT_EQ(isContentTrusted(allowlist, c.digest), c.allowsContent);
    }
    // The four scripts that are installed now and the retired about script: 4 + 1 = 5.
    EXPECT_EQ(PluginExamples::trustedExampleHashes().size(), 5);
}

TEST(PluginAllowlistTest, DigestTextIsLowercaseHexOfSha256)
{
    EXPECT_EQ(sha256Text("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The length is given because the bytes begin with a zero, which would end a C string. 0x0f
    // keeps its leading zero.
    EXPECT_EQ(hexByteStrings(QByteArray("\x00\x0f\xff", 3)), QStringList({"00", "0f", "ff"}));

    QTemporaryDir folder;
    QFile file(folder.filePath("a.sh"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Closing flushes the buffered bytes, which the digest must find on disk.
    file.close();
    EXPECT_EQ(fileDigestText(file.fileName()), sha256Text("abc"));
    EXPECT_EQ(fileDigestText(folder.filePath("missing.sh")), std::nullopt);
}
