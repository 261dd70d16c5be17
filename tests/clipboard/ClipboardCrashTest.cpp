/*
 * Checks that a history still opens and reads correctly after its process was killed while
 * writing. The test program starts itself a second time, with a filter that picks the child test
 * and an environment variable that names the data folder. The child captures in an endless loop
 * and the parent kills it once it reports progress. The parent then opens the same store file,
 * checks the count, text and hash of the surviving entries, and saves once more.
 */
#include "ClipboardFixtures.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardStore.h"
#include "runtime/ManualExecutor.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace lumenfly {
namespace {

const char* const crashFolderVariable = "LUMENFLY_CLIPBOARD_CRASH_DATA";

// Run only as the child of the test below: captures without end, telling the parent once the
// store holds something, until the parent kills it.
TEST(ClipboardCrashChild, CaptureLoop)
{
    const QString dataFolder = qEnvironmentVariable(crashFolderVariable);
    // In an ordinary run of the whole suite the variable is unset, and this skip keeps the endless
    // loop below from being entered.
    if (dataFolder.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    // One variable is answered and the rest read as unset, so the child's store depends on the
    // folder the parent passed and not on the user's own settings.
    const Paths paths([dataFolder](const char* name) -> std::optional<QString> {
        return QByteArrayView(name) == "XDG_DATA_HOME" ? std::optional(dataFolder) : std::nullopt;
    });
    ManualExecutor executor;
    Preferences preferences;
    preferences.clipboardLimit = 20;
    auto context = ClipboardStore::makeModelContainer(paths);
    ASSERT_TRUE(context);
    ClipboardCapture capture(*context, preferences, executor);
    for (int index = 0;; ++index) {
        capture.captureClipboard(test::textEntry(QStringLiteral("copy %1 ").arg(index).repeated(50), index));
        executor.runUntilIdle();
        // At index 100 there have been 101 captures against a limit of 20, so the history is long
        // since full. The flush is needed because stdout is a pipe here and would otherwise hold
        // the word back in its buffer.
        if (index == 100) {
            std::puts("capturing");
            std::fflush(stdout);
        }
    }
}

TEST(ClipboardCrashTest, HistoryReadsBackAfterTheProcessWasKilledMidCapture)
{
    test::StoreFolder folder;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An absolute path means the same folder whatever working directory the child has.
    environment.insert(QString::fromLatin1(crashFolderVariable), QFileInfo(folder.paths().dataFolder()).absoluteFilePath());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ClipboardCrashChild.CaptureLoop")});
    ASSERT_TRUE(child.waitForStarted(10'000));
    while (!child.readAllStandardOutput().contains("capturing"))
        ASSERT_TRUE(child.waitForReadyRead(30'000)) << "the child never got going";
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The child must be gone before the store is opened, or two processes would share it.
    ASSERT_TRUE(child.waitForFinished(10'000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    auto context = ModelContext::open(folder.storePath());
    ASSERT_TRUE(context) << context.error().description.toStdString();
    auto history = context->get()->fetch({.order = ClipboardFetch::Order::newestFirst});
    ASSERT_TRUE(history);
    // Besides the 20 entries of the limit, one more is accepted: a copy already stored when the
    // kill came, before the history was cut back.
    EXPECT_GE(history->size(), 20u);
    EXPECT_LE(history->size(), 21u);
    for (const auto& entry : *history) {
        EXPECT_TRUE(entry->textPayload->startsWith(QStringLiteral("copy ")));
        // Hashing the text again shows that text and hash belong together and neither was stored
        // half-way.
        EXPECT_EQ(entry->payloadHash, ClipboardEntry::computePayloadHash(entry->kind(), entry->textPayload, {}, {}));
    }
    // The store keeps working after the repair of its log.
    context->get()->insert(test::textEntry("after the crash"));
    EXPECT_TRUE(context->get()->save());
}

} // namespace
} // namespace lumenfly
