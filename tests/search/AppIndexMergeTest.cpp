/*
 * Feeds AppIndex::mergeCandidates hand-made lists of installed and running applications and checks
 * which copy of each survives, whether it is marked as running, and in what order the result
 * comes. No bundles are created: the paths lie below a missing folder, and the helpers build the
 * entries a scan would otherwise supply. Results are reduced to a relative path and a running flag
 * before they are compared.
 */
#include "SearchFixtures.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Paths below a folder that does not exist are their own canonical paths.
const QString base = QStringLiteral("/lumenfly-missing");

QUrl at(const QString& relative)
{
    return QUrl::fromLocalFile(base + "/" + relative);
}

// The root index and depth are given by hand and not derived from the path, so a row must state
// them itself. A lower root index means an earlier root.
AppIndex::InstalledApp installed(const QString& relative, const std::optional<QString>& bundleID, int rootIndex, int depth = 1)
{
    const auto url = at(relative);
    // The name is the file name without its last suffix, so "Applications/App 10.app" gives "App
    // 10". The last field can be the plain local path because nothing here needs resolving.
    return {url, bundleID, QFileInfo(relative).completeBaseName(), rootIndex, depth, url.toLocalFile()};
}

struct Shown {
    QString path;
    bool isRunning;
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it to print a readable path when a
// comparison fails.
void PrintTo(const Shown& shown, std::ostream* out)
{
    *out << shown.path.toStdString() << (shown.isRunning ? " (running)" : "");
}

std::vector<Shown> shown(const std::vector<IndexedApp>& apps)
{
    std::vector<Shown> result;
    // Cuts off the base and the slash after it, so "/lumenfly-missing/Applications/Notes.app"
    // becomes "Applications/Notes.app".
    for (const auto& app : apps)
        result.push_back({app.url.toLocalFile().mid(base.size() + 1), app.isRunning});
    return result;
}

} // namespace

TEST(AppIndexMerge, KeepsOneCopyPerApplication)
{
    struct MergeCase {
        const char* name;
        std::vector<AppIndex::InstalledApp> installed;
        std::vector<RunningAppInfo> running;
        std::vector<Shown> expected;
    };
    // The rules are ranked, and the rows set them against each other. In the third, the copy in
    // root 1 at depth 2 beats the one in root 3 at depth 1, so the root counts before the depth.
    // In the first, the winner is marked as running although the process belongs to the other
    // copy, since they share an identifier. A running application without a URL, such as
    // com.nourl, is left out.
    const MergeCase cases[] = {
        {"the first root's copy wins even when another copy runs",
            {installed("Applications/Notes.app", "com.notes", 0), installed("home/Applications/Notes.app", "com.notes", 3)},
            {runningCopy("com.notes", at("home/Applications/Notes.app"))},
            {{"Applications/Notes.app", true}}},
        {"outside the first root the running copy wins",
            {installed("System/Applications/Notes.app", "com.notes", 1), installed("home/Applications/Notes.app", "com.notes", 3)},
            {runningCopy("com.notes", at("home/Applications/Notes.app"))},
            {{"home/Applications/Notes.app", true}}},
        {"then the earlier root, then the shallower copy",
            {installed("home/Applications/Deep/Notes.app", "com.notes", 3, 2), installed("System/Applications/Deep/Notes.app", "com.notes", 1, 2),
                installed("home/Applications/Notes.app", "com.notes", 3)},
            {},
            {{"System/Applications/Deep/Notes.app", false}}},
        {"identifiers differing in case are one application",
            {installed("Applications/Notes.app", "com.Notes", 0), installed("System/Applications/Notes.app", "COM.NOTES", 1)},
            {},
            {{"Applications/Notes.app", false}}},
        {"without identifier each bundle stands alone, equal names by path",
            {installed("home/Applications/Tool.app", std::nullopt, 3), installed("Applications/Tool.app", std::nullopt, 0)},
            {},
            {{"Applications/Tool.app", false}, {"home/Applications/Tool.app", false}}},
        {"an application running from outside the roots is listed",
            {installed("Applications/Notes.app", "com.notes", 0)},
            {runningCopy("com.disk", at("Volumes/Disk/Installer.app")), runningCopy("com.nourl", std::nullopt)},
            {{"Volumes/Disk/Installer.app", true}, {"Applications/Notes.app", false}}},
        {"names sort in the locale's order, numbers by value",
            {installed("Applications/App 10.app", std::nullopt, 0), installed("Applications/app 2.app", std::nullopt, 0),
                installed("Applications/App 1.app", std::nullopt, 0)},
            {},
            {{"Applications/App 1.app", false}, {"Applications/app 2.app", false}, {"Applications/App 10.app", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole lists, so a wrong order fails just as a wrong choice does.
        EXPECT_EQ(shown(AppIndex::mergeCandidates(c.installed, c.running)), c.expected);
    }
}

TEST(AppIndexMerge, NamesARunningApplicationByItsBundleWhenItHasNoName)
{
    // The first copy is given no name and falls back on its bundle: "Installer.app" becomes
    // "Installer". The second keeps its own name, although its bundle is called "Other".
    const auto apps = AppIndex::mergeCandidates({}, {runningCopy("com.disk", at("Volumes/Disk/Installer.app")),
                                                        runningCopy("com.other", at("Volumes/Other.app"), "Other Name")});
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Installer");
    EXPECT_EQ(apps[1].name, "Other Name");
}
