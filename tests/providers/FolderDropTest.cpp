/*
 * Exercises dropping files on a folder, from accepting the drop, through the choice between copy
 * and move, to the file work on real temporary trees. plan() refuses a drop or returns the folder,
 * the sources and whether they share a volume; operation() combines that plan with the modifier
 * keys and the source's mask; perform() does the work and returns the sources that failed.
 * DropFileOperations accepts a rename function, which lets tests play a racing writer or a second
 * file system. Tests that rely on denied access skip when root rights cannot be dropped.
 */
#include "providers/files/FolderDrop.h"

#include "runtime/AppLog.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"
#include "support/StoredResult.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace lumenfly {
namespace {

using FolderDrop::DragOperation::copy;
using FolderDrop::DragOperation::generic;
using FolderDrop::DragOperation::move;
using FolderDrop::Operation;

// A small tree in a temporary folder, open to everyone so that tests may also work on it
// without privileges.
class Tree {
public:
    // QTemporaryDir replaces the XXXXXX with random characters and creates the folder for its
    // owner alone, so the mode is widened afterwards; otherwise code running under another
    // file-system identity could not enter it. A base such as /dev/shm puts the tree on another
    // file system.
    explicit Tree(const QString& base = QDir::tempPath()) : folder(base + QStringLiteral("/lumenfly-drop-XXXXXX"))
    {
        ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    }

    // A constructor has no result to report failure with, so tests ask here before they build
    // anything in the tree. It is false, for example, when the base folder does not exist.
    bool isValid() const { return folder.isValid(); }
    // An empty relative name gives the root of the tree with a trailing slash, which tests use to
    // name the tree as a whole.
    QString path(const QString& relative) const { return folder.path() + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Creates missing parents too, but opens only the last folder to everyone. For "Album/Inner",
    // a newly made Album keeps the mode the umask leaves it.
    QString makeFolder(const QString& relative) const
    {
        const QString made = path(relative);
        QDir().mkpath(made);
        ::chmod(QFile::encodeName(made).constData(), 0777);
        return made;
    }
    // Replaces the contents of an existing file. With isReadable false the mode becomes 0, which
    // shuts out even the owner unless the process has root rights; that is why the mode is set
    // after the writing is done.
    QString write(const QString& relative, const QByteArray& contents, bool isReadable = true) const
    {
        const QString made = path(relative);
        QFile file(made);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void and
        // this one returns the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(made);
        file.write(contents);
        file.close();
        ::chmod(QFile::encodeName(made).constData(), isReadable ? 0644 : 0);
        return made;
    }
    // The target is stored exactly as given and need not exist, which allows relative links,
    // dangling links and loops.
    void link(const QString& relative, const QString& target) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }
    // Hidden and System are in the filter so that dot files and broken links are listed as well,
    // and leftovers of a failed copy cannot go unnoticed. Sorting by name gives a fixed order to
    // compare with.
    QStringList entries(const QString& relative) const
    {
        return QDir(path(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    // Owns the tree on disk and removes it on destruction, so paths taken from a Tree are good
    // only while it lives.
    QTemporaryDir folder;
};

// A file that cannot be opened gives a marker, so it shows up as a plain mismatch and is not
// confused with an empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Gives the link's own text without following it. readlink writes no terminating zero, so the
// returned length sets the size of the result; a path that is no link gives an empty array.
QByteArray linkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QByteArray() : QByteArray(buffer, length);
}

// lstat examines the link itself, so a dangling link or a loop counts as a link too.
bool isLink(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Follows links, so a link gives the device of its target. Two paths that both fail compare equal,
// and the callers then do without a second file system.
std::optional<dev_t> deviceOf(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status.st_dev;
}

// Permissions only bite without privileges: a root test process checks files as "nobody" for
// as long as this lives (the file-system identity is the calling thread's own).
class WithoutPrivileges {
public:
    WithoutPrivileges()
    {
        // An ordinary user is already bound by permissions, so nothing is changed and holds() is
        // true through geteuid() alone.
        if (::geteuid() != 0)
            return;
        ::setfsuid(65534);
        ::setfsgid(65534);
        // setfsuid reports no errors, it only returns the previous id. Passing -1, which is no
        // valid id, changes nothing and so reads back the id now in force.
        isDropped = ::setfsuid(-1) == 65534;
    }
    ~WithoutPrivileges()
    {
        // Only the file-system ids were changed, so the effective user id still tells whether this
        // is a root process whose ids must go back to 0.
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    bool holds() const { return ::geteuid() != 0 || isDropped; }

private:
    bool isDropped = false;
};

// The keys and the volume choose a preferred operation, and the source's mask then limits it.
// Command with a copy-only mask prefers a move but gives a copy; option with a move-only mask
// prefers a copy but gives a move.
TEST(FolderDrop, ModifiersVolumeAndTheSourcesMaskChooseTheOperation)
{
    const ModifierFlags none = 0;
    const ModifierFlags option = ModifierFlag::option;
    const ModifierFlags command = ModifierFlag::command;
    const FolderDrop::DragOperations every = copy | generic | move;
    struct Case {
        const char* name;
        ModifierFlags modifiers;
        bool sameVolume;
        FolderDrop::DragOperations mask;
        std::optional<Operation> expected;
    };
    // Option asks for a copy and command for a move, with option winning when both are held.
    // Without either, a shared volume moves and another volume copies; shift and control count as
    // no key. The generic bit permits a move just as the move bit does, and a mask without copy,
    // generic or move gives no operation.
    const Case cases[] = {
        {"same volume moves", none, true, every, Operation::move},
        {"other volume copies", none, false, every, Operation::copy},
        {"option copies on the same volume", option, true, every, Operation::copy},
        {"option wins over command", option | command, true, every, Operation::copy},
        {"command moves across volumes", command, false, every, Operation::move},
        {"command moves on the same volume", command, true, every, Operation::move},
        {"shift and control change nothing", ModifierFlag::shift | ModifierFlag::control, true, every, Operation::move},
        {"shift across volumes still copies", ModifierFlag::shift, false, every, Operation::copy},
        {"copy-only source copies under command", command, false, copy, Operation::copy},
        {"copy-only source copies on the same volume", none, true, copy, Operation::copy},
        {"move-only source moves under option", option, true, move, Operation::move},
        {"generic allows moving", none, false, generic, Operation::move},
        {"generic under command", command, false, generic, Operation::move},
        {"nothing allowed", none, true, 0, std::nullopt},
        {"only link and other bits", command, false, 0x2 | 0x8 | 0x20, std::nullopt},
        {"only link bits under option", option, true, 0x2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan is put together by hand, so plan() and the disk play no part; only sameVolume
        // differs from case to case.
        const FolderDrop::Plan plan {QUrl::fromLocalFile(QStringLiteral("/folder")), {QUrl::fromLocalFile(QStringLiteral("/a"))}, c.sameVolume};
        EXPECT_EQ(FolderDrop::operation(plan, c.modifiers, c.mask), c.expected);
    }
}

// A link to a folder counts as a folder, while text without the file scheme is refused even when
// it is the path of a folder that exists.
TEST(FolderDrop, FolderURLLeadsOnlyToAFolder)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.makeFolder(QStringLiteral("Folder"));
    tree.write(QStringLiteral("file.txt"), "x");
    tree.link(QStringLiteral("linked"), tree.path(QStringLiteral("Folder")));
    // A link to itself is an entry that exists but cannot be resolved, which differs from the
    // missing path below.
    tree.link(QStringLiteral("loop"), tree.path(QStringLiteral("loop")));
    struct Case {
        QString text;
        bool isFolder;
    };
    const Case cases[] = {
        {tree.url(QStringLiteral("Folder")).toString(), true},
        {tree.url(QStringLiteral("linked")).toString(), true},
        {tree.url(QStringLiteral("file.txt")).toString(), false},
        {tree.url(QStringLiteral("missing")).toString(), false},
        {tree.url(QStringLiteral("loop")).toString(), false},
        {tree.path(QStringLiteral("Folder")), false},
        {QStringLiteral("https://example.com/Folder"), false},
        {QStringLiteral("file:"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.text));
        const auto folder = FolderDrop::folderURL(c.text);
        EXPECT_EQ(folder.has_value(), c.isFolder);
        if (folder) {
            EXPECT_EQ(*folder, QUrl(c.text)) << "the tile's URL comes back as it was, links unresolved";
        }
    }
}

// One unsuitable source refuses the whole drop: file alone is taken into Target, but file together
// with Target is not.
TEST(FolderDrop, ADropThatWouldPutAFolderIntoItselfOrLeaveItemsWhereTheyAreIsRefused)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.makeFolder(QStringLiteral("Target/Sub"));
    tree.makeFolder(QStringLiteral("Elsewhere"));
    tree.write(QStringLiteral("Target/inside.txt"), "i");
    tree.write(QStringLiteral("Elsewhere/file.txt"), "f");
    tree.link(QStringLiteral("Alias"), tree.path(QStringLiteral("Target")));
    const QUrl target = tree.url(QStringLiteral("Target"));
    const QUrl file = tree.url(QStringLiteral("Elsewhere/file.txt"));
    struct Case {
        const char* name;
        std::vector<QUrl> sources;
        QUrl folder;
        bool isTaken;
    };
    // Links in the parent path are resolved, so Alias/inside.txt counts as lying in Target
    // already. A link that is itself the source is not resolved, so Alias may move into Target/Sub
    // although it points at Target, an ancestor of that folder.
    const Case cases[] = {
        {"an item from elsewhere", {file}, target, true},
        {"the folder's link moves as a link", {tree.url(QStringLiteral("Alias"))}, tree.url(QStringLiteral("Target/Sub")), true},
        {"nothing dropped", {}, target, false},
        {"the folder onto itself", {file, target}, target, false},
        {"the folder with a trailing slash", {QUrl(target.toString() + u'/')}, target, false},
        {"a folder into its own subfolder", {file, target}, tree.url(QStringLiteral("Target/Sub")), false},
        {"an ancestor of the folder", {tree.url(QString())}, tree.url(QStringLiteral("Target/Sub")), false},
        {"an item already in the folder", {tree.url(QStringLiteral("Target/inside.txt")), file}, target, false},
        {"already in the folder, reached through a link", {tree.url(QStringLiteral("Alias/inside.txt"))}, target, false},
        {"already in the folder, folder reached through a link", {tree.url(QStringLiteral("Target/inside.txt"))},
            tree.url(QStringLiteral("Alias")), false},
        {"its subfolder reached through its link", {tree.url(QStringLiteral("Alias/Sub"))}, target, false},
        {"something that is no file", {QUrl(QStringLiteral("https://example.com/a.txt"))}, target, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = FolderDrop::plan(c.sources, c.folder);
        // The loop must not go on to read a plan that is absent, and an unexpected one has no
        // expected values to compare with.
        ASSERT_EQ(plan.has_value(), c.isTaken);
        if (plan) {
            EXPECT_EQ(plan->folder, c.folder);
            EXPECT_EQ(plan->sources, c.sources);
            // Folder and sources of the accepted cases lie in one temporary tree, hence on one
            // volume.
            EXPECT_TRUE(plan->sameVolume);
        }
    }
}

TEST(FolderDrop, APlanTellsWhetherEverySourceSharesTheFoldersVolume)
{
    Tree here;
    Tree there(QStringLiteral("/dev/shm"));
    // Without a second device no source would really be remote, and the cases that expect false
    // could not hold.
    if (!there.isValid() || deviceOf(here.path(QString())) == deviceOf(there.path(QString())))
        GTEST_SKIP() << "no second file system to drop from";
    here.makeFolder(QStringLiteral("Folder"));
    const QUrl local = QUrl::fromLocalFile(here.write(QStringLiteral("local.txt"), "l"));
    const QUrl remote = QUrl::fromLocalFile(there.write(QStringLiteral("remote.txt"), "r"));
    // A link lives on the volume of the folder that holds it, wherever it points.
    here.link(QStringLiteral("toRemote"), remote.toLocalFile());
    struct Case {
        const char* name;
        std::vector<QUrl> sources;
        bool sameVolume;
    };
    // One remote source is enough to give false, and it is tried at both ends of the list so that
    // looking at a single source would not pass. A source that is gone also gives false, yet the
    // plan itself is still made.
    const Case cases[] = {
        {"all local", {local, here.url(QStringLiteral("toRemote"))}, true},
        {"remote first", {remote, local}, false},
        {"remote last", {local, remote}, false},
        {"a source that is gone", {local, here.url(QStringLiteral("gone.txt"))}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = FolderDrop::plan(c.sources, here.url(QStringLiteral("Folder")));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->sameVolume, c.sameVolume);
    }
}

// The name is kept when it is free. Otherwise counting starts at 2 and goes on until a free name
// is found: Report.pdf and "Report 2.pdf" are both taken, so the result is "Report 3.pdf".
TEST(FolderDrop, UniqueNamesCountOnBeforeTheLastExtension)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    const QString folder = tree.makeFolder(QStringLiteral("Folder"));
    for (const char* name : {"Report.pdf", "Report 2.pdf", "Notes", "archive.tar.gz", ".env", "dot."})
        tree.write(QStringLiteral("Folder/") + QLatin1String(name), "x");
    // A broken link still holds its name.
    tree.link(QStringLiteral("Folder/dangling"), tree.path(QStringLiteral("nowhere")));
    struct Case {
        const char* name;
        const char* expected;
    };
    // Only the last dot splits off an extension, so archive.tar.gz becomes "archive.tar 2.gz". A
    // dot at the very start or the very end begins no extension, so .env and "dot." get the number
    // after the whole name.
    const Case cases[] = {
        {"Fresh.txt", "Fresh.txt"},
        {"Report.pdf", "Report 3.pdf"},
        {"Notes", "Notes 2"},
        {"archive.tar.gz", "archive.tar 2.gz"},
        {".env", ".env 2"},
        {"dot.", "dot. 2"},
        {"dangling", "dangling 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FolderDrop::uniqueDestination(QLatin1String(c.name), tree.url(QStringLiteral("Folder"))),
            QUrl::fromLocalFile(folder + u'/' + QLatin1String(c.expected)));
    }
}

// Both sources are called Report.pdf and the names up to 2 are taken. The first gets 3, and the
// second gets 4 only if its name is chosen with the first one already in place.
TEST(FolderDrop, ItemsOfOneDropTakeNamesOneAfterAnother)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.makeFolder(QStringLiteral("Folder"));
    tree.makeFolder(QStringLiteral("One"));
    tree.makeFolder(QStringLiteral("Two"));
    tree.write(QStringLiteral("Folder/Report.pdf"), "old");
    tree.write(QStringLiteral("Folder/Report 2.pdf"), "old 2");
    const QUrl first = QUrl::fromLocalFile(tree.write(QStringLiteral("One/Report.pdf"), "one"));
    const QUrl second = QUrl::fromLocalFile(tree.write(QStringLiteral("Two/Report.pdf"), "two"));
    // The copy must run before the move, since it leaves the sources there for the second pass.
    for (const Operation operation : {Operation::copy, Operation::move}) {
        SCOPED_TRACE(operation == Operation::copy ? "copy" : "move");
        EXPECT_TRUE(FolderDrop::perform(operation, {first, second}, tree.url(QStringLiteral("Folder"))).empty());
        EXPECT_EQ(contents(tree.path(QStringLiteral("Folder/Report.pdf"))), "old");
        EXPECT_EQ(contents(tree.path(QStringLiteral("Folder/Report 2.pdf"))), "old 2");
        EXPECT_EQ(contents(tree.path(QStringLiteral("Folder/Report 3.pdf"))), "one");
        EXPECT_EQ(contents(tree.path(QStringLiteral("Folder/Report 4.pdf"))), "two");
        EXPECT_EQ(QFile::exists(first.toLocalFile()), operation == Operation::copy);
        EXPECT_EQ(QFile::exists(second.toLocalFile()), operation == Operation::copy);
        // Both results are removed so that the next pass starts counting at 3 again.
        QFile::remove(tree.path(QStringLiteral("Folder/Report 3.pdf")));
        QFile::remove(tree.path(QStringLiteral("Folder/Report 4.pdf")));
    }
}

// A free name can be taken between the moment it is chosen and the moment it is used. A drop then
// has to go on to another name, and the lower-level operations have to report EEXIST.
TEST(FolderDrop, AnEntryThatAppearsAfterItsNameWasChosenIsNeverReplaced)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.makeFolder(QStringLiteral("Folder"));
    tree.makeFolder(QStringLiteral("Source/Inner"));
    tree.write(QStringLiteral("Source/Inner/deep.txt"), "deep");
    const QUrl file = QUrl::fromLocalFile(tree.write(QStringLiteral("plan.txt"), "dropped"));
    const QUrl folder = QUrl::fromLocalFile(tree.path(QStringLiteral("Source")));

    // Someone else writes at the chosen name just before the rename runs.
    const DropFileOperations racing([&tree](const QByteArray& source, const QByteArray& destination) {
        // Steps in only for the first choice. The file appears after plan.txt was found free, the
        // real rename then refuses it, and the retry with "plan 2.txt" passes through here
        // undisturbed.
        if (QFile::decodeName(destination) == tree.path(QStringLiteral("Folder/plan.txt")))
            tree.write(QStringLiteral("Folder/plan.txt"), "theirs");
        return DropFileOperations::systemRenameNoReplace(source, destination);
    });
    EXPECT_TRUE(FolderDrop::perform(Operation::move, {file}, tree.url(QStringLiteral("Folder")), racing).empty());
    EXPECT_EQ(contents(tree.path(QStringLiteral("Folder/plan.txt"))), "theirs");
    EXPECT_EQ(contents(tree.path(QStringLiteral("Folder/plan 2.txt"))), "dropped");

    // Copies of each kind of entry refuse a destination that is already taken and leave both sides alone.
    tree.write(QStringLiteral("taken.txt"), "theirs");
    tree.makeFolder(QStringLiteral("TakenFolder"));
    tree.write(QStringLiteral("TakenFolder/theirs.txt"), "theirs");
    tree.link(QStringLiteral("takenLink"), QStringLiteral("theirs"));
    tree.link(QStringLiteral("sourceLink"), QStringLiteral("ours"));
    struct Case {
        const char* name;
        QString source;
        QString destination;
    };
    // Each source is paired with a destination that exists. The last two destinations are the same
    // dangling link, which must count as taken although nothing lies behind it.
    const Case cases[] = {
        {"file onto file", tree.path(QStringLiteral("Folder/plan 2.txt")), tree.path(QStringLiteral("taken.txt"))},
        {"file onto folder", tree.path(QStringLiteral("Folder/plan 2.txt")), tree.path(QStringLiteral("TakenFolder"))},
        {"folder onto folder", folder.toLocalFile(), tree.path(QStringLiteral("TakenFolder"))},
        {"folder onto file", folder.toLocalFile(), tree.path(QStringLiteral("taken.txt"))},
        {"link onto link", tree.path(QStringLiteral("sourceLink")), tree.path(QStringLiteral("takenLink"))},
        {"file onto a dangling link", tree.path(QStringLiteral("Folder/plan 2.txt")), tree.path(QStringLiteral("takenLink"))},
    };
    // Built without a rename function of the test's own, unlike racing above.
    const DropFileOperations operations;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The move can use the same pair as the copy before it because a refusal leaves the source
        // where it was.
        for (const bool isMove : {false, true}) {
            const auto result = isMove ? operations.moveItem(c.source, c.destination) : operations.copyItem(c.source, c.destination);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, EEXIST);
            // The error names the destination, the entry that stands in the way, and not the
            // source.
            EXPECT_EQ(result.error().path, c.destination);
        }
        // isLink is asked as well because sourceLink points at a name that does not exist, and
        // QFileInfo::exists follows links and would answer no.
        EXPECT_TRUE(isLink(c.source) || QFileInfo::exists(c.source));
    }
    EXPECT_EQ(contents(tree.path(QStringLiteral("taken.txt"))), "theirs");
    // The source folder must not have been merged into the existing one, not even in part.
    EXPECT_EQ(tree.entries(QStringLiteral("TakenFolder")), QStringList {QStringLiteral("theirs.txt")});
    EXPECT_EQ(linkTarget(tree.path(QStringLiteral("takenLink"))), "theirs");
    EXPECT_EQ(contents(tree.path(QStringLiteral("Source/Inner/deep.txt"))), "deep");
}

TEST(FolderDrop, AMoveAcrossFileSystemsCopiesTheWholeTreeBeforeTheSourceGoes)
{
    Tree here;
    ASSERT_TRUE(here.isValid());
    here.makeFolder(QStringLiteral("Folder"));
    // A rename that meets another file system on every call, as across two mounts.
    int renames = 0;
    // Returns the errno value without touching any file, so the move has to fall back on copying
    // and deleting even though both folders lie on one file system.
    const DropFileOperations acrossDevices([&renames](const QByteArray&, const QByteArray&) {
        ++renames;
        return EXDEV;
    });
    Tree there(QStringLiteral("/dev/shm"));
    const bool hasSecondFileSystem = there.isValid() && deviceOf(here.path(QString())) != deviceOf(there.path(QString()));
    struct Case {
        const char* name;
        const Tree* sourceTree;
        const DropFileOperations* operations;
    };
    const DropFileOperations system;
    // The simulated case runs on every machine; the one with a real second file system joins it
    // only where /dev/shm is on another device.
    std::vector<Case> cases = {{"simulated", &here, &acrossDevices}};
    if (hasSecondFileSystem)
        cases.push_back({"from /dev/shm", &there, &system});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree& source = *c.sourceTree;
        source.makeFolder(QStringLiteral("Album/Inner"));
        source.write(QStringLiteral("Album/photo.jpg"), QByteArray(300000, 'p'));
        source.write(QStringLiteral("Album/Inner/note.txt"), "note");
        // "up" leads back to Album and "self" to itself, so a copy that followed links would go
        // round in circles or fail. Both have to arrive as links with the same text.
        source.link(QStringLiteral("Album/Inner/up"), QStringLiteral(".."));
        source.link(QStringLiteral("Album/self"), QStringLiteral("self"));
        ::chmod(QFile::encodeName(source.path(QStringLiteral("Album/Inner"))).constData(), 0750);

        EXPECT_TRUE(FolderDrop::perform(Operation::move, {source.url(QStringLiteral("Album"))}, here.url(QStringLiteral("Folder")),
            *c.operations).empty());
        // Also shows that the deletion took the links and not what they lead to as its guide,
        // since the whole source folder is gone.
        EXPECT_FALSE(QFileInfo::exists(source.path(QStringLiteral("Album"))));
        EXPECT_EQ(contents(here.path(QStringLiteral("Folder/Album/photo.jpg"))), QByteArray(300000, 'p'));
        EXPECT_EQ(contents(here.path(QStringLiteral("Folder/Album/Inner/note.txt"))), "note");
        EXPECT_EQ(linkTarget(here.path(QStringLiteral("Folder/Album/Inner/up"))), "..");
        EXPECT_EQ(linkTarget(here.path(QStringLiteral("Folder/Album/self"))), "self");
        // Inner was set to 0750 above, so its copy must not give the group write access, as the
        // 0777 from makeFolder would.
        EXPECT_EQ(QFileInfo(here.path(QStringLiteral("Folder/Album/Inner"))).permissions() & QFile::WriteGroup, QFile::Permissions());
        // The next case drops another Album into the same folder; with this one still there it
        // would be named "Album 2" and the paths above would not match.
        QDir(here.path(QStringLiteral("Folder/Album"))).removeRecursively();
    }
    // Proves that the injected rename was really called, so the simulated case did go through the
    // EXDEV answer.
    EXPECT_GT(renames, 0);
}

// The failing source stands between two good ones in each drop. The one before it must stay done,
// the one after it must still be handled, and only the failing URL is returned.
TEST(FolderDrop, AFailedItemKeepsItsSourceLeavesNoPartOfItsCopyAndTheRestGoOn)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.makeFolder(QStringLiteral("Folder"));
    tree.makeFolder(QStringLiteral("Album/Inner"));
    tree.write(QStringLiteral("Album/Inner/a.txt"), "a");
    // Lies beside readable files, so copying Album can fail when parts of it have already been
    // written, and those parts must be gone afterwards.
    tree.write(QStringLiteral("Album/Inner/b.txt"), "b", false);
    tree.write(QStringLiteral("Album/z.txt"), "z");
    tree.write(QStringLiteral("secret.txt"), "s", false);
    tree.makeFolder(QStringLiteral("Locked"));
    ::chmod(QFile::encodeName(tree.path(QStringLiteral("Locked"))).constData(), 0);
    tree.makeFolder(QStringLiteral("Fine"));
    const QUrl fine = QUrl::fromLocalFile(tree.write(QStringLiteral("Fine/fine.txt"), "fine"));
    const QUrl alsoFine = QUrl::fromLocalFile(tree.write(QStringLiteral("Fine/also.txt"), "also"));
    // Two links that point at each other: anything that follows them never ends.
    tree.link(QStringLiteral("Ping"), tree.path(QStringLiteral("Pong")));
    tree.link(QStringLiteral("Pong"), tree.path(QStringLiteral("Ping")));
    const DropFileOperations acrossDevices([](const QByteArray&, const QByteArray&) { return EXDEV; });

    // Created after the tree is built and, being declared later, destroyed before it, so both
    // setup and removal run with the original rights.
    const WithoutPrivileges unprivileged;
    if (!unprivileged.holds())
        GTEST_SKIP() << "cannot drop privileges, so no file is unreadable";
    LogCaptureSink log;
    const ScopedLogSink scoped(log);
    struct Case {
        const char* name;
        Operation operation;
        QUrl source;
        const DropFileOperations* operations;
    };
    const DropFileOperations system;
    // The unreadable items are tried both as a copy and as a move that has to copy because of
    // EXDEV. Ping/x.txt fails earlier, as its parent cannot be resolved at all.
    const Case cases[] = {
        {"copy of a folder with an unreadable file", Operation::copy, tree.url(QStringLiteral("Album")), &system},
        {"move across file systems of that folder", Operation::move, tree.url(QStringLiteral("Album")), &acrossDevices},
        {"copy of an unreadable file", Operation::copy, tree.url(QStringLiteral("secret.txt")), &system},
        {"move across file systems of an unreadable file", Operation::move, tree.url(QStringLiteral("secret.txt")), &acrossDevices},
        {"copy of an unreadable folder", Operation::copy, tree.url(QStringLiteral("Locked")), &system},
        {"copy of a source that is gone", Operation::copy, tree.url(QStringLiteral("gone.txt")), &system},
        {"move of a source that is gone", Operation::move, tree.url(QStringLiteral("gone.txt")), &system},
        {"copy through a loop of links", Operation::copy, tree.url(QStringLiteral("Ping/x.txt")), &system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the single message expected below belongs to this drop.
        log.clear();
        const auto failed = FolderDrop::perform(c.operation, {fine, c.source, alsoFine}, tree.url(QStringLiteral("Folder")), *c.operations);
        EXPECT_EQ(failed, std::vector<QUrl> {c.source});
        // The listing includes hidden names and broken links, so half a copy left under any name
        // would show up here.
        EXPECT_EQ(tree.entries(QStringLiteral("Folder")), (QStringList {QStringLiteral("also.txt"), QStringLiteral("fine.txt")}));
        // Messages are found by their format with the placeholder unfilled, so this text must stay
        // identical to the one that is logged.
        const auto messages = log.withFormat(QStringLiteral("Бросок в папку не удался: %{public}s"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().type, LogType::error);
        EXPECT_EQ(messages.front().category, AppLog::providers().category);
        // Put the good items back where the next case expects them.
        for (const char* name : {"also.txt", "fine.txt"}) {
            const QString dropped = tree.path(QStringLiteral("Folder/") + QLatin1String(name));
            const QString original = tree.path(QStringLiteral("Fine/") + QLatin1String(name));
            // After a copy the original is still in Fine and the dropped file is simply deleted;
            // after a move the original is gone and the dropped file is renamed back.
            if (QFile::exists(original))
                QFile::remove(dropped);
            else
                QFile::rename(dropped, original);
        }
    }
    // Album went through a failed copy and a failed move, so both of its folders must still list
    // all their entries; nothing may be deleted before the copy is complete.
    EXPECT_EQ(tree.entries(QStringLiteral("Album")), (QStringList {QStringLiteral("Inner"), QStringLiteral("z.txt")}));
    EXPECT_EQ(tree.entries(QStringLiteral("Album/Inner")), (QStringList {QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("secret.txt"))));
    EXPECT_EQ(contents(tree.path(QStringLiteral("Fine/fine.txt"))), "fine");
}

// Mode 0555 on the parent lets kept.txt be read but not removed. Copying first and then failing to
// delete would leave the file in both places, so the expected outcome is a failed source and an
// empty target.
TEST(FolderDrop, AMoveAcrossFileSystemsThatCouldNotDeleteItsSourceCopiesNothing)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.makeFolder(QStringLiteral("Folder"));
    tree.makeFolder(QStringLiteral("ReadOnly"));
    const QString source = tree.write(QStringLiteral("ReadOnly/kept.txt"), "kept");
    ::chmod(QFile::encodeName(tree.path(QStringLiteral("ReadOnly"))).constData(), 0555);
    const DropFileOperations acrossDevices([](const QByteArray&, const QByteArray&) { return EXDEV; });

    const WithoutPrivileges unprivileged;
    if (!unprivileged.holds())
        GTEST_SKIP() << "cannot drop privileges, so every folder is writable";
    const auto failed = FolderDrop::perform(Operation::move, {QUrl::fromLocalFile(source)}, tree.url(QStringLiteral("Folder")), acrossDevices);
    EXPECT_EQ(failed, std::vector<QUrl> {QUrl::fromLocalFile(source)});
    EXPECT_EQ(contents(source), "kept");
    EXPECT_EQ(tree.entries(QStringLiteral("Folder")), QStringList());
}

// Follows one drag from planning to performing, with the results read after runUntilIdle() has let
// the queued work finish.
TEST(FolderDrop, PlanningAndPerformingRunOffTheMainQueueAndAFailingDropBeepsOnce)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.makeFolder(QStringLiteral("Folder"));
    const QUrl first = QUrl::fromLocalFile(tree.write(QStringLiteral("first.txt"), "1"));
    const QUrl second = QUrl::fromLocalFile(tree.write(QStringLiteral("second.txt"), "2"));
    const QUrl goneOne = tree.url(QStringLiteral("gone.txt"));
    const QUrl goneTwo = tree.url(QStringLiteral("also gone.txt"));
    ManualExecutor executor;
    bool ranOnMain = false;
    // Notes for each rename whether it ran on the main queue. The flag stays set once that
    // happens, so one check at the end covers both cases.
    const DropFileOperations watched([&](const QByteArray& source, const QByteArray& destination) {
        ranOnMain = ranOnMain || executor.main().isCurrent();
        return DropFileOperations::systemRenameNoReplace(source, destination);
    });

    // Two of the four sources do not exist, yet the drop is still planned. They make sameVolume
    // false, which would choose a copy, so the command key is what turns this drag into a move.
    const FolderDrop::DraggingInfo drag {7, copy | move, {first, goneOne, second, goneTwo}, ModifierFlag::command};
    auto planned = test::store(FolderDrop::planInBackground(executor, tree.url(QStringLiteral("Folder")).toString(), drag));
    // The same folder given as a plain path and not as a file URL. The answer is a DragPlan
    // without a plan that still carries the sequence number 7, so a refusal can also be matched to
    // its drag.
    auto refused = test::store(FolderDrop::planInBackground(executor, tree.path(QStringLiteral("Folder")), drag));
    executor.runUntilIdle();
    // Two layers are checked in turn: a stored value means that the background work has finished,
    // and the plan inside it means that the drop is accepted.
    ASSERT_TRUE(planned->has_value() && refused->has_value());
    EXPECT_EQ(**refused, (FolderDrop::DragPlan {7, std::nullopt}));
    ASSERT_EQ((*planned)->sequenceNumber, 7);
    ASSERT_TRUE((*planned)->plan);
    const FolderDrop::Plan plan = *(*planned)->plan;
    const auto operation = FolderDrop::operation(plan, drag.modifierFlags, drag.sourceOperationMask);
    ASSERT_EQ(operation, Operation::move);

    struct Case {
        const char* name;
        std::vector<QUrl> sources;
        std::vector<QUrl> failed;
        int beeps;
    };
    // The order matters: the first case moves first.txt into Folder, and the second takes it from
    // there. Two failures in one drop must still give a single beep.
    const Case cases[] = {
        {"two items fail", plan.sources, {goneOne, goneTwo}, 1},
        {"nothing fails", {tree.url(QStringLiteral("Folder/first.txt"))}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int beeps = 0;
        // The failing case drops into the planned folder; the other one targets the root of the
        // tree, which brings first.txt back to where it started.
        const QUrl folder = c.beeps ? plan.folder : tree.url(QString());
        auto result = test::store(FolderDrop::performInBackground(executor, *operation, c.sources, folder, [&] {
            // The beep has to arrive on the main queue, although the renames must stay off it.
            EXPECT_TRUE(executor.main().isCurrent());
            ++beeps;
        }, watched));
        executor.runUntilIdle();
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, c.failed);
        EXPECT_EQ(beeps, c.beeps);
    }
    EXPECT_FALSE(ranOnMain);
    // first.txt is back at the root after the second case, while second.txt stays in Folder where
    // the first case put it.
    EXPECT_EQ(contents(tree.path(QStringLiteral("first.txt"))), "1");
    EXPECT_EQ(contents(tree.path(QStringLiteral("Folder/second.txt"))), "2");
}

} // namespace
} // namespace lumenfly
