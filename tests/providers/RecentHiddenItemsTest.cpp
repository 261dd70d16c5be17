/*
 * Checks how RecentHiddenItems decides which recent items to leave out of a row. Hiding stores an
 * item's path with its position in the list; a later list keeps the item out while it stands at
 * that place or lower, and lets it back once it stands higher. The tests pass made-up lists to
 * hide and visibleURLs, then compare the visible URLs, the entries and the value stored in
 * simulated defaults. The steps of the first test run on one object and depend on their order,
 * while the table cases further down start from fresh defaults.
 */
#include "providers/recents/RecentHiddenItems.h"

#include "platform/sim/SimUserDefaults.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using Dictionary = PValue::Dictionary;

namespace {

const QString key = RecentHiddenItems::documentsKey;

// No file is created for these names; the tests compare only URLs and paths.
QUrl doc(const char* name)
{
    return QUrl::fromLocalFile(QStringLiteral("/home/me/") + QString::fromUtf8(name));
}

QList<QUrl> docs(std::initializer_list<const char*> names)
{
    QList<QUrl> result;
    for (const char* name : names)
        result << doc(name);
    return result;
}

TEST(RecentHiddenItems, AHiddenItemComesBackOnlyOnceItMovesUpTheList)
{
    struct Step {
        const char* what;
        QList<QUrl> list;
        QList<QUrl> visible;
        // Stored position expected after the step, counted from zero; nullopt means the item is no
        // longer followed.
        std::optional<std::int64_t> entry;
    };
    // c.txt was third when hidden.
    const Step steps[] = {
        {"same list", docs({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}), docs({"a.txt", "b.txt", "d.txt", "e.txt"}), 2},
        {"two others used", docs({"x.txt", "y.txt", "a.txt", "b.txt", "c.txt"}), docs({"x.txt", "y.txt", "a.txt", "b.txt"}), 4},
        {"gone from the list", docs({"x.txt", "y.txt"}), docs({"x.txt", "y.txt"}), 4},
        {"listed again lower", docs({"x.txt", "y.txt", "a.txt", "b.txt", "e.txt", "c.txt"}), docs({"x.txt", "y.txt", "a.txt", "b.txt", "e.txt"}), 5},
        {"used again", docs({"c.txt", "x.txt"}), docs({"c.txt", "x.txt"}), std::nullopt},
        {"no longer followed", docs({"x.txt", "y.txt", "z.txt", "c.txt"}), docs({"x.txt", "y.txt", "z.txt", "c.txt"}), std::nullopt},
    };
    SimUserDefaults defaults;
    RecentHiddenItems hidden(key, defaults);
    // Stores position 2. The steps then move it: 2 stays 2, index 4 makes it 4, a list without
    // c.txt leaves 4, index 5 makes it 5, and index 0 is above 5, so the entry is dropped. In the
    // last step index 3 hides nothing, because no entry is left to compare with.
    hidden.hide(doc("c.txt"), docs({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Has to come before entries() is read, since this call is what moves or drops the stored
        // position.
        EXPECT_EQ(hidden.visibleURLs(step.list), step.visible);
        const auto found = hidden.entries().find(doc("c.txt").path());
        EXPECT_EQ(found == hidden.entries().end() ? std::nullopt : std::optional(found->second), step.entry);
        // What is kept is what a row built later reads.
        EXPECT_EQ(RecentHiddenItems(key, defaults).entries(), hidden.entries());
    }
}

TEST(RecentHiddenItems, AnItemHiddenAtTheTopStaysHiddenWhileItStaysThere)
{
    SimUserDefaults defaults;
    RecentHiddenItems hidden(key, defaults);
    // Stored at position 0, and no later index can be smaller, so the move up that would bring the
    // item back cannot be seen.
    hidden.hide(doc("a.txt"), docs({"a.txt", "b.txt"}));

    // Used again, it is still first: nothing says it was used.
    EXPECT_EQ(hidden.visibleURLs(docs({"a.txt", "b.txt", "c.txt"})), docs({"b.txt", "c.txt"}));
    EXPECT_EQ(hidden.visibleURLs(docs({"a.txt"})), QList<QUrl> {});
    EXPECT_EQ(hidden.entries(), (RecentHiddenItems::Entries {{doc("a.txt").path(), 0}}));
}

TEST(RecentHiddenItems, HidingRecordsTheFirstPositionOrZero)
{
    struct HideCase {
        const char* what;
        QUrl url;
        QList<QUrl> list;
        // Zero-based index of the first match. An item missing from the list gets 0 as well, the
        // same value as one hidden at the top.
        std::int64_t position;
    };
    const HideCase cases[] = {
        {"listed", doc("b.txt"), docs({"a.txt", "b.txt"}), 1},
        {"listed twice", doc("b.txt"), docs({"a.txt", "b.txt", "c.txt", "b.txt"}), 1},
        {"not in the list", doc("z.txt"), docs({"a.txt", "b.txt"}), 0},
        {"empty list", doc("z.txt"), {}, 0},
        // Compared by path: the same file written with a host or a query is the same item.
        {"other spelling", QUrl(QStringLiteral("file://localhost/home/me/b.txt")), docs({"a.txt", "b.txt"}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh defaults for each case, because the check below compares the whole stored
        // dictionary and expects a single entry.
        SimUserDefaults defaults;
        RecentHiddenItems hidden(key, defaults);
        hidden.hide(c.url, c.list);
        EXPECT_EQ(defaults.object(key), PValue(Dictionary {{c.url.path(), c.position}}));
    }
}

TEST(RecentHiddenItems, AStoredValueThatIsNotADictionaryOfIntegersIsIgnoredAndThenReplaced)
{
    struct StoredCase {
        const char* what;
        PValue stored;
        // One value of the wrong type discards the whole dictionary: with "/b" stored as text, the
        // valid "/a" at 3 is not kept either.
        RecentHiddenItems::Entries expected;
    };
    const StoredCase cases[] = {
        {"integers", Dictionary {{"/a", 3}, {"/b", 0}}, {{"/a", 3}, {"/b", 0}}},
        {"a text among them", Dictionary {{"/a", 3}, {"/b", "1"}}, {}},
        {"a flag among them", Dictionary {{"/a", 3}, {"/b", true}}, {}},
        {"a fraction among them", Dictionary {{"/a", 3}, {"/b", 1.5}}, {}},
        {"a list", PValue::Array {"/a"}, {}},
        {"a text", "/a", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimUserDefaults defaults;
        defaults.set(key, c.stored);
        RecentHiddenItems hidden(key, defaults);
        EXPECT_EQ(hidden.entries(), c.expected);

        // The empty list gives "/c" position 0. Valid entries must survive this write, so the
        // first case ends with three; a rejected value gives way to a dictionary holding only
        // "/c".
        hidden.hide(QUrl::fromLocalFile(QStringLiteral("/c")), {});
        auto written = c.expected;
        written.emplace(QStringLiteral("/c"), 0);
        Dictionary stored;
        for (const auto& [path, position] : written)
            stored.emplace(path, PValue(position));
        EXPECT_EQ(defaults.object(key), PValue(stored));
    }
}

TEST(RecentHiddenItems, EachKindKeepsItsOwnKeyAndAnUnchangedListWritesNothing)
{
    SimUserDefaults defaults;
    RecentHiddenItems documents(RecentHiddenItems::documentsKey, defaults);
    RecentHiddenItems applications(RecentHiddenItems::applicationsKey, defaults);
    documents.hide(doc("a.txt"), docs({"a.txt"}));

    EXPECT_TRUE(defaults.contains(QStringLiteral("recentHidden.documents")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("recentHidden.applications")));
    EXPECT_EQ(applications.visibleURLs(docs({"a.txt"})), docs({"a.txt"}));

    // A value someone else wrote since stays as it is while nothing here changes.
    defaults.set(RecentHiddenItems::documentsKey, Dictionary {{"/elsewhere", 7}});
    // The overwritten value no longer holds a.txt, so a.txt is visible again. "/elsewhere" is not
    // in this list, and an entry for an absent item keeps its position, which leaves nothing to
    // write.
    EXPECT_EQ(documents.visibleURLs(docs({"a.txt", "b.txt"})), docs({"a.txt", "b.txt"}));
    EXPECT_EQ(defaults.object(RecentHiddenItems::documentsKey), PValue(Dictionary {{"/elsewhere", 7}}));
}

// Two rows of one kind share the key: neither may undo what the other hid.
TEST(RecentHiddenItems, RowsOfOneKindSeeAndKeepEachOthersRemovals)
{
    SimUserDefaults defaults;
    RecentHiddenItems first(key, defaults);
    // Built before anything is hidden, so an entry set loaded once at construction would be stale:
    // the second hide would then write b.txt alone and lose a.txt.
    RecentHiddenItems second(key, defaults);
    const auto list = docs({"a.txt", "b.txt", "c.txt"});
    first.hide(doc("a.txt"), list);
    second.hide(doc("b.txt"), list);
    EXPECT_EQ(first.visibleURLs(list), docs({"c.txt"}));
    EXPECT_EQ(second.visibleURLs(list), docs({"c.txt"}));
}

// An item listed twice is judged by its first place only, as it was hidden.
TEST(RecentHiddenItems, AnItemListedTwiceStaysHidden)
{
    SimUserDefaults defaults;
    RecentHiddenItems hidden(key, defaults);
    const auto list = docs({"a.txt", "c.txt", "b.txt", "c.txt"});
    hidden.hide(doc("c.txt"), list);
    // Repeated because a wrong position would show only on a later pass: c.txt is at 1 and 3, and
    // if a refresh stored 3, the next would find it at 1, take that for a move up and show it.
    for (int refresh = 0; refresh < 3; ++refresh)
        EXPECT_EQ(hidden.visibleURLs(list), docs({"a.txt", "b.txt"})) << refresh;
}

} // namespace
