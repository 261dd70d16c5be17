/*
 * Checks that starting at login is switched on and off through a desktop entry in the autostart
 * folder, with the status read from that file. Each case gets its own temporary home, so
 * registration begins from a known state and leaves nothing for the next. The written entry is
 * read back through DesktopEntry and DesktopExec, which shows that the escaped program path
 * survives the round trip. Further cases edit the entry by hand or block its place on disk before
 * registering.
 */
#include "platform/linux/AutostartLoginItem.h"

#include "platform/DesktopEntry.h"
#include "platform/DesktopExec.h"
#include "runtime/BuildSettings.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace lumenfly {
namespace {

const QString program = QStringLiteral("/usr/bin/lumenfly");

QString autostartFolder(const test::TemporaryHome& home)
{
    return QDir(home.paths.configFolder()).filePath(QStringLiteral("autostart"));
}

// Creates missing parent folders first, as opening a file does not. The data is flushed when the
// file closes on return, before a caller reads the status. A failed assertion leaves this function
// but does not stop the calling test.
void write(const QString& path, const QByteArray& contents)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

TEST(AutostartLoginItem, RegisteringWritesAnEntryThatStartsTheProgramAndUnregisteringRemovesIt)
{
    // Paths as a desktop reads them back from the Exec line, quoting and all; a plain path bare, as
    // launchers that split the line on spaces (xdg-open without a desktop) need it.
    struct Case {
        const char* path;
        const char* execLine;
    };
    // A percent sign is doubled, so "50%" becomes "50%%", because a single one would start a field
    // code. A space or an apostrophe puts the path in quotes. Inside them a quote, backtick,
    // dollar or backslash is escaped twice, once for the quoting and once for the entry's string
    // format: a quote gains two backslashes, and one backslash becomes four.
    const Case cases[] = {
        {"/usr/bin/lumenfly", "Exec=/usr/bin/lumenfly %u"},
        {"/home/ann/.local/bin/lumenfly", "Exec=/home/ann/.local/bin/lumenfly %u"},
        {"/opt/50%/lumenfly", "Exec=/opt/50%%/lumenfly %u"},
        {"/home/ann/My Programs/lumenfly", R"(Exec="/home/ann/My Programs/lumenfly" %u)"},
        {"/opt/it's/lumenfly", R"(Exec="/opt/it's/lumenfly" %u)"},
        {R"(/opt/a "b" `c` $d \e 100%/lumenfly)", R"(Exec="/opt/a \\"b\\" \\`c\\` \\$d \\\\e 100%%/lumenfly" %u)"},
    };
    for (const auto& [path, execLine] : cases) {
        SCOPED_TRACE(path);
        // Compares a whole line of the raw text. Reading the command back, as done further down,
        // would not reveal needless quotes around a plain path.
        EXPECT_TRUE(AutostartLoginItem::desktopEntry(QString::fromUtf8(path)).split('\n').contains(QByteArray(execLine)))
            << AutostartLoginItem::desktopEntry(QString::fromUtf8(path)).toStdString();
        test::TemporaryHome home;
        AutostartLoginItem item(home.paths, QString::fromUtf8(path));
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

        ASSERT_TRUE(item.registerItem().has_value());
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
        EXPECT_EQ(item.entryPath(), QDir(autostartFolder(home)).filePath(QStringLiteral(LUMENFLY_BUNDLE_ID ".desktop")));
        const auto entry = DesktopEntry::read(item.entryPath(), QString());
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(entry->isShownApplication());
        EXPECT_EQ(entry->name, QStringLiteral("Lumenfly"));
        EXPECT_EQ(entry->icon, QStringLiteral(LUMENFLY_BUNDLE_ID));
        const auto commands = DesktopExec::commandLines(*entry, item.entryPath());
        ASSERT_TRUE(commands.has_value()) << static_cast<int>(commands.error());
        // The path must come back as the one and only argument: with no URL to open, "%u"
        // contributes no word.
        EXPECT_EQ(*commands, std::vector<QStringList> {{QString::fromUtf8(path)}});

        ASSERT_TRUE(item.unregisterItem().has_value());
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
        EXPECT_TRUE(item.unregisterItem().has_value()) << "removing what is not there is no failure";
    }
}

TEST(AutostartLoginItem, AnEntrySwitchedOffInItsGroupIsNotRegisteredUntilRegisteredAgain)
{
    struct Case {
        const char* name;
        const char* added;
        LoginItemStatus status;
    };
    // The added lines go at the end of the entry. In the last row Hidden=true follows a new group
    // header and so belongs to that action, which leaves the item enabled; a plain text search for
    // the key would get this wrong. The spaced row shows that blanks around the equals sign do not
    // matter.
    const Case cases[] = {
        {"hidden", "Hidden=true\n", LoginItemStatus::notRegistered},
        {"hidden, spaced", "Hidden = true\n", LoginItemStatus::notRegistered},
        {"GNOME switch off", "X-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"not hidden", "Hidden=false\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
        {"hidden in another group", "\n[Desktop Action Open]\nName=Open\nHidden=true\n", LoginItemStatus::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryHome home;
        AutostartLoginItem item(home.paths, program);
        write(item.entryPath(), AutostartLoginItem::desktopEntry(program) + c.added);
        EXPECT_EQ(item.status(), c.status);

        // Registering works directly over a switched-off entry, with no need to unregister first,
        // and must leave no switch in force.
        ASSERT_TRUE(item.registerItem().has_value());
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    }
}

TEST(AutostartLoginItem, AFolderItCannotWriteFailsWithThePathAndTheSystemsReason)
{
    // Made so that they hold for root too, for whom permissions would not stop the writes.
    struct Case {
        const char* name;
        std::function<void(const test::TemporaryHome& home, const QString& entryPath)> arrange;
        const char* reasonNames; // the part of the path the reason must name
        bool unregisterFails;
    };
    // In the first row a plain file stands where the folder is needed, so no entry can exist and
    // unregistering succeeds with nothing to remove. In the second the entry's own path is a
    // folder; the file inside keeps it from being removed even as an empty directory, so both
    // operations fail.
    const Case cases[] = {
        {"a file where the autostart folder goes",
            [](const test::TemporaryHome& home, const QString&) { write(autostartFolder(home), "not a folder"); }, "config/autostart",
            false},
        {"a folder where the entry goes",
            [](const test::TemporaryHome&, const QString& entryPath) { write(QDir(entryPath).filePath(QStringLiteral("inside")), "x"); },
            "config/autostart/" LUMENFLY_BUNDLE_ID ".desktop", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryHome home;
        AutostartLoginItem item(home.paths, program);
        // Runs after the item is constructed, because its entry path is needed to set up the
        // obstacle, and before registering, which has to meet it.
        c.arrange(home, item.entryPath());

        const auto registered = item.registerItem();
        ASSERT_FALSE(registered.has_value());
        EXPECT_TRUE(registered.error().contains(QString::fromUtf8(c.reasonNames))) << registered.error().toStdString();
        // Takes the text after the last colon and space, where the system's message is expected.
        // An error that ended right after that separator would leave this empty and fail.
        const QString reason = registered.error().section(QStringLiteral(": "), -1);
        EXPECT_FALSE(reason.trimmed().isEmpty()) << registered.error().toStdString();
        EXPECT_NE(item.status(), LoginItemStatus::enabled);

        const auto unregistered = item.unregisterItem();
        EXPECT_EQ(unregistered.has_value(), !c.unregisterFails);
        if (!unregistered) {
            // Removal must name the full entry path, whereas a failed registration may name just
            // the folder that could not be made.
            EXPECT_TRUE(unregistered.error().contains(item.entryPath())) << unregistered.error().toStdString();
        }
    }
}

} // namespace
} // namespace lumenfly
