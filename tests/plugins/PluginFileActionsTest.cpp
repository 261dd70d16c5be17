/*
 * Checks how plugin files are named, created, copied, opened and trashed, and how the dialogs
 * behind those actions answer. The PluginRowMenu tests work in real temporary folders and compare
 * names, modes, contents and log lines; the create and add flows use ScriptedFrontEnd, which
 * answers at once and records the steps in order. The System tests drive real Qt dialogs, the
 * trash and a desktop launch, while ManualExecutor holds callbacks back until runUntilIdle, so an
 * answer given inside the call can be told from a later one. ScopedVariable has to redirect HOME
 * and the XDG folders before the code that reads them runs.
 */
#include "plugins/PluginExamples.h"
#include "plugins/PluginFileActions.h"
#include "plugins/PluginFileActionsRowMenu.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"
#include "services/WorkspaceClient.h"
#include "ui/DialogPresenter.h"

#include "support/FixtureFiles.h"
#include "support/Printers.h"
#include "support/Refusals.h"
#include "support/WithinBound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Every entry of the folder, hidden ones too, so a staged file left behind shows.
QStringList entries(const QString& folder)
{
    // QDir::System brings in dangling links, FIFOs and sockets, which a plain listing leaves out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Uses lstat, so a link is judged as itself and not by its target. A failure gives 0, which equals
// none of the modes compared here.
unsigned modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// Answers the new-plugin dialog as told; the file choosers likewise; records what it was asked to open.
class ScriptedFrontEnd final : public PluginAlertPresenter, public PluginFileActions {
public:
    void confirmApproval(const QUrl&, CancellationToken, std::function<void(bool)> completion) override { completion(false); }
    // Calls back before it returns, unlike the real presenter, which answers on a later turn. A
    // flow such as createPlugin has therefore finished when its call returns.
    void askForNewPlugin(CancellationToken, std::function<void(std::optional<NewPluginRequest>)> completion) override
    {
        ++asked;
        completion(answer);
    }
    void chooseFolder(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void choosePluginFile(CancellationToken, Chosen completion) override
    {
        ++asked;
        completion(chosenFile);
    }
    void revealInFinder(const QUrl&) override {}
    void openInEditor(const QUrl& file) override { steps << QStringLiteral("editor ") + file.toLocalFile(); }
    void moveToTrash(const QUrl&, std::function<void()>) override {}

    std::optional<NewPluginRequest> answer;
    std::optional<QUrl> chosenFile;
    // Counts both kinds of question, so a cancelled question can be told from one that was not put
    // at all.
    int asked = 0;
    // The follow-up callbacks in the tests append here too, so the list gives one order across
    // callbacks and editor.
    QStringList steps;
};

// Keeps the URLs it is told to open or reveal and starts nothing, so no file manager appears
// during a test. It reports no running apps and ignores the other calls.
class RecordingWorkspace final : public WorkspaceClient {
public:
    std::vector<RunningAppInfo> runningApps() const override { return {}; }
    std::vector<RunningAppInfo> regularApps() const override { return {}; }
    void activate(std::int32_t) override {}
    void open(const QUrl& url) override { opened.push_back(url); }
    void launchApplication(const QUrl&) override {}
    void reveal(const QUrl& url) override { revealed.push_back(url); }
    void terminate(std::int32_t) override {}

    std::vector<QUrl> opened;
    std::vector<QUrl> revealed;
};

// Sets an environment variable for the scope, then puts back what was there.
class ScopedVariable {
public:
    // The initialisers save the old value before the body replaces it. Just the pointer to the
    // name is kept, so the name must outlive the object; the tests pass literals.
    ScopedVariable(const char* name, const QString& value)
        : name(name)
        , previous(qgetenv(name))
        , wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable()
    {
        if (wasSet)
            qputenv(name, previous);
        else
            qunsetenv(name);
    }

private:
    const char* name;
    QByteArray previous;
    // qgetenv gives empty bytes both for an unset variable and for one set to nothing; this flag
    // tells the two apart when restoring.
    bool wasSet;
};

} // namespace

// Spaces, slashes, backslashes and colons each become one dash, so two spaces give two dashes.
// Control characters are dropped, and before the leading dots are: otherwise "\x01.dot" would come
// out as a hidden file. Shell characters such as $ and quotes stay, since they are harmless to the
// file system.
TEST(PluginFileNames, SanitizedFileNameKeepsANameThatIsSafeAsAFileName)
{
    struct Case {
        QString typed;
        QString expected;
    };
    // Script extensions and intervals come off the end in any letter case until neither is left:
    // script.sh.5m.sh loses .sh, .5m and .sh again. An interval needs digits and a known unit, so
    // .5x and .m stay, and .md is not a script extension. The ending goes before the leading dots,
    // or ".sh" would leave "sh" instead of nothing.
    const Case cases[] = {
        {QStringLiteral("My Plugin.5m.sh"), QStringLiteral("My-Plugin")},
        {QStringLiteral("weather.1H.PY"), QStringLiteral("weather")},
        {QStringLiteral("notes.md"), QStringLiteral("notes.md")},
        {QStringLiteral("disk.sh"), QStringLiteral("disk")},
        {QStringLiteral("script.sh.5m.sh"), QStringLiteral("script")},
        {QStringLiteral("tool.FISH"), QStringLiteral("tool")},
        {QStringLiteral("cpu.05m"), QStringLiteral("cpu")},
        {QStringLiteral("cpu.5x.sh"), QStringLiteral("cpu.5x")},
        {QStringLiteral("cpu.m"), QStringLiteral("cpu.m")},
        // Lower-cased, not case-folded: a long s is no "s".
        {QStringLiteral("run.ſh"), QStringLiteral("run.ſh")},
        {QStringLiteral("a/b:c d"), QStringLiteral("a-b-c-d")},
        {QStringLiteral("a\\b"), QStringLiteral("a-b")},
        {QStringLiteral("x  y"), QStringLiteral("x--y")},
        {QStringLiteral("  padded \n"), QStringLiteral("padded")},
        {QStringLiteral("...hidden"), QStringLiteral("hidden")},
        {QStringLiteral("\x01.dot"), QStringLiteral("dot")},
        {QStringLiteral("two\nlines"), QStringLiteral("twolines")},
        {QStringLiteral("crlf\r\nend"), QStringLiteral("crlfend")},
        {QStringLiteral("tab\tand\x7f" "del"), QStringLiteral("tabanddel")},
        {QStringLiteral("'; rm -rf ~"), QStringLiteral("';-rm--rf-~")},
        {QStringLiteral("$(touch pwned)`id`"), QStringLiteral("$(touch-pwned)`id`")},
        {QStringLiteral("Wetter für Köln 天気"), QStringLiteral("Wetter-für-Köln-天気")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("...."), QString()},
        {QStringLiteral(".sh"), QString()},
        {QString(200, u'a'), QString(128, u'a')},
        {QString(128, u'b'), QString(128, u'b')},
        {QString(129, u'c'), QString(128, u'c')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(PluginRowMenu::sanitizedFileName(c.typed), c.expected);
    }
}

// The limit counts what a person sees as one character: an accent or an emoji is never cut in
// half. A name must also leave room in the file system's 255 bytes for "-N.<interval>.sh".
TEST(PluginFileNames, TheLengthLimitNeverSplitsACharacter)
{
    // Each turn adds an e and a combining accent: two UTF-16 units, one visible character, 1 + 2 =
    // 3 bytes in UTF-8.
    QString accented;
    for (int index = 0; index < 130; ++index)
        accented += QStringLiteral("e\u0301");
    // left() counts UTF-16 units, hence the factor 2. 74 characters take 222 bytes and one more
    // would take 225, so the byte limit stops the name well before 128 characters.
    EXPECT_EQ(PluginRowMenu::sanitizedFileName(accented), accented.left(2 * 74)) << "three bytes each: 74 fit";

    // One emoji is a surrogate pair, two UTF-16 units, and takes four bytes in UTF-8.
    QString emoji;
    for (int index = 0; index < 130; ++index)
        emoji += QStringLiteral("\U0001F600");
    // 55 emoji take 220 bytes and a 56th would make 224. Together with the 222 bytes allowed
    // above, this pins the limit to 222 or 223 bytes.
    EXPECT_EQ(PluginRowMenu::sanitizedFileName(emoji), emoji.left(2 * 55)) << "four bytes each: 55 fit";

    // At one byte a letter, 130 letters fit the byte limit, so here the 128-character limit
    // decides.
    const QString latin(130, u'a');
    EXPECT_EQ(PluginRowMenu::sanitizedFileName(latin), latin.left(128));
}

TEST(PluginFileNames, UniqueDestinationCountsBeforeTheLastExtension)
{
    QTemporaryDir folder;
    for (const char* name : {"cpu.5m.sh", "twice.sh", "twice-1.sh", "README", ".hidden"})
        writeFile(folder.filePath(QString::fromUtf8(name)), "x");
    // QFile::link does not need its target to exist. A check that follows the link would report
    // nothing at this name.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), folder.filePath(QStringLiteral("dangling.sh"))));
    struct Case {
        const char* name;
        const char* expected;
    };
    // The number goes before the last dot, so cpu.5m.sh turns into cpu.5m-1.sh. Counting starts at
    // 1 and passes over taken names: twice.sh and twice-1.sh exist, which leaves twice-2.sh. A
    // leading dot does not start an extension, so .hidden gets its number at the end.
    const Case cases[] = {
        {"free.sh", "free.sh"},
        {"cpu.5m.sh", "cpu.5m-1.sh"},
        {"twice.sh", "twice-2.sh"},
        {"README", "README-1"},
        {".hidden", ".hidden-1"},
        // A link to nothing is still something at the name.
        {"dangling.sh", "dangling-1.sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginRowMenu::uniqueDestination(folder.filePath(QString::fromUtf8(c.name))), folder.filePath(QString::fromUtf8(c.expected)));
    }
}

TEST(PluginFileNames, RowFolderExpandsOnlyTheUsersOwnTilde)
{
    QTemporaryDir home;
    // Declared after home, so HOME is put back before the folder it names is removed.
    ScopedVariable homeVariable("HOME", home.path());
    struct Case {
        std::optional<QString> folderPath;
        std::optional<QString> expected;
    };
    // A lone ~ and a leading ~/ are replaced by HOME. A ~ further inside the path stays, and so
    // does ~other, which a shell would read as another user's home. A missing path and an empty
    // one both mean that the row has no folder.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("~"), home.path()},
        {QStringLiteral("~/Plugins"), home.path() + QStringLiteral("/Plugins")},
        {QStringLiteral("/srv/~/Plugins"), QStringLiteral("/srv/~/Plugins")},
        {QStringLiteral("~other/Plugins"), QStringLiteral("~other/Plugins")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folderPath.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(PluginRowMenu::rowFolder(c.folderPath), c.expected);
    }
}

// New plugins take the first free name, are executable by everyone and never replace anything.
TEST(PluginNewFile, TakesTheNextFreeNameAndNeverOverwrites)
{
    QTemporaryDir root;
    // Neither level exists yet, so the first write has to make the whole path.
    const QString folder = root.filePath(QStringLiteral("nested/Plugins"));
    const NewPluginRequest weather {QStringLiteral("Weather"), QStringLiteral("5m")};

    // The number stands before the interval here, as in Weather-1.5m.sh, whereas copyPlugin puts
    // it after, as in cpu.5m-1.sh.
    const QStringList expected {QStringLiteral("Weather.5m.sh"), QStringLiteral("Weather-1.5m.sh"), QStringLiteral("Weather-2.5m.sh")};
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const auto written = PluginRowMenu::writeNewPlugin(folder, weather);
        ASSERT_EQ(written, QDir(folder).filePath(name));
        EXPECT_EQ(modeOf(*written), 0755u);
        // The numbered files carry the plain name inside: the script is built from the name that
        // was asked for, not from the file name that was free.
        EXPECT_EQ(readFile(*written), PluginExamples::newPluginScript(QStringLiteral("Weather")).toUtf8());
    }
    // The dash sorts before the dot, which puts the numbered names ahead of Weather.5m.sh.
    EXPECT_EQ(entries(folder), QStringList({QStringLiteral("Weather-1.5m.sh"), QStringLiteral("Weather-2.5m.sh"), QStringLiteral("Weather.5m.sh")}))
        << "nothing staged is left behind";

    // Something already at the name, a link to nothing included, stays as it was.
    writeFile(QDir(folder).filePath(QStringLiteral("disk.1m.sh")), "mine");
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), QDir(folder).filePath(QStringLiteral("disk-1.1m.sh"))));
    // The typed disk.sh is first reduced to disk. A file holds disk.1m.sh and a link holds
    // disk-1.1m.sh, so 2 is the first free number.
    EXPECT_EQ(PluginRowMenu::writeNewPlugin(folder, {QStringLiteral("disk.sh"), QStringLiteral("1m")}), QDir(folder).filePath(QStringLiteral("disk-2.1m.sh")));
    EXPECT_EQ(readFile(QDir(folder).filePath(QStringLiteral("disk.1m.sh"))), "mine");
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(QStringLiteral("disk-1.1m.sh"))).symLinkTarget(), root.filePath(QStringLiteral("nowhere")));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("nowhere"))));
}

TEST(PluginNewFile, HostileNamesStayInsideTheFolder)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Plugins"));
    struct Case {
        NewPluginRequest request;
        std::optional<QString> fileName;
    };
    // "../../escape" loses its leading dots and then has each slash turned into a dash, which
    // leaves "-..-escape": dots that no longer stand alone between slashes cannot climb. Names
    // with nothing left after cleaning give no file at all.
    const Case cases[] = {
        {{QStringLiteral("'; rm -rf ~"), QStringLiteral("1m")}, QStringLiteral("';-rm--rf-~.1m.sh")},
        {{QStringLiteral("../../escape"), QStringLiteral("10s")}, QStringLiteral("-..-escape.10s.sh")},
        {{QStringLiteral("two\nlines"), QStringLiteral("1h")}, QStringLiteral("twolines.1h.sh")},
        // An interval the dialog never offers cannot steer the name either.
        {{QStringLiteral("steered"), QStringLiteral("1m/../../x")}, QStringLiteral("steered.1m.sh")},
        {{QStringLiteral("   "), QStringLiteral("1m")}, std::nullopt},
        {{QStringLiteral("..."), QStringLiteral("1m")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.name.toStdString());
        const auto written = PluginRowMenu::writeNewPlugin(folder, c.request);
        if (!c.fileName) {
            EXPECT_EQ(written, std::nullopt);
            continue;
        }
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(QFileInfo(*written).fileName(), *c.fileName);
        EXPECT_EQ(QFileInfo(*written).absolutePath(), folder);
    }
    // A name that climbed out of the folder would show up here next to Plugins.
    EXPECT_EQ(entries(root.path()), QStringList {QStringLiteral("Plugins")});
}

TEST(PluginNewFile, AFolderThatCannotBeMadeIsLoggedAndNothingIsWritten)
{
    QTemporaryDir root;
    // A regular file holds the folder's name, so the folder cannot be made whatever rights the
    // test runs with.
    const QString blocker = root.filePath(QStringLiteral("Plugins"));
    writeFile(blocker, "a file where the folder should be");
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);

    EXPECT_EQ(PluginRowMenu::writeNewPlugin(blocker, {QStringLiteral("Weather"), QStringLiteral("5m")}), std::nullopt);
    // The source is the blocker itself, a readable regular file, so the failure has to come from
    // the destination.
    EXPECT_EQ(PluginRowMenu::copyPlugin(blocker, root.filePath(QStringLiteral("Plugins"))), std::nullopt);

    const auto created = sink.withFormat(QStringLiteral("не создать новый плагин %{public}s: %{public}s"));
    ASSERT_EQ(created.size(), 1u);
    // The entry names the file that was to be written, not just its folder.
    EXPECT_EQ(created.front().arguments.front().text, blocker + QStringLiteral("/Weather.5m.sh"));
    EXPECT_EQ(sink.withFormat(QStringLiteral("не добавить плагин из %{public}s: %{public}s")).size(), 1u);
    EXPECT_EQ(entries(root.path()), QStringList {QStringLiteral("Plugins")});
}

TEST(PluginAddedFile, CopiesUnderAFreeNameAndMakesItExecutable)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Plugins"));
    const QString source = root.filePath(QStringLiteral("Downloads/cpu.5m.sh"));
    writeFile(source, "#!/bin/zsh\necho 42%\n");
    // The source starts without any execute bit, so the 0755 on the copy cannot have come from it.
    ASSERT_TRUE(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    writeFile(QDir(folder).filePath(QStringLiteral("cpu.5m.sh")), "already here");

    const auto copy = PluginRowMenu::copyPlugin(folder, source);

    ASSERT_EQ(copy, QDir(folder).filePath(QStringLiteral("cpu.5m-1.sh")));
    EXPECT_EQ(readFile(*copy), readFile(source));
    EXPECT_EQ(modeOf(*copy), 0755u);
    EXPECT_EQ(modeOf(source), 0600u) << "the original is left alone";
    EXPECT_EQ(readFile(QDir(folder).filePath(QStringLiteral("cpu.5m.sh"))), "already here");
    EXPECT_EQ(entries(folder), QStringList({QStringLiteral("cpu.5m-1.sh"), QStringLiteral("cpu.5m.sh")}));
}

TEST(PluginAddedFile, WhatCannotBeCopiedIsLoggedWithItsSource)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Plugins"));
    const QString missing = root.filePath(QStringLiteral("missing.sh"));
    const QString directory = root.filePath(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(directory));
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);

    // Neither source can be copied: one does not exist, the other is a directory. The log must
    // give the chosen source in both cases, in the order tried.
    for (const QString& source : {missing, directory}) {
        SCOPED_TRACE(source.toStdString());
        EXPECT_EQ(PluginRowMenu::copyPlugin(folder, source), std::nullopt);
    }
    const auto logged = sink.withFormat(QStringLiteral("не добавить плагин из %{public}s: %{public}s"));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].arguments.front().text, missing);
    EXPECT_EQ(logged[1].arguments.front().text, directory);
    // A missing folder also lists as empty, so this holds whether or not Plugins was made before
    // the copy failed.
    EXPECT_TRUE(entries(folder).isEmpty());
}

// A chosen file that is not a regular file (a FIFO would hold the panel) is refused as what it
// is, and nothing is staged in the folder.
TEST(PluginAddedFile, AChosenFileThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Plugins"));
    const QString source = root.filePath(QStringLiteral("chosen.sh"));
    for (const auto& c : specialFileCases()) {
        SCOPED_TRACE(c.name);
        makeSpecialFile(c.kind, source);
        // A new sink for each kind, so the single refusal expected below belongs to this pass.
        LogCaptureSink sink;
        ScopedLogSink scoped(sink);
        EXPECT_EQ(withinBound([&] { return PluginRowMenu::copyPlugin(folder, source); }), std::nullopt);
        EXPECT_EQ(refusalsOf(sink, source), QStringList {refusedKind(c.kind)});
        EXPECT_TRUE(entries(folder).isEmpty());
    }
}

// Creating: marked by the resolved path, refreshed, run only while the panel shows, then edited.
TEST(PluginRowMenuActions, CreatePluginFollowsTheWrittenFileThrough)
{
    QTemporaryDir root;
    const QString real = root.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    // The row's folder is reached through a link, so the path as written and the resolved path
    // differ, and the steps show which of the two a callback received.
    const QString linked = root.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(real, linked));

    struct Case {
        const char* name;
        std::optional<QString> folderPath;
        std::optional<NewPluginRequest> answer;
        bool isOverlayVisible;
        int asked;
        QStringList steps;
        bool isRowAlive = true;
    };
    // Marking and running get the path below real; the editor gets the path below linked, as the
    // row spells it.
    const QString resolved = real + QStringLiteral("/Weather.5m.sh");
    const QString written = linked + QStringLiteral("/Weather.5m.sh");
    // asked shows how far a flow went. It is 0 when the row has no folder, as no question is put
    // then. It is 1 without steps when the answer was a cancel, cleaned down to nothing or came
    // after the row had gone.
    const Case cases[] = {
        {"shown", linked, NewPluginRequest {QStringLiteral("Weather"), QStringLiteral("5m")}, true, 1,
            {QStringLiteral("mark ") + resolved, QStringLiteral("refresh"), QStringLiteral("run ") + resolved, QStringLiteral("editor ") + written}},
        {"hidden", linked, NewPluginRequest {QStringLiteral("Weather"), QStringLiteral("5m")}, false, 1,
            {QStringLiteral("mark ") + resolved, QStringLiteral("refresh"), QStringLiteral("editor ") + written}},
        {"cancelled", linked, std::nullopt, true, 1, {}},
        {"nothing left of the name", linked, NewPluginRequest {QStringLiteral(" . "), QStringLiteral("5m")}, true, 1, {}},
        {"row without a folder", std::nullopt, NewPluginRequest {QStringLiteral("Weather"), QStringLiteral("5m")}, true, 0, {}},
        {"row gone before the answer", linked, NewPluginRequest {QStringLiteral("Weather"), QStringLiteral("5m")}, true, 1, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second Weather would be written as Weather-1.5m.sh. The link dangles
        // until the folder is made again at the same path.
        QDir(real).removeRecursively();
        QDir().mkpath(real);
        ScriptedFrontEnd frontEnd;
        frontEnd.answer = c.answer;
        // Filled by position: is the row alive, mark, refresh, is the overlay visible, run. The
        // callbacks hold references to frontEnd and c, which stay valid because ScriptedFrontEnd
        // answers before createPlugin returns.
        PluginRowMenu::NewPluginFollowUp followUp {
            [&] { return c.isRowAlive; },
            [&](const QUrl& file) { frontEnd.steps << QStringLiteral("mark ") + file.toLocalFile(); },
            [&] { frontEnd.steps << QStringLiteral("refresh"); },
            [&] { return c.isOverlayVisible; },
            [&](const QUrl& file) { frontEnd.steps << QStringLiteral("run ") + file.toLocalFile(); },
        };

        // frontEnd is passed twice because it plays two parts: the presenter that asks for the
        // name and the actions that open the editor.
        PluginRowMenu::createPlugin(c.folderPath, frontEnd, frontEnd, {}, followUp);

        EXPECT_EQ(frontEnd.asked, c.asked);
        EXPECT_EQ(frontEnd.steps, c.steps);
        // No steps must also mean no file: when the row has gone, an answer that still arrives
        // writes nothing.
        EXPECT_EQ(entries(real).size(), c.steps.isEmpty() ? 0 : 1);
    }
}

TEST(PluginRowMenuActions, AddPluginRefreshesOnlyAfterACopy)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Plugins"));
    const QString source = root.filePath(QStringLiteral("disk.5m.sh"));
    writeFile(source, "#!/bin/zsh\ndf -h\n");
    struct Case {
        const char* name;
        std::optional<QString> folderPath;
        std::optional<QUrl> chosen;
        int asked;
        bool refreshed;
        bool isRowAlive = true;
    };
    // The failed copy shows that choosing a file is not enough: the question was answered, yet
    // nothing is refreshed.
    const Case cases[] = {
        {"copied", folder, QUrl::fromLocalFile(source), 1, true},
        {"cancelled", folder, std::nullopt, 1, false},
        {"copy failed", folder, QUrl::fromLocalFile(root.filePath(QStringLiteral("missing.sh"))), 1, false},
        {"row without a folder", std::nullopt, QUrl::fromLocalFile(source), 0, false},
        {"row gone before the answer", folder, QUrl::fromLocalFile(source), 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each pass, so the copy has to make the folder and gets the plain name,
        // not a numbered one.
        QDir(folder).removeRecursively();
        ScriptedFrontEnd frontEnd;
        frontEnd.chosenFile = c.chosen;
        bool refreshed = false;

        PluginRowMenu::addPlugin(c.folderPath, frontEnd, {}, [&] { return c.isRowAlive; }, [&] { refreshed = true; });

        EXPECT_EQ(frontEnd.asked, c.asked);
        EXPECT_EQ(refreshed, c.refreshed);
        // The copy exists exactly when the refresh ran. For a row that has gone this means no copy
        // either, not merely no refresh.
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("disk.5m.sh"))), c.refreshed);
    }
}

TEST(PluginRowMenuActions, OpenPluginsFolderMakesAMissingFolderFirst)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("deep/Plugins"));
    RecordingWorkspace workspace;

    PluginRowMenu::openPluginsFolder(std::nullopt, workspace);
    EXPECT_TRUE(workspace.opened.empty());

    PluginRowMenu::openPluginsFolder(folder, workspace);
    // RecordingWorkspace makes nothing, so the folder and its parent can only come from
    // openPluginsFolder.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(workspace.opened, std::vector<QUrl> {QUrl::fromLocalFile(folder)});
}

// The follow-up runs on the main queue and only once the file is in the Trash.
TEST(SystemPluginFileActions, MoveToTrashCallsBackOnlyAfterTheMove)
{
    QTemporaryDir root;
    // Qt trashes into the data folder's Trash only for files on the home folder's file system.
    ScopedVariable home("HOME", root.filePath(QStringLiteral("home")));
    // The trash lies below this folder, so the test fills a temporary one and leaves the user's
    // own alone.
    ScopedVariable dataHome("XDG_DATA_HOME", root.filePath(QStringLiteral("data")));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("home"))));
    // A data folder that does not exist yet, and a working folder that must stay empty.
    QTemporaryDir working;
    const QString previousWorking = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    // The working folder belongs to the whole process, so it must be put back even when an ASSERT
    // leaves early. The guard is declared after working and therefore runs before that folder is
    // removed.
    const auto restoreWorking = qScopeGuard([&] { QDir::setCurrent(previousWorking); });
    const QString plugin = root.filePath(QStringLiteral("Plugins/old.1m.sh"));
    writeFile(plugin, "#!/bin/zsh\n");
    ManualExecutor executor;
    RecordingWorkspace workspace;
    SystemPluginFileActions actions(workspace, executor.main(), Localization());
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);

    int calls = 0;
    actions.moveToTrash(QUrl::fromLocalFile(plugin), [&] { ++calls; });
    EXPECT_FALSE(QFileInfo::exists(plugin));
    // A Trash folder with a files folder inside it is the freedesktop.org layout below
    // XDG_DATA_HOME.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("data/Trash/files/old.1m.sh")))) << "trashed, not deleted";
    EXPECT_TRUE(entries(working.path()).isEmpty()) << "no Trash of its own in the working folder";
    EXPECT_EQ(calls, 0) << "not from inside the call";
    executor.runUntilIdle();
    EXPECT_EQ(calls, 1);

    // The file has already gone to the trash, so this second move fails: the count stays at 1 and
    // one line is logged.
    actions.moveToTrash(QUrl::fromLocalFile(plugin), [&] { ++calls; });
    executor.runUntilIdle();
    EXPECT_EQ(calls, 1) << "a file that could not be trashed has no follow-up";
    EXPECT_EQ(sink.withFormat(QStringLiteral("не отправить в Корзину %{public}s: %{public}s")).size(), 1u);

    // The URL goes to the workspace unchanged, even though the file is no longer there.
    actions.revealInFinder(QUrl::fromLocalFile(plugin));
    EXPECT_EQ(workspace.revealed, std::vector<QUrl> {QUrl::fromLocalFile(plugin)});
}

// The editor is the desktop's default for plain text, never the default for the file's own type:
// for a script that may be something that runs it. Runs real programs, so it waits for them.
// Each chooser opens at once in the home folder with its own prompt, and answers the chosen file
// or folder on a later turn; a cancelled one answers nothing.
TEST(SystemPluginFileActions, TheChoosersAnswerWhatWasChosenOnALaterTurn)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Tools"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = home.filePath(QStringLiteral("disk.5m.sh"));
    writeFile(script, "#!/bin/zsh\n");
    // Gives the choosers a known start folder, which the directory check below relies on.
    ScopedVariable homeVariable("HOME", home.path());
    ManualExecutor executor;
    RecordingWorkspace workspace;
    SystemPluginFileActions actions(workspace, executor.main(), Localization());

    struct Case {
        const char* label;
        bool choosesFolder;
        bool accepts;
        std::optional<QUrl> expected;
    };
    const Case cases[] = {
        {"folder", true, true, QUrl::fromLocalFile(folder)},
        {"folder cancelled", true, false, std::nullopt},
        {"plugin file", false, true, QUrl::fromLocalFile(script)},
        {"plugin file cancelled", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The outer optional says whether the completion ran, the inner one what it was given. A
        // cancel is thus a set outer value holding nullopt, distinct from no answer yet.
        std::optional<std::optional<QUrl>> answered;
        const auto completion = [&](std::optional<QUrl> chosen) { answered = std::move(chosen); };
        if (c.choosesFolder)
            actions.chooseFolder({}, completion);
        else
            actions.choosePluginFile({}, completion);
        const QString kind = c.choosesFolder ? SystemPluginFileActions::folderChooserKind : SystemPluginFileActions::pluginFileChooserKind;
        // The chooser must be open by the time the call returns. The cast gives null for no dialog
        // as well as for one of another class, and the ASSERT stops on both.
        auto* chooser = qobject_cast<QFileDialog*>(DialogPresenter::openDialog(kind));
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), chooser);
        EXPECT_EQ(chooser->fileMode(), c.choosesFolder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        EXPECT_EQ(chooser->directory().absolutePath(), home.path());
        EXPECT_EQ(chooser->labelText(QFileDialog::Accept),
            Localization().localizedString(c.choosesFolder ? QStringLiteral("folder.choose.prompt") : QStringLiteral("plugins.addPlugin.prompt")));
        chooser->selectFile(c.choosesFolder ? folder : script);
        // QFileDialog makes accept() protected, while QDialog has it public. Calling through the
        // base pointer compiles and still reaches the override.
        QDialog* asked = chooser;
        if (c.accepts)
            asked->accept();
        else
            asked->reject();
        EXPECT_FALSE(answered) << "answered on a later turn";
        // Closing the dialog has just queued the completion; this runs it.
        executor.runUntilIdle();
        EXPECT_EQ(answered, std::optional<std::optional<QUrl>>(c.expected));
        // No event loop runs here, so pending deleteLater calls are carried out by hand and a
        // closed chooser does not linger into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(SystemPluginFileActions, OpenInEditorUsesThePlainTextDefault)
{
    QTemporaryDir root;
    const QString applications = root.filePath(QStringLiteral("data/applications"));
    // Makes a small program and a desktop entry that offers it for one MIME type, and returns the
    // path of the program's record. The script writes its first argument to a file beside itself,
    // so the record shows which program was started and with what.
    const auto recorder = [&](const QString& name) {
        const QString script = root.filePath(name + QStringLiteral(".sh"));
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$0.opened\"\n");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda that
        // returns a path does not allow.
        EXPECT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString mimeType = name == u"editor" ? QStringLiteral("text/plain") : QStringLiteral("application/x-shellscript");
        // arg() fills the numbered markers and leaves %f alone, which in a desktop entry stands
        // for the file to open.
        writeFile(applications + QStringLiteral("/%1.desktop").arg(name),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\nMimeType=%3;\n").arg(name, script, mimeType).toUtf8());
        return script + QStringLiteral(".opened");
    };
    const QString editorOpened = recorder(QStringLiteral("editor"));
    const QString runnerOpened = recorder(QStringLiteral("runner"));
    // The runner is the default for shell scripts. Choosing by the plugin's own type would start
    // it and leave runner.sh.opened behind.
    writeFile(root.filePath(QStringLiteral("config/mimeapps.list")),
        "[Default Applications]\ntext/plain=editor.desktop\napplication/x-shellscript=runner.desktop\n");
    ScopedVariable dataHome("XDG_DATA_HOME", root.filePath(QStringLiteral("data")));
    // Names a folder that does not exist, as XDG_CONFIG_DIRS does below, so that applications and
    // defaults installed on the machine cannot join in.
    ScopedVariable dataDirs("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")));
    ScopedVariable configHome("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")));
    ScopedVariable configDirs("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("none")));
    // The quote, the semicolon and the spaces would break the path apart if it went through a
    // shell unquoted. The record has to hold it whole, as one argument.
    const QString plugin = root.filePath(QStringLiteral("Plugins/it's mine; rm -rf ~.1m.sh"));
    writeFile(plugin, "#!/bin/zsh\necho hi\n");
    ManualExecutor executor;
    RecordingWorkspace workspace;
    SystemPluginFileActions actions(workspace, executor.main(), Localization());

    actions.openInEditor(QUrl::fromLocalFile(plugin));

    // The editor is a separate process with no completion to wait for, so its record is polled
    // every 20 milliseconds. The 20-second cap matters when it does not start: the comparison
    // below then fails instead of the loop running on.
    QElapsedTimer waited;
    waited.start();
    // The file appears before its line is written.
    while (!readFile(editorOpened).endsWith('\n') && waited.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_EQ(readFile(editorOpened), plugin.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(runnerOpened));
}

// The dialog offers the five intervals with one minute chosen; only Create (or Return) answers.
TEST(SystemPluginAlertPresenter, AskForNewPluginAnswersWithTheTypedNameAndChosenInterval)
{
    struct Case {
        const char* name;
        QString typed;
        // An index into the interval box: 3 is five minutes. A negative value leaves the preset
        // choice alone.
        int interval;
        // create and cancel click a button; returnKey and escape are sent as key presses.
        enum { create, returnKey, cancel, escape } how;
        std::optional<NewPluginRequest> expected;
    };
    // "a/b c" comes back just as typed. The dialog does not clean names; writeNewPlugin does that
    // when it forms the file name.
    const Case cases[] = {
        {"create", QStringLiteral("Weather"), 3, Case::create, NewPluginRequest {QStringLiteral("Weather"), QStringLiteral("5m")}},
        {"return keeps one minute", QStringLiteral("a/b c"), -2, Case::returnKey, NewPluginRequest {QStringLiteral("a/b c"), QStringLiteral("1m")}},
        {"cancel", QStringLiteral("Weather"), 0, Case::cancel, std::nullopt},
        {"escape", QStringLiteral("Weather"), 4, Case::escape, std::nullopt},
    };
    ManualExecutor executor;
    SystemPluginAlertPresenter presenter {Localization(), executor.main()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two levels, as for the file choosers: the outer one is set once the completion has run,
        // even if the answer is a cancel.
        std::optional<std::optional<NewPluginRequest>> answered;
        presenter.askForNewPlugin({}, [&](std::optional<NewPluginRequest> request) { answered = std::move(request); });
        auto* dialog = DialogPresenter::openDialog(SystemPluginAlertPresenter::newPluginKind);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
        auto* interval = dialog->findChild<QComboBox*>(QStringLiteral("interval"));
        ASSERT_TRUE(name && interval);
        QStringList offered;
        for (int index = 0; index < interval->count(); ++index)
            offered << interval->itemText(index);
        EXPECT_EQ(offered, QStringList({QStringLiteral("10 seconds"), QStringLiteral("30 seconds"), QStringLiteral("1 minute"),
                               QStringLiteral("5 minutes"), QStringLiteral("1 hour")}));
        // Index 2 is "1 minute", which the Return case gets back as "1m" without touching the box.
        EXPECT_EQ(interval->currentIndex(), 2);
        EXPECT_EQ(dialog->focusWidget(), name) << "typing starts in the name field";
        name->setText(c.typed);
        if (c.interval >= 0)
            interval->setCurrentIndex(c.interval);
        // The buttons are found by their visible text, so this relies on Localization() giving
        // English labels.
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
            if ((c.how == Case::create && button->text() == u"Create") || (c.how == Case::cancel && button->text() == u"Cancel"))
                button->click();
        }
        if (c.how == Case::returnKey || c.how == Case::escape) {
            QKeyEvent press(QEvent::KeyPress, c.how == Case::returnKey ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            // Sent to the field that has the focus. The line edit leaves both keys unaccepted, so
            // Qt passes them on to the dialog, where Return presses the default button and Escape
            // rejects.
            QApplication::sendEvent(name, &press);
        }
        EXPECT_FALSE(answered) << "answered on a later turn";
        executor.runUntilIdle();
        EXPECT_EQ(answered, std::optional<std::optional<NewPluginRequest>>(c.expected));
        // Deletes the closed dialog now, so that openDialog finds the new one in the next pass and
        // not this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Every numbered name is too long for the file system, so none can ever be free: the search
// must end rather than hang the panel.
TEST(PluginFileNames, AFolderThatRefusesEveryNameEndsTheSearch)
{
    QTemporaryDir folder;
    // 252 letters and ".sh" make 255 bytes, the longest name the file system takes, so this file
    // can still be made. With "-1" added it is already 257.
    const QString taken = folder.filePath(QString(252, u'a') + QStringLiteral(".sh"));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The search stops at 100000 and returns that last name without having found it free. A result
    // from uniqueDestination is therefore no promise, and creating the file can still fail.
    EXPECT_TRUE(PluginRowMenu::uniqueDestination(taken).endsWith(QStringLiteral("-100000.sh")));
}
