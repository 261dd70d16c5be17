#include "search/SearchSession.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// Every name matched on its own, every hit sorted, the first thirty kept.
std::vector<SearchResult> straightforwardResults(const QString& query, const std::vector<IndexedApp>& apps)
{
    std::vector<SearchResult> hits;
    if (query.trimmed().isEmpty())
        return hits;
    for (const auto& app : apps)
        if (auto match = SearchMatcher::match(query, app.name))
            hits.push_back({app, *match});
    const SearchText::LocalizedStandardOrder order;
    std::sort(hits.begin(), hits.end(), [&order](const SearchResult& left, const SearchResult& right) {
        if (left.match.score != right.match.score)
            return left.match.score > right.match.score;
        if (left.app.isRunning != right.app.isRunning)
            return left.app.isRunning;
        if (const int byName = order.compare(left.app.name, right.app.name); byName != 0)
            return byName < 0;
        return left.app.url.path() < right.app.url.path();
    });
    hits.resize(std::min(hits.size(), SearchSession::resultLimit));
    return hits;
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

TEST(SearchSession, FindsWhatMatchingEveryNameAndSortingAllHitsFinds)
{
    std::vector<IndexedApp> apps;
    int path = 0;
    const auto add = [&](const QString& name, bool isRunning = false) {
        apps.push_back(app(name, QStringLiteral("/apps/%1").arg(++path), isRunning));
    };
    for (const char* name : {"Café", "Cafe", "CAFÉ", "Cafe\u0301", "café au lait", "\u0301ab", "ab", "a\r\nb", "写真", "写真 编辑器", "カメラ",
             "한글", "한글 워드", "\U0001F44D\U0001F3FD Thumbs", "  Notes  ", "Notes", "notes", "Text Edit", "TextEdit", "textedit", "App 2",
             "App 10", "MP3 Tagger", "Übersetzer", "Ærø Editor", "Visual Studio Code", ""})
        add(QString::fromUtf8(name));
    // Duplicates and names of one length with equal scores, more than the results keep, some
    // running: the last result kept is one of many tied hits.
    for (int copy = 0; copy < 3; ++copy)
        for (const char* name : {"Editor", "Éditeur", "Edit Pro", "Edit Max", "Editor Deluxe Edition"})
            add(QString::fromUtf8(name), copy == 1);
    for (int number = 1; number <= 24; ++number)
        add(QStringLiteral("Edit %1").arg(number % 12), number % 5 == 0);

    // As the index publishes them; as a test or a caller makes them; with keys of other names.
    auto prepared = apps;
    prepareSearchKeys(prepared);
    auto stale = prepared;
    for (std::size_t index = 0; index < stale.size(); ++index)
        stale[index].name = apps[(index + 1) % apps.size()].name;

    for (const char* query : {"c", "ca", "cafe", "CAFÉ", "é", "e", "e ", "ed", "edi", "edit", "edit 1", "editor deluxe", "no", "notes", "te",
             "a", "ab", "b", "写", "写真", "한", "ᄒ", "\u1112", "t", "app 1", "mp3", "ærø", "ubers", "vsc", "x", "zz", "\U0001F44D"}) {
        SCOPED_TRACE(query);
        const QString typed = QString::fromUtf8(query);
        const SearchSession session {typed};
        for (const auto* list : {&apps, &prepared, &stale})
            EXPECT_EQ(session.results(*list), straightforwardResults(typed, *list));
    }
}

TEST(SearchSession, RanksALargeRealisticListAsMatchingEveryNameDoes)
{
    // Many more hits than are kept, most of them tied or cut early: vendors that start many names,
    // products that hold the query at word starts or scattered, copies of one name, some running.
    const char* vendors[] = {"GNOME", "Steam", "Visual", "Signal", "Café", "Über", "Studio One", "Microsoft", "Inkscape", "Qt"};
    const char* products[] = {"Studio", "System Monitor", "Disk Usage Analyzer", "Screenshot", "Stud Finder", "Notes", "Übersetzer",
        "Password Manager", "studio", "S t u d i o"};
    const char* editions[] = {"", " 2", " (Preview)", " Community Edition", " Nightly"};
    std::vector<IndexedApp> apps;
    for (int index = 0; index < 700; ++index)
        apps.push_back(app(QString::fromUtf8(vendors[index % 10]) + u' ' + QString::fromUtf8(products[(index / 3) % 10])
                + QString::fromUtf8(editions[(index / 7) % 5]),
            QStringLiteral("/apps/%1").arg(index), index % 13 == 0));
    prepareSearchKeys(apps);
    for (const char* query : {"s", "st", "stu", "stud", "studi", "studio", "sm", "gs", "sto", "ü", "mon", "ce", "q", "zz"}) {
        SCOPED_TRACE(query);
        const QString typed = QString::fromUtf8(query);
        EXPECT_EQ(SearchSession {typed}.results(apps), straightforwardResults(typed, apps));
    }
}

TEST(SearchSession, EachLetterLooksOnlyAmongWhatTheQueryBeforeItMayHaveMatched)
{
    std::vector<IndexedApp> apps;
    int path = 0;
    for (const char* name : {"Editor", "Text Edit", "Tetris", "Maps", "Terminal", "Thumbs", "\U0001F44D Like", "\U0001F44D\U0001F3FD Thumbs",
             "\u1112 x", "\u1112\u1161 y", "Café", "Cafe\u0301 Noir", "Edit 2", "Übersetzer", "Ab Cd"})
    {
        ++path;
        apps.push_back(app(QString::fromUtf8(name), QStringLiteral("/apps/%1").arg(path), path % 4 == 0));
    }
    for (int number = 0; number < 40; ++number)
        apps.push_back(app(QStringLiteral("Edit Pro %1").arg(number), QStringLiteral("/apps/%1").arg(++path)));
    prepareSearchKeys(apps);

    // Typed one piece after another: the narrowed hits are those of the whole query searched
    // afresh, also where a piece joins the character before it into another one (a skin tone on
    // an emoji, a vowel on a Hangul consonant) or a blank comes between.
    const std::vector<std::vector<const char*>> typings {
        {"e", "d", "i", "t", " ", "p", "r", "o", " ", "1"},
        {"t", "e", "r", "m"},
        {"\U0001F44D", "\U0001F3FD", " ", "t"},
        {"\u1112", "\u1161"},
        {"c", "a", "f", "e", "\u0301"},
        {"u", "b", "e"},
        {"a", "b", "c", "d"},
        {"z", "z"},
    };
    for (const auto& typing : typings) {
        SearchSession session;
        SearchCandidates candidates;
        for (const char* piece : typing) {
            session.query += QString::fromUtf8(piece);
            SCOPED_TRACE(session.query.toStdString());
            EXPECT_EQ(session.results(apps, candidates), straightforwardResults(session.query, apps));
        }
    }

    SearchSession session {QStringLiteral("x")};
    SearchCandidates candidates;
    session.results(apps, candidates);
    EXPECT_EQ(candidates.positions, (std::vector<std::uint32_t> {1, 8})) << "only the names holding the query are looked at again";
    session.query = QStringLiteral("xy");
    EXPECT_TRUE(session.results(apps, candidates).empty());
    EXPECT_TRUE(candidates.positions.empty());

    // Another list is searched whole, whatever was found in the one before.
    auto other = apps;
    other.push_back(app(QStringLiteral("Xylophone"), QStringLiteral("/apps/xylophone")));
    const auto found = session.results(other, candidates);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().app.name, u"Xylophone");
}
