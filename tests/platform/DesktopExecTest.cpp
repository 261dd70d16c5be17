#include "platform/DesktopExec.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

using Error = DesktopExec::Error;
using Lines = std::vector<QStringList>;

QUrl file(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

DesktopEntry editor(const QString& exec, const QString& icon = QStringLiteral("accessories-text-editor"))
{
    DesktopEntry entry;
    entry.type = QStringLiteral("Application");
    entry.name = QStringLiteral("Text Editor");
    entry.exec = exec;
    entry.icon = icon;
    return entry;
}

const QString entryPath = QStringLiteral("/usr/share/applications/editor.desktop");

struct ExecCase {
    const char* name;
    // As the entry holds it, its string escapes already undone.
    QString exec;
    QList<QUrl> urls;
    std::expected<Lines, Error> expected;
};

void expectLines(const ExecCase& c, const DesktopEntry& entry)
{
    SCOPED_TRACE(c.name);
    const auto lines = DesktopExec::commandLines(entry, entryPath, c.urls);
    ASSERT_EQ(lines.has_value(), c.expected.has_value()) << (lines ? lines->front().join(u'|').toStdString() : "error");
    if (lines)
        EXPECT_EQ(*lines, *c.expected);
    else
        EXPECT_EQ(lines.error(), c.expected.error());
}

} // namespace

TEST(DesktopExecTest, QuotedArgumentsComeOutWhole)
{
    const ExecCase cases[] = {
        {"plain words, any number of spaces", QStringLiteral("editor  --new-window   --wait"), {}, Lines {{"editor", "--new-window", "--wait"}}},
        {"a quoted program path", QStringLiteral(R"("/opt/My Apps/editor" --x)"), {}, Lines {{"/opt/My Apps/editor", "--x"}}},
        {"escaped quote, backslash, dollar and backtick",
            QStringLiteral(R"(editor "say \"hi\"" "a\\b" "\$HOME" "\`date\`")"), {}, Lines {{"editor", "say \"hi\"", "a\\b", "$HOME", "`date`"}}},
        {"an empty quoted argument stays", QStringLiteral(R"(editor "" --x)"), {}, Lines {{"editor", "", "--x"}}},
        {"reserved characters unquoted are taken as they are", QStringLiteral("editor a;b $HOME"), {}, Lines {{"editor", "a;b", "$HOME"}}},
        {"a percent sign in quotes", QStringLiteral(R"(sh -c "printf '%%s'")"), {}, Lines {{"sh", "-c", "printf '%s'"}}},
    };
    for (const auto& c : cases)
        expectLines(c, editor(c.exec));
}

TEST(DesktopExecTest, FieldCodesExpandToTheirValues)
{
    const QList<QUrl> none;
    const QList<QUrl> one {file("/tmp/a b.txt")};
    const QList<QUrl> two {file("/tmp/a b.txt"), file("/tmp/c.txt")};
    const QList<QUrl> mixed {QUrl(QStringLiteral("https://example.com/x?y=1")), file("/tmp/c.txt")};
    const ExecCase cases[] = {
        {"%f without files", QStringLiteral("editor %f"), none, Lines {{"editor"}}},
        {"%f with one file", QStringLiteral("editor %f"), one, Lines {{"editor", "/tmp/a b.txt"}}},
        {"%f with two files: one run each", QStringLiteral("editor %f --x"), two, Lines {{"editor", "/tmp/a b.txt", "--x"}, {"editor", "/tmp/c.txt", "--x"}}},
        {"%f inside an argument", QStringLiteral("editor --file=%f"), one, Lines {{"editor", "--file=/tmp/a b.txt"}}},
        {"%F without files", QStringLiteral("editor %F --x"), none, Lines {{"editor", "--x"}}},
        {"%F with one file", QStringLiteral("editor %F"), one, Lines {{"editor", "/tmp/a b.txt"}}},
        {"%F with two files", QStringLiteral("editor %F"), two, Lines {{"editor", "/tmp/a b.txt", "/tmp/c.txt"}}},
        {"%F passes local files only", QStringLiteral("editor %F"), mixed, Lines {{"editor", "/tmp/c.txt"}}},
        {"%u without URLs", QStringLiteral("editor %u"), none, Lines {{"editor"}}},
        {"%u with one URL", QStringLiteral("editor %u"), one, Lines {{"editor", "/tmp/a b.txt"}}},
        {"%u with two URLs: one run each", QStringLiteral("editor %u"), mixed, Lines {{"editor", "https://example.com/x?y=1"}, {"editor", "/tmp/c.txt"}}},
        {"%U without URLs", QStringLiteral("editor %U"), none, Lines {{"editor"}}},
        {"%U with one URL", QStringLiteral("editor %U"), one, Lines {{"editor", "/tmp/a b.txt"}}},
        {"%U with two URLs", QStringLiteral("editor %U"), mixed, Lines {{"editor", "https://example.com/x?y=1", "/tmp/c.txt"}}},
        {"%i", QStringLiteral("editor %i --x"), none, Lines {{"editor", "--icon", "accessories-text-editor", "--x"}}},
        {"%c, spaces and all, as one argument", QStringLiteral("editor %c --name=%c"), none, Lines {{"editor", "Text Editor", "--name=Text Editor"}}},
        {"%k", QStringLiteral("editor %k"), none, Lines {{"editor", entryPath}}},
        {"%% is a percent sign", QStringLiteral("editor 100%% %%f"), one, Lines {{"editor", "100%", "%f"}}},
        {"deprecated codes are removed", QStringLiteral("editor %d %D %n %N %v %m --x%m"), none, Lines {{"editor", "--x"}}},
    };
    for (const auto& c : cases)
        expectLines(c, editor(c.exec));

    expectLines({"%i without an icon", QStringLiteral("editor %i --x"), {}, Lines {{"editor", "--x"}}}, editor(QStringLiteral("editor %i --x"), QString()));
}

TEST(DesktopExecTest, MalformedCommandLinesAreRefused)
{
    const QList<QUrl> one {file("/tmp/a.txt")};
    const ExecCase cases[] = {
        {"unclosed quote", QStringLiteral(R"(editor "--title)"), {}, std::unexpected(Error::unbalancedQuote)},
        {"escape at the end of a quote", QStringLiteral("editor \"--title\\"), {}, std::unexpected(Error::unbalancedQuote)},
        {"text after a closing quote", QStringLiteral(R"(editor "a"b)"), {}, std::unexpected(Error::misplacedQuote)},
        {"a quote inside a word", QStringLiteral(R"(editor --title="a b")"), {}, std::unexpected(Error::misplacedQuote)},
        {"single quotes", QStringLiteral("editor 'a b'"), {}, std::unexpected(Error::misplacedQuote)},
        {"a backslash outside quotes", QStringLiteral(R"(editor a\ b)"), {}, std::unexpected(Error::misplacedQuote)},
        {"an escape that needs none", QStringLiteral(R"(editor "\n")"), {}, std::unexpected(Error::invalidEscape)},
        {"a file code in quotes", QStringLiteral(R"(editor "%f")"), one, std::unexpected(Error::fieldCodeInQuotes)},
        {"a name code in quotes", QStringLiteral(R"(editor "--name=%c")"), {}, std::unexpected(Error::fieldCodeInQuotes)},
        {"an unknown code", QStringLiteral("editor %x"), {}, std::unexpected(Error::unknownFieldCode)},
        {"a lone percent sign", QStringLiteral("editor 100%"), {}, std::unexpected(Error::unknownFieldCode)},
        {"a list joined to text", QStringLiteral("editor --files=%F"), one, std::unexpected(Error::fieldCodeNotAlone)},
        {"the icon joined to text", QStringLiteral("editor --i%i"), {}, std::unexpected(Error::fieldCodeNotAlone)},
        {"files taken twice", QStringLiteral("editor %f %U"), one, std::unexpected(Error::severalFileFieldCodes)},
        {"no command", QStringLiteral("  "), {}, std::unexpected(Error::noCommand)},
        {"a program from a file code", QStringLiteral("%f --x"), {}, std::unexpected(Error::noCommand)},
        {"a program from a file code, with a file", QStringLiteral("%f --x"), one, std::unexpected(Error::noCommand)},
        {"a program from the name", QStringLiteral("%c"), {}, std::unexpected(Error::noCommand)},
    };
    for (const auto& c : cases)
        expectLines(c, editor(c.exec));
}
