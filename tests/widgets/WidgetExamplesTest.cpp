/*
 * Checks that the example widgets are installed without ever overwriting what a user has, and that
 * their pages stand on their own. Each test works in a temporary folder; installExamples returns
 * the paths it wrote, in order, so the tests compare that list as well as the files. Obstacles are
 * regular files and dangling links placed beforehand, and failures are read from a LogCaptureSink.
 * The last test reads the texts of the examples themselves rather than the disk.
 */
#include "widgets/WidgetExamples.h"

#include "runtime/LogCaptureSink.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace lumenfly {
namespace {

// Log entries are looked up by their format, so this text has to stay the same as the one the
// installer logs, character for character.
const QString exampleFolderFailure = QStringLiteral("не создать папку виджета %{public}s: %{public}s");

// A file that cannot be opened gives a marker text, so the comparison fails and shows why, where
// an empty result could pass for an empty file.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

// Keeps the order of the paths, since the callers check the order of writing too.
QStringList relative(const QString& root, const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names.append(QDir(root).relativeFilePath(path));
    return names;
}

// The README first, then page, style and script of each folder: 1 + 3 × 3 = 10 names, in the order
// the installer writes them.
QStringList allExampleFiles()
{
    QStringList names {"README.md"};
    for (const char* folder : {"world-clock", "calendar-week", "plugin-bars"}) {
        for (const char* file : {"widget.html", "style.css", "script.js"})
            names.append(QString::fromLatin1(folder) + u'/' + QString::fromLatin1(file));
    }
    return names;
}

TEST(WidgetExamplesTest, AMissingFolderGetsTheReadmeAndThreeExamplesInWriteOrderOnce)
{
    QTemporaryDir base;
    // Neither a nor a/b exists, so the parents have to be made along with the folder.
    const QString folder = QDir(base.path()).filePath(QStringLiteral("a/b/Widgets"));

    const QStringList written = WidgetExamples::installExamples(folder);

    EXPECT_EQ(relative(folder, written), allExampleFiles());
    EXPECT_EQ(readText(QDir(folder).filePath(QStringLiteral("README.md"))), WidgetExamples::readme());
    for (const WidgetExamples::Example& example : WidgetExamples::examples()) {
        for (const WidgetExamples::File& file : example.files)
            EXPECT_EQ(readText(QDir(folder).filePath(example.folderName + u'/' + file.name)), file.body);
    }
    // Nothing staged is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {"README.md", "calendar-week", "plugin-bars", "world-clock"}));

    // On the second run every name is taken, so nothing is written and the list is empty.
    EXPECT_TRUE(WidgetExamples::installExamples(folder).isEmpty());
}

TEST(WidgetExamplesTest, WhatIsInTheWaySkipsOnlyWhatItBlocks)
{
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    QTemporaryDir folder;
    const QDir root(folder.path());
    // A file where an example's folder goes, a README and an edited page of another example.
    QFile blocker(root.filePath(QStringLiteral("world-clock")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("mine");
    blocker.close();
    QFile readme(root.filePath(QStringLiteral("README.md")));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("my notes");
    readme.close();
    // This folder exists already and only one name in it is blocked, so its other two files must
    // still be written.
    root.mkpath(QStringLiteral("plugin-bars"));
    // The link leads nowhere, and a check that follows links would call the name free. It has to
    // count as taken all the same.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), root.filePath(QStringLiteral("plugin-bars/style.css"))));

    const QStringList written = WidgetExamples::installExamples(folder.path());

    QStringList expected;
    // Of the ten names, the README, the three of world-clock and one style sheet drop out, which
    // leaves five.
    for (const QString& name : allExampleFiles()) {
        if (!name.startsWith(QStringLiteral("world-clock/")) && name != QStringLiteral("README.md")
            && name != QStringLiteral("plugin-bars/style.css"))
            expected.append(name);
    }
    EXPECT_EQ(relative(folder.path(), written), expected);
    EXPECT_EQ(readText(root.filePath(QStringLiteral("world-clock"))), QStringLiteral("mine"));
    EXPECT_EQ(readText(root.filePath(QStringLiteral("README.md"))), QStringLiteral("my notes"));
    // Still a link: the installer neither replaced it with a file of its own nor removed it.
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("plugin-bars/style.css"))).isSymLink());
    const auto logged = sink.withFormat(exampleFolderFailure);
    // One entry for the blocked folder, not one for each of its three files.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().arguments.front().text, root.filePath(QStringLiteral("world-clock")));
}

TEST(WidgetExamplesTest, AFolderThatCannotBeMadeWritesNothing)
{
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    QTemporaryDir base;
    // A regular file used as a parent: no folder can be made below it, whatever rights the user
    // running the tests has.
    const QString file = QDir(base.path()).filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);

    EXPECT_TRUE(WidgetExamples::installExamples(file + QStringLiteral("/Widgets")).isEmpty());
    // This format concerns the folder of all widgets and differs from the one for a single
    // widget's folder above.
    EXPECT_EQ(sink.withFormat(QStringLiteral("не создать папку виджетов %{public}s: %{public}s")).size(), 1u);
}

TEST(WidgetExamplesTest, ANewFileNeverReplacesAnything)
{
    QTemporaryDir folder;
    const QDir root(folder.path());
    QFile existing(root.filePath(QStringLiteral("kept")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("target")), root.filePath(QStringLiteral("dangling"))));

    EXPECT_EQ(WidgetExamples::writeNewFile(root.filePath(QStringLiteral("kept")), QStringLiteral("new")), WidgetExamples::NewFile::taken);
    // The link's target does not exist, yet the name is taken; only creation that refuses to
    // follow the link gets this right.
    EXPECT_EQ(WidgetExamples::writeNewFile(root.filePath(QStringLiteral("dangling")), QStringLiteral("new")), WidgetExamples::NewFile::taken);
    EXPECT_EQ(WidgetExamples::writeNewFile(root.filePath(QStringLiteral("fresh")), QStringLiteral("é")), WidgetExamples::NewFile::written);
    // The third outcome: no value at all when the file cannot be created, here because its folder
    // is missing. A taken name is not such a failure, so callers can tell the two apart.
    EXPECT_FALSE(WidgetExamples::writeNewFile(root.filePath(QStringLiteral("no/such/folder/x")), QStringLiteral("new")).has_value());

    EXPECT_EQ(readText(root.filePath(QStringLiteral("kept"))), QStringLiteral("old"));
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("target"))));
    EXPECT_EQ(readText(root.filePath(QStringLiteral("fresh"))), QStringLiteral("é"));
    // Hidden entries are listed too, so a leftover temporary file would show; the System filter is
    // needed for Qt to list a link that leads nowhere.
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {"dangling", "fresh", "kept"}));
}

TEST(WidgetExamplesTest, PagesLoadOnlyTheirOwnFilesAndTheReadmeLinksThePages)
{
    // Besides full addresses it catches those without a scheme: //cdn matches, whereas a comment
    // such as // note does not, because of the space.
    static const QRegularExpression outside(QStringLiteral("https?:|//[a-z]|@import|fetch\\(|XMLHttpRequest|WebSocket"));
    std::vector<std::pair<QString, std::vector<WidgetExamples::File>>> pages;
    for (const WidgetExamples::Example& example : WidgetExamples::examples())
        pages.emplace_back(example.folderName, example.files);
    // The files for a new blank widget have to meet the same rules as the examples.
    pages.emplace_back(QStringLiteral("blank"), WidgetExamples::blankWidgetFiles());
    for (const auto& [name, files] : pages) {
        SCOPED_TRACE(name.toStdString());
        // Stops here if the count is wrong, as the checks below index the three files directly.
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[0].name, QStringLiteral("widget.html"));
        EXPECT_EQ(files[1].name, QStringLiteral("style.css"));
        EXPECT_EQ(files[2].name, QStringLiteral("script.js"));
        EXPECT_TRUE(files[0].body.contains(QStringLiteral("href=\"style.css\"")));
        EXPECT_TRUE(files[0].body.contains(QStringLiteral("src=\"script.js\"")));
        EXPECT_TRUE(files[1].body.contains(QStringLiteral("background: transparent")));
        for (const WidgetExamples::File& file : files) {
            // Comments may mention fetch(); the code never calls out.
            QString code = file.body;
            // The multiline option lets ^ and $ match at each line. Only comments that begin their
            // line are removed; one that follows code stays and is searched as well.
            code.remove(QRegularExpression(QStringLiteral("^\\s*//.*$"), QRegularExpression::MultilineOption));
            EXPECT_FALSE(outside.match(code).hasMatch()) << file.name.toStdString();
        }
    }
    EXPECT_TRUE(WidgetExamples::readme().startsWith(QStringLiteral("# Widgets\n")));
    EXPECT_TRUE(WidgetExamples::readme().contains(WidgetExamples::widgetsGuideURL().toString()));
    EXPECT_TRUE(WidgetExamples::readme().contains(WidgetExamples::widgetTemplatesURL().toString()));
}

} // namespace
} // namespace lumenfly
