#include "search/SearchSession.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

IndexedApp app(const QString& name, const QString& path, bool isRunning = false)
{
    return {std::nullopt, name, QUrl::fromLocalFile(path), isRunning};
}

std::vector<QString> pathsOf(const std::vector<SearchResult>& results)
{
    std::vector<QString> paths;
    for (const auto& result : results)
        paths.push_back(result.app.url.path());
    return paths;
}

} // namespace

TEST(SearchSession, AppendNeverStartsWithBlanks)
{
    struct AppendCase {
        const char* start;
        const char* typed;
        const char* query;
    };
    const AppendCase cases[] = {
        {"", " ", ""},
        {"", "\t\n", ""},
        {"", "", ""},
        {"", " a", " a"},
        {"a", " ", "a "},
        {"a", "b", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "+" + c.typed);
        SearchSession session {QString::fromUtf8(c.start)};
        session.append(QString::fromUtf8(c.typed));
        EXPECT_EQ(session.query, QString::fromUtf8(c.query));
    }
}

TEST(SearchSession, BlankQueriesFindNothing)
{
    const std::vector<IndexedApp> apps {app(QStringLiteral("Terminal"), QStringLiteral("/a/Terminal"))};
    for (const char* query : {"", "   ", "\t", " \n "}) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(SearchSession {QString::fromUtf8(query)}.results(apps).empty());
    }
    // Spaces around a real query do not matter; case neither.
    EXPECT_EQ(SearchSession {QStringLiteral(" TE ")}.results(apps), SearchSession {QStringLiteral("te")}.results(apps));
}

TEST(SearchSession, OrdersByScoreThenRunningThenNameThenPath)
{
    const std::vector<IndexedApp> apps {
        app(QStringLiteral("Zed Notes"), QStringLiteral("/z")),
        app(QStringLiteral("ant Notes"), QStringLiteral("/b")),
        app(QStringLiteral("ant Notes"), QStringLiteral("/a")),
        app(QStringLiteral("ant Notes"), QStringLiteral("/c"), true),
        app(QStringLiteral("Notes Extra"), QStringLiteral("/e")),
        app(QStringLiteral("Notes"), QStringLiteral("/n")),
        app(QStringLiteral("Calendar"), QStringLiteral("/x")),
    };
    const auto results = SearchSession {QStringLiteral("notes")}.results(apps);
    // Whole name, then name start, then equal scores: running first, then the name in the
    // locale's order (not code-unit order, which puts "Zed" first), then the path.
    EXPECT_EQ(pathsOf(results), (std::vector<QString> {"/n", "/e", "/c", "/a", "/b", "/z"}));
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].match, *SearchMatcher::match(QStringLiteral("notes"), QStringLiteral("Notes")));
}

TEST(SearchSession, KeepsTheThirtyBest)
{
    std::vector<IndexedApp> apps;
    // Longer names score lower, so the thirty shortest are the best.
    for (int length = 40; length >= 1; --length)
        apps.push_back(app(QString(length, u'a'), QStringLiteral("/%1").arg(length)));
    const auto results = SearchSession {QStringLiteral("a")}.results(apps);
    ASSERT_EQ(results.size(), 30u);
    EXPECT_EQ(results.front().app.name.size(), 1);
    EXPECT_EQ(results.back().app.name.size(), 30);
    apps.resize(30);
    EXPECT_EQ(SearchSession {QStringLiteral("a")}.results(apps).size(), 30u);
}
