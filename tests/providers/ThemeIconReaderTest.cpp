/*
 * Checks how icon names turn into pictures, using small icon themes written to a temporary folder.
 * The pictures differ in colour, so the colour of a result tells which file was picked. The first
 * test calls the static findFile and decode over a table of names. The other two load through a
 * ThemeIconReader on an executor's queue, with a ReadLog in place of plain file reading, and see
 * from its entries what was read and on which thread.
 */
#include "providers/files/ThemeIconReader.h"

#include "runtime/QtExecutor.h"
#include "runtime/RegularFile.h"
#include "runtime/TaskGroup.h"
#include "support/EventLoop.h"
#include "support/IconThemes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace lumenfly;
using namespace lumenfly::test;
using namespace std::chrono_literals;

namespace {

// One folder of pictures of one size, added to an existing theme's index.
void addSizedFolder(const QString& themeFolder, const QString& folder, int size, const QString& name, const QColor& color)
{
    const QDir root(themeFolder);
    // A failed ASSERT returns from this helper alone: the test is marked failed, but the
    // constructor that called it runs on with a half-made theme.
    ASSERT_TRUE(root.mkpath(folder));
    QImage picture(size, size, QImage::Format_ARGB32);
    picture.fill(color);
    ASSERT_TRUE(picture.save(root.filePath(folder + u'/' + name + QStringLiteral(".png"))));
    QFile index(root.filePath(QStringLiteral("index.theme")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(index.readAll());
    index.close();
    // The new folder goes in front of those already listed: "Directories=X" becomes
    // "Directories=48x48/apps,X". A section that is not in this list would not count as part of
    // the theme.
    text.replace(QStringLiteral("Directories="), QStringLiteral("Directories=%1,").arg(folder));
    text += QStringLiteral("\n[%1]\nSize=%2\nType=Fixed\n").arg(folder).arg(size);
    // The edited text replaces the whole index, hence the truncation. The file is closed, and so
    // flushed, when index goes out of scope.
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(text.toUtf8());
}

// A folder of drawings for any size from 16 to 512, holding one green square.
void addScalableFolder(const QString& themeFolder, const QString& folder, const QString& name)
{
    const QDir root(themeFolder);
    ASSERT_TRUE(root.mkpath(folder));
    QFile drawing(root.filePath(folder + u'/' + name + QStringLiteral(".svg")));
    ASSERT_TRUE(drawing.open(QIODevice::WriteOnly));
    // The drawing's own size is 16, so a result 64 wide can't be its natural size and must have
    // been drawn for the size asked.
    drawing.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#008000"/></svg>)");
    drawing.close();
    QFile index(root.filePath(QStringLiteral("index.theme")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(index.readAll());
    index.close();
    text.replace(QStringLiteral("Directories="), QStringLiteral("Directories=%1,").arg(folder));
    // With MinSize and MaxSize around it, a request for 64 lies inside the range and this folder
    // matches exactly, though its Size is 16.
    text += QStringLiteral("\n[%1]\nSize=16\nMinSize=16\nMaxSize=512\nType=Scalable\n").arg(folder);
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(text.toUtf8());
}

// Themes in a temporary folder: Fancy, which inherits Plain, hicolor, and unthemed pictures.
struct Themes {
    Themes()
    {
        writeIconTheme(icons, QStringLiteral("Fancy"), QStringLiteral("Plain"),
            {{QStringLiteral("apps"), QStringLiteral("editor"), Qt::red}, {QStringLiteral("apps"), QStringLiteral("terminal-app"), Qt::darkRed}});
        // These helpers read and rewrite Fancy's index.theme, so they must run after
        // writeIconTheme has made it. The two calculators differ in colour to show which size was
        // taken.
        addSizedFolder(QDir(icons).filePath(QStringLiteral("Fancy")), QStringLiteral("16x16/apps"), 16, QStringLiteral("calculator"),
            Qt::darkCyan);
        addSizedFolder(QDir(icons).filePath(QStringLiteral("Fancy")), QStringLiteral("48x48/apps"), 48, QStringLiteral("calculator"), Qt::cyan);
        addScalableFolder(QDir(icons).filePath(QStringLiteral("Fancy")), QStringLiteral("scalable/apps"), QStringLiteral("vector-app"));
        writeIconTheme(icons, QStringLiteral("Plain"), {}, {{QStringLiteral("apps"), QStringLiteral("terminal"), Qt::green}});
        // The yellow editor is a decoy: Fancy has a red one, and yellow in a result would mean
        // that hicolor was asked too early.
        writeIconTheme(icons, QStringLiteral("hicolor"), {},
            {{QStringLiteral("apps"), QStringLiteral("some-app"), Qt::blue}, {QStringLiteral("apps"), QStringLiteral("editor"), Qt::yellow}});
        QDir().mkpath(pixmaps);
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::magenta);
        picture.save(QDir(pixmaps).filePath(QStringLiteral("legacy.png")));
        // 256 by 128 is larger than an icon and not square: its width has to shrink to 64, while
        // the 32 pixel legacy picture keeps its size.
        QImage large(256, 128, QImage::Format_ARGB32);
        large.fill(Qt::gray);
        large.save(folder.filePath(QStringLiteral("own-icon.png")));
    }

    // The setup holds paths and not the folder itself, so the Themes object must live as long as
    // whatever reads through it.
    ThemeIconReader::Setup setup() const { return {{icons}, QStringLiteral("Fancy"), QStringLiteral("hicolor"), {pixmaps}}; }

    // Must stay the first member: icons and pixmaps are initialized from it, and members are
    // initialized in the order they are declared.
    QTemporaryDir folder;
    QString icons = folder.filePath(QStringLiteral("icons"));
    QString pixmaps = folder.filePath(QStringLiteral("pixmaps"));
};

// Each read with the thread it came from.
struct ReadLog {
    struct Read {
        QString path;
        bool isOnMainThread = false;
    };

    // The returned function keeps a pointer to this log, so the log must outlive the reader it is
    // given to. The tests declare it before the reader for that reason.
    ThemeIconReader::ReadFile reader()
    {
        return [this](const QString& path) -> std::optional<QByteArray> {
            {
                // Reads come from a worker thread while the test asks for the list on the main
                // one. The inner block releases the lock before the file is read, so taken() does
                // not wait for the disk.
                const std::lock_guard lock(mutex);
                // Noted before the attempt, so a path that turns out to be missing counts as a
                // read too.
                reads.push_back({path, QThread::currentThread() == QCoreApplication::instance()->thread()});
            }
            auto bytes = RegularFile::read(path, 1 << 20);
            return bytes ? std::optional(*bytes) : std::nullopt;
        };
    }

    std::vector<Read> taken()
    {
        // Returns a copy made under the lock, which the caller can walk through while further
        // reads are added.
        const std::lock_guard lock(mutex);
        return reads;
    }

    std::mutex mutex;
    std::vector<Read> reads;
};

} // namespace

TEST(ThemeIconReader, FindsIconsAsTheThemeRulesSay)
{
    const Themes themes;
    const auto setup = themes.setup();
    const QString own = themes.folder.filePath(QStringLiteral("own-icon.png"));
    // A case without a picture expects the colour "none" and the width 0.
    struct Case {
        const char* why;
        QString name;
        const char* color;
        int width;
    };
    // The colours are those Themes paints with. For calculator, #00ffff is the 48 pixel picture,
    // where the 16 pixel one would give #008080. For terminal-app, #800000 is Fancy's own, where
    // shortening the name to terminal too early would give Plain's #00ff00. terminal-x-special is
    // in no theme, so there the shortening is what finds Plain's picture.
    const Case cases[] = {
        {"the theme's own, before hicolor's", QStringLiteral("editor"), "#ff0000", 64},
        {"from the theme it inherits", QStringLiteral("terminal"), "#00ff00", 64},
        {"from hicolor, which every theme falls back on", QStringLiteral("some-app"), "#0000ff", 64},
        {"the size closest to the one asked", QStringLiteral("calculator"), "#00ffff", 48},
        {"a drawing, at the size asked", QStringLiteral("vector-app"), "#008000", 64},
        {"a picture outside any theme", QStringLiteral("legacy"), "#ff00ff", 32},
        {"a name given with its file's extension", QStringLiteral("terminal.png"), "#00ff00", 64},
        {"the whole name before a shorter one", QStringLiteral("terminal-app"), "#800000", 64},
        {"a more generic name when the whole one is missing", QStringLiteral("terminal-x-special"), "#00ff00", 64},
        {"a picture by its path, fitted in the icon's size", own, "#a0a0a4", 64},
        {"nothing for a name no theme has", QStringLiteral("no-such-app"), "none", 0},
        {"nothing for a path that is not there", themes.folder.filePath(QStringLiteral("gone.png")), "none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto file = ThemeIconReader::findFile(setup, c.name, ThemeIconReader::iconSize, {});
        const auto image = file ? ThemeIconReader::decode(*file, ThemeIconReader::iconSize, {}) : std::nullopt;
        EXPECT_EQ(shown(image), QString::fromLatin1(c.color));
        EXPECT_EQ(image ? image->width() : 0, c.width);
    }
}

TEST(ThemeIconReader, ReadsOnItsOwnQueueOnlyAndTheMainThreadKeepsWhatCameBack)
{
    const Themes themes;
    QtExecutor executor;
    ReadLog log;
    ThemeIconReader reader(executor, themes.setup(), log.reader());
    // The outer optional tells whether the name was looked up at all, the inner one whether there
    // was an icon. Here nothing is known yet, while after a miss the outer one is set and holds an
    // empty inner one.
    EXPECT_EQ(reader.cached(QStringLiteral("editor")), std::nullopt);

    TaskGroup tasks;
    // Nested the same way: the outer level is set when the load has ended, even if it found
    // nothing, and the wait below relies on that.
    std::optional<std::optional<QImage>> loaded;
    const auto load = [&](QString name) {
        loaded.reset();
        // The name is captured by copy, as the task could outlast this call if the wait fails and
        // returns early.
        tasks.start([&, name](CancellationToken token) -> QCoro::Task<> {
            auto pending = reader.load(name, token);
            loaded = co_await std::move(pending);
        });
        ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }, 10s));
    };
    load(QStringLiteral("editor"));
    EXPECT_EQ(shown(*loaded), u"#ff0000");
    const auto reads = log.taken();
    // Without this, an empty log would let the loop below pass with nothing checked.
    ASSERT_FALSE(reads.empty());
    for (const auto& read : reads) {
        SCOPED_TRACE(read.path.toStdString());
        EXPECT_FALSE(read.isOnMainThread);
    }
    EXPECT_TRUE(std::ranges::any_of(reads, [](const auto& read) { return read.path.endsWith(u"/Fancy/64x64/apps/editor.png"); }));
    ASSERT_TRUE(reader.cached(QStringLiteral("editor")).has_value());
    EXPECT_EQ(shown(*reader.cached(QStringLiteral("editor"))), u"#ff0000");

    // A miss is kept too; what is known is read no more.
    load(QStringLiteral("no-such-app"));
    EXPECT_EQ(*loaded, std::nullopt);
    EXPECT_EQ(reader.cached(QStringLiteral("no-such-app")), std::make_optional(std::optional<QImage>()));
    // Counted after both loads, so that equality afterwards shows the second load of editor was
    // answered from what was kept.
    const auto before = log.taken().size();
    load(QStringLiteral("editor"));
    EXPECT_EQ(log.taken().size(), before);
}

TEST(ThemeIconReader, WorkForAnOwnerThatIsGoneIsNotDone)
{
    const Themes themes;
    QtExecutor executor;
    ReadLog log;
    ThemeIconReader reader(executor, themes.setup(), log.reader());
    // The reader's queue is held busy until the owner has gone.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // The serial queue runs one function at a time, so work posted later waits behind this one.
    // That holds the reader back only if it uses the queue of this same name. A shared_future can
    // be copied into the function, which a plain future can't.
    executor.serialQueue(QStringLiteral("themeIcons")).post([opened] { opened.wait(); });

    bool hasEnded = false;
    {
        // The group ends with this block, while the queue is still blocked, so the load is
        // cancelled before its turn comes.
        TaskGroup owner;
        owner.start([&](CancellationToken token) -> QCoro::Task<> {
            auto pending = reader.load(QStringLiteral("editor"), token);
            co_await std::move(pending);
            // Reached even though the load was cancelled: the await must still return, or the wait
            // below runs out.
            hasEnded = true;
        });
    }
    gate.set_value();
    std::atomic<bool> isDrained = false;
    // Queued behind the reader's work. Once it has run, that work has had its turn, and an empty
    // log means it was skipped and not merely late.
    executor.serialQueue(QStringLiteral("themeIcons")).post([&] { isDrained = true; });
    ASSERT_TRUE(spinUntil([&] { return isDrained.load() && hasEnded; }, 10s));
    EXPECT_TRUE(log.taken().empty());
    // A cancelled load must not be kept as a miss either, or later callers would be told there is
    // no such icon.
    EXPECT_EQ(reader.cached(QStringLiteral("editor")), std::nullopt);
}
