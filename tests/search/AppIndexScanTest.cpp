/*
 * Builds real folder trees and checks what the scanning half of AppIndex finds in them.
 * scanInstalledApps walks the roots in order and reports each bundle with its identifier, name,
 * root and depth; appBundles lists a single root; canonicalPath gives the key by which a bundle is
 * recognised when links or overlapping roots lead to it again.
 */
#include "SearchFixtures.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

struct Found {
    std::optional<QString> bundleID;
    QString name;
    int rootIndex;
    int depth;

    bool operator==(const Found&) const = default;
};

// Prints a missing identifier as "-", so a failed map comparison can be read.
void PrintTo(const Found& found, std::ostream* out)
{
    *out << found.bundleID.value_or("-").toStdString() << " '" << found.name.toStdString() << "' root " << found.rootIndex << " depth " << found.depth;
}

} // namespace

TEST(AppIndexScan, FindsBundlesTwoLevelsDeepOnceEach)
{
    BundleTree tree;
    tree.makeBundle("Applications/Safari.app", "com.apple.Safari");
    tree.makeBundle("Applications/Foo.APP", "com.example.foo");
    tree.makeBundle("Applications/Wrapped.app", "com.example.wrapped", InfoFile::wrappedBundle);
    tree.makeBundle("Applications/Bare.app", std::nullopt, InfoFile::none);
    tree.makeBundle("Applications/NoID.app", std::nullopt);
    // Nested deep enough to overflow a recursive parser's stack.
    writeFile(tree.path("Applications/Deep.app/Contents/Info.plist"),
        "<plist version=\"1.0\">" + QByteArray("<array>").repeated(200'000) + QByteArray("</array>").repeated(200'000) + "</plist>");
    tree.makeBundle("Applications/Games/Chess.app", "com.apple.Chess");
    // Sits at the third level, one deeper than the scan goes, so it is absent from the expected
    // map.
    tree.makeBundle("Applications/Games/Old/Chess.app", "com.old.Chess");
    // A bundle counts as one application and is not searched, so Outer is found and Inner is not.
    tree.makeBundle("Applications/Outer.app/Inner.app", "com.example.inner");
    tree.makeBundle("Applications/.Hidden.app", "com.example.hidden");
    // The suffix alone is not enough: a plain file of that name is no bundle.
    writeFile(tree.path("Applications/Plain.app"), "not a folder");
    tree.makeBundle("System/Applications/Utilities/Terminal.app", "com.apple.Terminal");
    // The folder is made without its Applications subfolder, so the fourth root is missing and
    // must simply add nothing.
    tree.makeFolder("home");
    // Leads to a bundle that the first root has already given, so Safari stays listed once, under
    // root 0.
    ASSERT_TRUE(tree.link("Applications/Safari.app", "System/Applications/Safari Link.app"));
    // The position in this list becomes the rootIndex. The third root lies inside the second, so
    // Terminal is reached twice: at depth 2 from root 1, then at depth 1 from root 2. The first
    // find stands.
    const std::vector<QUrl> roots {tree.url("Applications"), tree.url("System/Applications"),
        tree.url("System/Applications/Utilities"), tree.url("home/Applications")};

    std::map<QString, Found> found;
    for (const auto& app : AppIndex::scanInstalledApps(roots)) {
        EXPECT_EQ(app.pathKey, AppIndex::canonicalPath(app.url));
        // Keys are relative to the tree, which keeps the changing name of the temporary folder out
        // of the expected values.
        found[QDir(tree.root()).relativeFilePath(app.url.toLocalFile())] = {app.bundleID, app.name, app.rootIndex, app.depth};
    }

    const std::map<QString, Found> expected {
        {"Applications/Safari.app", {"com.apple.Safari", "Safari", 0, 1}},
        {"Applications/Foo.APP", {"com.example.foo", "Foo", 0, 1}},
        {"Applications/Wrapped.app", {"com.example.wrapped", "Wrapped", 0, 1}},
        {"Applications/Bare.app", {std::nullopt, "Bare", 0, 1}},
        {"Applications/NoID.app", {std::nullopt, "NoID", 0, 1}},
        {"Applications/Deep.app", {std::nullopt, "Deep", 0, 1}},
        {"Applications/Outer.app", {std::nullopt, "Outer", 0, 1}},
        {"Applications/Games/Chess.app", {"com.apple.Chess", "Chess", 0, 2}},
        // Reached from the second root first; the third root's listing of it is the same bundle.
        {"System/Applications/Utilities/Terminal.app", {"com.apple.Terminal", "Terminal", 1, 2}},
    };
    EXPECT_EQ(found, expected);
}

TEST(AppIndexScan, AFolderReachedThroughLinksIsWalkedOnce)
{
    BundleTree tree;
    tree.makeBundle("Applications/Top.app", "com.example.top");
    tree.makeBundle("Applications/Games/Chess.app", "com.apple.Chess");
    // Makes a loop: a walk that did not remember its folders would enter Applications again
    // through its own link.
    ASSERT_TRUE(tree.link("Applications", "Applications/Back to the root"));
    // A second name for Games, under which Chess must not be reported again.
    ASSERT_TRUE(tree.link("Applications/Games", "Applications/More Games"));

    std::vector<std::pair<std::string, int>> found;
    for (const auto& [url, depth] : AppIndex::appBundles(tree.url("Applications")))
        found.emplace_back(QDir(tree.root()).relativeFilePath(url.toLocalFile()).toStdString(), depth);
    // A vector keeps order and repeats, so a bundle listed twice would fail here.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, int>> {{"Applications/Games/Chess.app", 2}, {"Applications/Top.app", 1}}));
}

TEST(AppIndexScan, CanonicalPathResolvesLinksEvenForMissingFolders)
{
    BundleTree tree;
    tree.makeFolder("real/home");
    ASSERT_TRUE(tree.link("real/home", "home"));
    // Resolved by Qt, because the temporary folder may itself lie behind a link.
    const QString realHome = QFileInfo(tree.path("real/home")).canonicalFilePath();

    EXPECT_EQ(AppIndex::canonicalPath(tree.url("home")), realHome);
    // Applications does not exist here, so the part that does exist is resolved and the rest is
    // appended to it.
    EXPECT_EQ(AppIndex::canonicalPath(tree.url("home/Applications")), realHome + "/Applications");
    // Dots, a step through the missing folder x and the closing slash all vanish, so different
    // spellings share one key.
    EXPECT_EQ(AppIndex::canonicalPath(tree.url("home/./x/../Applications/")), realHome + "/Applications");
    EXPECT_EQ(AppIndex::canonicalPath(QUrl::fromLocalFile("/lumenfly-missing/Volumes/App.app")), "/lumenfly-missing/Volumes/App.app");
    // A missing root lists nothing.
    EXPECT_TRUE(AppIndex::appBundles(tree.url("home/Applications")).empty());
}
