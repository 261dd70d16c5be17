/*
 * Runs the widget scheme handler's static functions over tables of requests and compares file,
 * content type or refusal with what is expected. The first two tests need no files: they cover how
 * a URL becomes a relative path and how a file name becomes a content type. The fixture then
 * builds a temporary tree with symbolic links, on which locate is asked for the resolved file and
 * read for contents and type. Both answer with a value or a reason, which outcome() turns into one
 * string to compare. The last test puts special files where a page's file and a widget's folder
 * are expected.
 */
#include "widgets/WidgetSchemeHandler.h"

#include "support/FixtureFiles.h"
#include "support/Refusals.h"
#include "support/WithinBound.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lumenfly {
namespace {

const QString origin = QStringLiteral("lumenfly-widget://w0123456789abcdef01234567");

// The rest is appended as it stands, so it carries its own leading slash, percent escapes, query
// and fragment. An empty rest leaves a URL with no path at all, which differs from "/".
QUrl request(const char* rest)
{
    return QUrl(origin + QString::fromUtf8(rest));
}

// The reason a request was refused, or the file it reads.
template <typename T>
QString outcome(const std::expected<T, QString>& answer)
{
    if (!answer)
        return answer.error();
    // The branch is chosen at compile time because read's answer is no QString and could not be
    // returned here. Its "<served>" equals none of the expected reasons, so a file served by
    // mistake fails the comparison.
    if constexpr (std::is_same_v<T, QString>)
        return *answer;
    else
        return QStringLiteral("<served>");
}

TEST(WidgetSchemeHandlerTest, PathsAreDecodedAndRefusedWithAnyDoubleDotPiece)
{
    struct Case {
        const char* rest;
        // No value means the path is refused.
        std::optional<QString> path;
    };
    // Only a piece that is exactly ".." refuses a path: "/a..b/c.." passes, while
    // "/css/../widget.html" is refused although it would end inside the folder. Escaped dots count
    // as dots in either case, and a single "." stays in the result. Query and fragment are
    // dropped, so "/css/site.css?v=2#top" gives "css/site.css".
    const Case cases[] = {
        {"/widget.html", QStringLiteral("widget.html")},
        {"/", QStringLiteral("widget.html")},
        {"", QStringLiteral("widget.html")},
        {"/css/site.css?v=2#top", QStringLiteral("css/site.css")},
        {"/./a.js", QStringLiteral("./a.js")},
        {"/my%20file.png", QStringLiteral("my file.png")},
        {"/css/../widget.html", std::nullopt},
        {"/%2e%2e/secret", std::nullopt},
        {"/css/%2E%2E/%2e%2e/etc/passwd", std::nullopt},
        {"/../../etc/passwd", std::nullopt},
        {"/a..b/c..", QStringLiteral("a..b/c..")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        EXPECT_EQ(WidgetSchemeHandler::resolvePath(request(c.rest)), c.path);
    }
}

TEST(WidgetSchemeHandlerTest, ContentTypeFollowsTheExtensionInAnyCase)
{
    struct Case {
        const char* file;
        const char* type;
    };
    // Upper-case extensions have to match as lower-case ones do. An unlisted extension, or none as
    // in "Makefile", falls back to application/octet-stream.
    const Case cases[] = {
        {"widget.html", "text/html; charset=utf-8"},
        {"old.HTM", "text/html; charset=utf-8"},
        {"site.css", "text/css; charset=utf-8"},
        {"app.js", "application/javascript; charset=utf-8"},
        {"mod.mjs", "application/javascript; charset=utf-8"},
        {"data.json", "application/json; charset=utf-8"},
        {"icon.svg", "image/svg+xml"},
        {"shot.PNG", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"f.woff", "font/woff"},
        {"f.woff2", "font/woff2"},
        {"f.ttf", "font/ttf"},
        {"notes.txt", "application/octet-stream"},
        {"Makefile", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(WidgetSchemeHandler::mimeType(QStringLiteral("/w/") + QString::fromUtf8(c.file)), QString::fromUtf8(c.type));
    }
}

// clock/ beside clock2/ and a secret outside both; links in clock/ that stay and that leave.
class WidgetFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with half
        // a tree.
        ASSERT_TRUE(root.isValid());
        test::writeFile(path("clock/widget.html"), "<p>clock</p>");
        test::writeFile(path("clock/css/site.css"), "p{}");
        test::writeFile(path("clock/empty.txt"), "");
        test::writeFile(path("clock2/widget.html"), "<p>other</p>");
        test::writeFile(path("secret"), "secret");
        QDir().mkpath(path("clock/sub"));
        ASSERT_TRUE(QFile::link(path("clock/css/site.css"), path("clock/style-link")));
        // The link's name ends like an image's, so a check of the requested name alone would not
        // notice where it leads.
        ASSERT_TRUE(QFile::link(path("secret"), path("clock/leak.png")));
        // The target's path begins with the same characters as the folder's, "clock" and "clock2".
        // A comparison of plain string prefixes would take it for a file inside.
        ASSERT_TRUE(QFile::link(path("clock2/widget.html"), path("clock/sibling.html")));
        // Through this link a request can leave the folder and come back in:
        // "up/clock/widget.html" resolves to a file inside again.
        ASSERT_TRUE(QFile::link(root.path(), path("clock/up")));
        // The folder as a host gets it: links resolved.
        folder = QFileInfo(path("clock")).canonicalFilePath();
    }

    QString path(const char* relative) const { return root.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir root;
    // It is canonical because the temporary directory may itself lie behind a link, and resolved
    // files are compared with it.
    QString folder;
};

TEST_F(WidgetFolderTest, AFileIsServedOnlyFromInsideTheFolder)
{
    struct Case {
        const char* rest;
        const char* fileOrReason;
    };
    // The resolved file decides, not the way to it: "/up/clock/widget.html" is served and
    // "/up/secret" is not. An escaped NUL is refused because C file functions end a name there, so
    // "widget.html%00.png" could open one file and look like another. "%0A" shows that a line
    // break is refused too.
    const Case cases[] = {
        {"/", "clock/widget.html"},
        {"", "clock/widget.html"},
        {"/css/site.css", "clock/css/site.css"},
        {"/style-link", "clock/css/site.css"},
        {"/leak.png", "outside widget folder"},
        {"/sibling.html", "outside widget folder"},
        {"/up/secret", "outside widget folder"},
        {"/up/clock2/widget.html", "outside widget folder"},
        {"/up/clock/widget.html", "clock/widget.html"},
        {"/missing.js", "file not readable"},
        {"/%00", "invalid path"},
        {"/widget.html%00.png", "invalid path"},
        {"/a%0Ab", "invalid path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        const auto located = WidgetSchemeHandler::locate(folder, request(c.rest));
        const QString expected = QString::fromUtf8(c.fileOrReason);
        // A slash marks the expectation as a file, which is resolved before comparing. A refusal
        // reason in the table must therefore contain no slash.
        EXPECT_EQ(outcome(located), expected.contains(u'/') ? QFileInfo(path(c.fileOrReason)).canonicalFilePath() : expected);
    }
    // Here the path is set on the URL already decoded instead of being parsed from text, and the
    // ".." piece still has to be refused.
    QUrl dotted(origin);
    dotted.setPath(QStringLiteral("/../clock2/widget.html"), QUrl::DecodedMode);
    EXPECT_EQ(outcome(WidgetSchemeHandler::locate(folder, dotted)), QStringLiteral("invalid path"));
}

TEST_F(WidgetFolderTest, ReadsTypeTheResolvedFileAndRefuseFolders)
{
    // The link's name has no extension, so text/css can only come from the name of the file it
    // resolves to.
    const auto linked = WidgetSchemeHandler::read(folder, request("/style-link"));
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->contentType, "text/css; charset=utf-8");
    EXPECT_EQ(linked->contents, "p{}");

    // An empty file is an answer with empty contents, not a failed read.
    const auto empty = WidgetSchemeHandler::read(folder, request("/empty.txt"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->contentType, "application/octet-stream");
    EXPECT_TRUE(empty->contents.isEmpty());

    // A folder inside the widget is refused with and without the trailing slash, and no default
    // page is looked for in it.
    EXPECT_EQ(outcome(WidgetSchemeHandler::read(folder, request("/sub"))), QStringLiteral("file not readable"));
    EXPECT_EQ(outcome(WidgetSchemeHandler::read(folder, request("/sub/"))), QStringLiteral("file not readable"));
    EXPECT_EQ(outcome(WidgetSchemeHandler::read(folder, request("/leak.png"))), QStringLiteral("outside widget folder"));
}

// A page's file, or the widget's folder, that is something else is refused, said so in the log,
// and never read: a FIFO would hold a thread of the shared pool for ever.
TEST_F(WidgetFolderTest, WhatIsNotARegularFileOrAFolderIsRefusedWithoutWaiting)
{
    const QString widgetFolder = root.filePath(QStringLiteral("special-widget"));
    for (const auto& c : test::specialFileCases()) {
        SCOPED_TRACE(c.name);
        const QString file = QDir(folder).filePath(QStringLiteral("special"));
        test::makeSpecialFile(c.kind, file);
        test::makeSpecialFile(c.kind, widgetFolder);
        // A fresh sink for each kind keeps the refusals of one round out of the next.
        LogCaptureSink logs;
        ScopedLogSink capture(logs);

        // Both reads run inside the bound and hand back plain strings, so the expectations are
        // checked after it.
        const auto [inFolder, asFolder] = test::withinBound([&] {
            return std::pair {outcome(WidgetSchemeHandler::read(folder, request("/special"))),
                outcome(WidgetSchemeHandler::read(widgetFolder, request("/")))};
        });

        // The device is a link to one, which leaves the folder.
        const bool leaves = c.kind == test::SpecialFile::characterDevice;
        EXPECT_EQ(inFolder, leaves ? QStringLiteral("outside widget folder") : QStringLiteral("file not readable"));
        // A file that leaves the folder is refused for its place, so no refusal of its kind is
        // logged. For the other kinds exactly one entry is expected.
        EXPECT_EQ(test::refusalsOf(logs, QFileInfo(file).canonicalFilePath()), leaves ? QStringList() : QStringList {test::refusedKind(c.kind)});
        EXPECT_EQ(asFolder, QStringLiteral("file not readable"));
        EXPECT_EQ(test::refusalsOf(logs, widgetFolder), QStringList {test::refusedKind(c.kind)});
    }
}

} // namespace
} // namespace lumenfly
