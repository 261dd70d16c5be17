/*
 * Exercises the JSON-backed user defaults against real files in a temporary folder. The fixture
 * hands the suites a Paths whose configuration folder lies in that temporary folder. Tests either
 * write through the suites and read the result back from a copied file, or write the file
 * themselves and read it through the suites. The last test keeps one suites object alive while the
 * file changes beneath it, which checks when a remembered value is dropped.
 */
#include "support/Printers.h"

#include "platform/linux/QSettingsUserDefaults.h"
#include "runtime/BuildSettings.h"
#include "runtime/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include <unistd.h>

using namespace lumenfly;

namespace {

// The lookup answers XDG_CONFIG_HOME alone and reports every other variable as unset, so nothing
// from the tester's own environment reaches the paths. The folder is captured by value because the
// lookup may be called after this function has returned.
Paths pathsWithConfigFolder(const QString& folder)
{
    return Paths([folder](const char* name) -> std::optional<QString> {
        if (qstrcmp(name, "XDG_CONFIG_HOME") == 0)
            return folder;
        return std::nullopt;
    });
}

QString defaultsFileIn(const QString& folder)
{
    // The macro has to be a string literal, as it is joined to ".json" at compile time.
    return QDir(folder).filePath(QStringLiteral(LUMENFLY_BUNDLE_ID ".json"));
}

// Defaults in a configuration folder of their own: XDG_CONFIG_HOME points into a fresh
// temporary folder, at a sub-folder that does not exist yet.
class QSettingsUserDefaultsTest : public testing::Test {
protected:
    QSettingsUserDefaultsTest()
        : configFolder(home.filePath(QStringLiteral("config"))), paths(pathsWithConfigFolder(configFolder))
    {
    }

    QString defaultsFile() const { return defaultsFileIn(configFolder); }

    // QSettings keeps what it last read or wrote of a file in memory; a copy under another name
    // is read from the disk, as the next start of the application would read it.
    std::unique_ptr<QSettingsUserDefaultsSuites> loadCopy()
    {
        // The counter gives each copy a folder of its own, because QFile::copy refuses to
        // overwrite an existing file. A null result means the folder or the copy failed, for
        // instance when no defaults file has been written yet, so callers assert on it first.
        const QString otherFolder = home.filePath(QStringLiteral("copy-%1").arg(++copies));
        if (!QDir().mkpath(otherFolder) || !QFile::copy(defaultsFile(), defaultsFileIn(otherFolder)))
            return nullptr;
        return std::make_unique<QSettingsUserDefaultsSuites>(pathsWithConfigFolder(otherFolder));
    }

    // Must stay declared before configFolder and paths: members are initialised in declaration
    // order, and each of those is built from the one before. Its destructor deletes the folder
    // with all copies in it.
    QTemporaryDir home;
    QString configFolder;
    Paths paths;
    int copies = 0;
};

WallTime timeFromNanoseconds(std::int64_t nanoseconds)
{
    // The explicit cast also compiles where the clock's unit is coarser than a nanosecond; the
    // digits below that unit are then cut off.
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(nanoseconds)));
}

} // namespace

TEST_F(QSettingsUserDefaultsTest, EveryValueKeepsItsTypeAcrossASaveAndALoad)
{
    struct Case {
        const char* key;
        PValue value;
    };
    // Each entry is a value that a JSON file could easily blur. 2.0 must not return as the integer
    // 2, and text that looks like a date must stay text. The bytes start with a zero, so their
    // length is given: 9 counts the eight written bytes and the literal's closing zero. The early
    // date, -1'500'000'001 ns, is second -2 plus 499'999'999 ns, which catches wrong rounding
    // below zero. Dictionaries with "$" keys must come back as plain dictionaries. QSettings
    // treats a slash in a key as a group separator.
    const Case cases[] = {
        {"null", PValue()},
        {"true", true},
        {"false", false},
        {"zero", 0},
        {"largest integer", std::numeric_limits<long long>::max()},
        {"smallest integer", std::numeric_limits<long long>::min()},
        {"whole real", 2.0},
        {"real", 0.1},
        {"negative infinity", -std::numeric_limits<double>::infinity()},
        {"empty string", ""},
        {"string like a date", "2024-01-01T00:00:00.000000000Z"},
        {"string like an integer", "42"},
        {"unicode", QStringLiteral(u"Grüße, 世界 🌍")},
        {"bytes", QByteArray("\x00\xff\xfe text", 9)},
        {"empty bytes", QByteArray()},
        {"date with nanoseconds", timeFromNanoseconds(1'700'000'000'123'456'789)},
        {"date before 1970", timeFromNanoseconds(-1'500'000'001)},
        {"empty array", PValue::Array {}},
        {"mixed array", PValue::Array {1, 1.5, "x", true, PValue(), QByteArray("b"), PValue::Array {2}}},
        {"empty dictionary", PValue::Dictionary {}},
        {"nested dictionary", PValue::Dictionary {{"a", PValue::Dictionary {{"b", 1}}}, {"list", PValue::Array {"c"}}}},
        {"dictionary shaped like bytes", PValue::Dictionary {{"$bytes", "AAAA"}}},
        {"dictionary shaped like a wrapper", PValue::Dictionary {{"$dictionary", PValue::Dictionary {{"$date", 1}}}}},
        {"group/key", "a key with a slash"},
    };
    QSettingsUserDefaultsSuites suites(paths);
    for (const auto& c : cases)
        suites.standard().set(QString::fromUtf8(c.key), c.value);

    // The writing suites are still alive here, so the values must already be in the file without
    // help from a destructor.
    const auto reloaded = loadCopy();
    ASSERT_TRUE(reloaded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto value = reloaded->standard().object(QString::fromUtf8(c.key));
        // Holds for the "null" entry too: a stored null is a present value, unlike a missing key.
        ASSERT_TRUE(value.has_value());
        // Compared apart from the value, so that a changed type fails whatever PValue's equality
        // makes of it.
        EXPECT_EQ(value->type(), c.value.type());
        EXPECT_TRUE(*value == c.value);
    }
}

TEST_F(QSettingsUserDefaultsTest, ChangesReachTheFileAtOnceAndRemovedKeysStayRemoved)
{
    QSettingsUserDefaultsSuites writer(paths);
    writer.standard().set(QStringLiteral("kept"), 1);
    writer.standard().set(QStringLiteral("dropped"), 2);
    writer.standard().remove(QStringLiteral("dropped"));

    // Read from the disk while the writer is still alive.
    const auto reader = loadCopy();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->standard().integer(QStringLiteral("kept")), 1);
    EXPECT_FALSE(reader->standard().object(QStringLiteral("dropped")).has_value());
    EXPECT_EQ(reader->suite(QStringLiteral("com.apple.dock")), nullptr);
}

TEST_F(QSettingsUserDefaultsTest, ReadsAFileWrittenByHand)
{
    // The fixture leaves this folder unmade, and opening a QFile for writing does not create it.
    ASSERT_TRUE(QDir().mkpath(configFolder));
    QFile file(defaultsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The "huge" number is 2^64 - 1, above the largest signed 64-bit integer, 9223372036854775807.
    file.write(R"({"flag": true, "count": 3, "ratio": 0.5, "name": "Mail", "apps": ["a", "b"], "huge": 18446744073709551615})");
    file.close();

    QSettingsUserDefaultsSuites suites(paths);
    UserDefaults& defaults = suites.standard();
    EXPECT_EQ(defaults.boolean(QStringLiteral("flag")), true);
    EXPECT_EQ(defaults.integer(QStringLiteral("count")), 3);
    EXPECT_EQ(defaults.object(QStringLiteral("ratio")), PValue(0.5));
    EXPECT_EQ(defaults.string(QStringLiteral("name")), QStringLiteral("Mail"));
    EXPECT_EQ(defaults.stringArray(QStringLiteral("apps")), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.object(QStringLiteral("huge")), PValue(18446744073709551615.0)) << "beyond the integers, a real";
}

// A value once read is answered from memory; every way the file changes through its folder is
// seen at the next read. The file's second name in another folder changes it behind the folder's
// back, which shows whether the answer came from memory. Each content has a length of its own:
// QSettings takes a file of the same size and the same millisecond for the one it read.
TEST_F(QSettingsUserDefaultsTest, AnswersFromMemoryUntilTheFileChangesThroughItsFolder)
{
    // The file is closed when the lambda returns, so the content is on disk before the next read.
    // A failed assertion leaves only the lambda, not the test.
    const auto write = [](const QString& file, const QByteArray& json) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(json);
    };
    // The JSON around the value takes 12 bytes, so "first" makes a file of 17 and "replaced" one
    // of 20. A new case needs a value of a length not used yet.
    const auto name = [](const QString& value) { return QStringLiteral(R"({"name": "%1"})").arg(value).toUtf8(); };
    ASSERT_TRUE(QDir().mkpath(configFolder));
    write(defaultsFile(), name(QStringLiteral("first")));
    const QString secondName = home.filePath(QStringLiteral("second-name.json"));
    // A hard link: both names lead to the same file, so truncating and writing through one changes
    // what the other reads. It needs both folders on one file system.
    ASSERT_EQ(::link(QFile::encodeName(defaultsFile()).constData(), QFile::encodeName(secondName).constData()), 0);

    QSettingsUserDefaultsSuites suites(paths);
    UserDefaults& defaults = suites.standard();
    EXPECT_EQ(defaults.string(QStringLiteral("name")), QStringLiteral("first"));
    write(secondName, name(QStringLiteral("behind the folder's back")));
    EXPECT_EQ(defaults.string(QStringLiteral("name")), QStringLiteral("first")) << "read again";

    struct ChangeCase {
        const char* name;
        std::function<void()> change;
        std::optional<QString> seen;
    };
    // The order matters, since each change starts from the file the one before it left: "made
    // anew" needs the removal, and the last case checks that changes are still noticed in the
    // recreated folder.
    const ChangeCase cases[] = {
        {"replaced, as an editor or another copy saves it",
            [&] {
                // Written beside the target and then renamed over it, so the name leads to a
                // different file and the link made above no longer shares its content.
                write(defaultsFile() + QStringLiteral(".new"), name(QStringLiteral("replaced")));
                ASSERT_EQ(::rename(QFile::encodeName(defaultsFile() + QStringLiteral(".new")).constData(), QFile::encodeName(defaultsFile()).constData()), 0);
            },
            QStringLiteral("replaced")},
        {"written in place", [&] { write(defaultsFile(), name(QStringLiteral("written in place"))); }, QStringLiteral("written in place")},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(defaultsFile())); }, std::nullopt},
        {"made anew", [&] { write(defaultsFile(), name(QStringLiteral("anew"))); }, QStringLiteral("anew")},
        {"its folder removed and made again",
            [&] {
                ASSERT_TRUE(QDir(configFolder).removeRecursively());
                ASSERT_TRUE(QDir().mkpath(configFolder));
                write(defaultsFile(), name(QStringLiteral("new folder")));
            },
            QStringLiteral("new folder")},
        {"then written in place", [&] { write(defaultsFile(), name(QStringLiteral("in the new folder"))); }, QStringLiteral("in the new folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // The test runs no event loop between the change and this read, so the read has to notice
        // the change without events being delivered by the test.
        EXPECT_EQ(defaults.string(QStringLiteral("name")), c.seen);
    }
    // The object's own write must replace the remembered "in the new folder" as well.
    defaults.set(QStringLiteral("name"), PValue(QStringLiteral("own")));
    EXPECT_EQ(defaults.string(QStringLiteral("name")), QStringLiteral("own"));
}
