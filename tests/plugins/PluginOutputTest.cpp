/*
 * Checks how a plugin's printed text turns into tile lines and a nested menu, and how the
 * parameters behind a line are read. Whole texts go through PluginOutput::parse, while separate
 * tests call splitDepth, buildMenuItems and the item and parameter parsers directly, so a failure
 * points at one step. Trees and header lines are flattened to short strings or lists first, which
 * lets a table row state its whole expected result. The last test feeds huge, deeply dashed and
 * non-text input and checks that the result stays bounded.
 */
#include "plugins/PluginOutput.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace lumenfly;

namespace {

// The menu tree in one line: texts (separators as "---"), children in braces.
QString outline(const std::vector<PluginItem>& items)
{
    // The recursion puts a separator's children in braces too, so "---{B}" shows an item nested
    // under a separator. An ordinary item whose text is "---" would look the same here.
    QStringList parts;
    for (const PluginItem& item : items) {
        QString part = item.separator ? QStringLiteral("---") : item.text;
        if (!item.children.empty())
            part += u'{' + outline(item.children) + u'}';
        parts.append(part);
    }
    return parts.join(u',');
}

// Compares texts only: parameters on header lines go unchecked by the tests that use this.
QStringList headerTexts(const PluginOutput& output)
{
    QStringList texts;
    for (const PluginItem& item : output.headerLines)
        texts.append(item.text);
    return texts;
}

PluginParams paramsOf(const char* text)
{
    return PluginParams::parse(QString::fromUtf8(text));
}

} // namespace

TEST(PluginOutputTest, SplitsTileLinesFromTheMenuTree)
{
    struct Case {
        const char* output;
        QStringList header;
        const char* menu;
    };
    // Without a line that trims to "---" everything is header, even "--b". The first such line
    // ends the header; later ones are separators inside the menu. A line can sit at most one level
    // below the one before it: "------B" asks for depth 3 after A and lands at 1, and "----X" with
    // nothing above it lands at the top, so "--Y" becomes its child. Blank lines don't break the
    // nesting.
    const Case cases[] = {
        {"", {}, ""},
        {"\n  \n\t\n", {}, ""},
        {"a\n--b\n----\n-----", {"a", "--b", "----", "-----"}, ""},
        {" a \n\n---\n", {" a "}, ""},
        {"T\n \t--- \t\nx", {"T"}, "x"},
        {"T\n---\nA\n--B\n----C\n--D\nE", {"T"}, "A{B{C},D},E"},
        {"T\n---\nA\n-----\n----\n--", {"T"}, "A{---},---,--"},
        {"---\nA\n------B", {}, "A{B}"},
        {"---\n----X\n--Y", {}, "X{Y}"},
        {"---\nA\n---\n--B", {}, "A,---{B}"},
        {"---\nA\n\n  \n--B", {}, "A{B}"},
        {"---\nA\n---Item", {}, "A{-Item}"},
        {"---\nA\n--  Item", {}, "A{ Item}"},
        {"---\nA\n  --B\n\t--C", {}, "A{B},\t--C"},
        {"---\nA\n---\nT\n---", {}, "A,---,T,---"},
        {"a\r\nb\rc\r\n---\r\nd\r--e", {"a", "b", "c"}, "d{e}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const PluginOutput output = PluginOutput::parse(QString::fromUtf8(c.output));
        EXPECT_EQ(headerTexts(output), c.header);
        EXPECT_EQ(outline(output.menuItems), QString::fromUtf8(c.menu));
    }
}

TEST(PluginOutputTest, SplitsEachMenuLineIntoDepthAndText)
{
    struct Case {
        const char* line;
        int depth;
        const char* text;
    };
    // Each pair of dashes is one level, and one space after them is dropped. A line of three or
    // more dashes alone keeps three for the separator and pairs up the rest, ignoring an odd one:
    // seven give depth 2, six give 1, four give 0. Leading spaces are skipped but a tab is not, so
    // "\t--Item" stays text at depth 0. Eighteen dashes give 9: the nesting limit is not applied
    // here.
    const Case cases[] = {
        {"Item  ", 0, "Item  "},
        {"--Item", 1, "Item"},
        {"-- Item", 1, "Item"},
        {"--  Item", 1, " Item"},
        {"---Item", 1, "-Item"},
        {"----Item", 2, "Item"},
        {"   --Item", 1, "Item"},
        {"\t--Item", 0, "\t--Item"},
        {"-", 0, "-"},
        {" -- ", 0, "--"},
        {"---", 0, "---"},
        {"----", 0, "---"},
        {"-----", 1, "---"},
        {"------", 1, "---"},
        {"-------", 2, "---"},
        {"------------------Deep", 9, "Deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto [depth, text] = PluginOutput::splitDepth(QString::fromUtf8(c.line));
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
}

TEST(PluginOutputTest, NestsAtMostEightLevelsBelowTheTop)
{
    QStringList body;
    for (int depth = 0; depth <= 8; ++depth)
        body.append(QString(2 * depth, u'-') + QStringLiteral("L%1").arg(depth));
    // Eighteen dashes ask for depth 9, one past the limit, so this item has to end up beside L8
    // instead of below it.
    body.append(QString(18, u'-') + QStringLiteral("Deeper"));

    const auto items = PluginOutput::buildMenuItems(body);
    const std::vector<PluginItem>* level = &items;
    for (int depth = 0; depth < 8; ++depth) {
        // The assertion also guards front(), which must not be called on an empty level. After
        // eight steps the pointer is at the children of L7.
        ASSERT_EQ(level->size(), 1u) << depth;
        level = &level->front().children;
    }
    EXPECT_EQ(outline(*level), QStringLiteral("L8,Deeper"));
}

TEST(PluginOutputTest, CutsTheTextAtTwoHundredThousandCharacters)
{
    const qsizetype limit = PluginOutput::characterLimit;
    // A CR LF pair is one character: this text is at the limit in characters, one unit above it.
    const QString withCrLf = QStringLiteral("T\r\n") + QString(limit - 2, u'y');
    struct Case {
        const char* name;
        QString text;
        QStringList header;
    };
    const Case cases[] = {
        {"exactly at the limit", QString(limit, u'x'), {QString(limit, u'x')}},
        {"one over", QString(limit + 1, u'x'), {QString(limit, u'x')}},
        {"CR LF at the limit", withCrLf, {"T", QString(limit - 2, u'y')}},
        {"CR LF one over", withCrLf + u'z', {"T", QString(limit - 2, u'y')}},
        {"combining mark on the last", QString(limit, u'x') + u'\u0301', {QString(limit, u'x') + u'\u0301'}},
        {"combining marks before the cut", QStringLiteral("e\u0301") + QString(limit, u'x'),
            {QStringLiteral("e\u0301") + QString(limit - 1, u'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headerTexts(PluginOutput::parse(c.text)), c.header);
    }
}

TEST(PluginOutputTest, ReadsParametersAfterTheFirstSeparator)
{
    // A bar needs a space on both sides to separate, so "a|b" stays whole.
    const PluginItem plain = PluginItem::parse(u"a|b | ");
    EXPECT_EQ(plain.text, QStringLiteral("a|b"));
    EXPECT_EQ(plain.params, PluginParams {});

    const PluginItem untrimmed = PluginItem::parse(u"  a  | color=red");
    // Just one space before the bar belongs to the separator; the other stays in the text.
    EXPECT_EQ(untrimmed.text, QStringLiteral("  a "));
    EXPECT_EQ(untrimmed.params.color, QStringLiteral("red"));

    // A key after a second separator is read together with the bar and matches nothing.
    const PluginItem twice = PluginItem::parse(u"a | href=x | color=red");
    EXPECT_EQ(twice.text, QStringLiteral("a"));
    EXPECT_EQ(twice.params.href, QStringLiteral("x"));
    EXPECT_EQ(twice.params.color, std::nullopt);
}

TEST(PluginOutputTest, ReadsEachParameterKey)
{
    // Starts from default parameters, so each row names just the fields that should differ, and
    // comparing whole objects also catches a key that changes something else.
    auto with = [](auto change) {
        PluginParams params;
        change(params);
        return params;
    };
    struct Case {
        const char* text;
        PluginParams expected;
    };
    const Case cases[] = {
        {"href=x color=red", with([](auto& p) { p.href = "x"; p.color = "red"; })},
        {"COLOR=red Href=x", with([](auto& p) { p.href = "x"; p.color = "red"; })},
        {"word href=x", {}},
        {"href=   x", with([](auto& p) { p.href = "x"; })},
        {"href=", with([](auto& p) { p.href = ""; })},
        {"href=\"a  b\"color=red", with([](auto& p) { p.href = "a  b"; p.color = "red"; })},
        {"href=\"a b", with([](auto& p) { p.href = "a b"; })},
        {"bash=/x shell=/y", with([](auto& p) { p.bash = "/y"; })},
        {"param3=c PARAM1=a", with([](auto& p) { p.bashParams = {"a", "", "c"}; })},
        {"param1=a param1=b", with([](auto& p) { p.bashParams = {"b"}; })},
        {"param=x param0=x param-1=x paramx=x param65=x param99999999999999999999=x", {}},
        {"param64=x", with([](auto& p) { p.bashParams = QStringList(63, QString()) << "x"; })},
        {"length=5 length=0 length=-3 length=5x", with([](auto& p) { p.length = 5; })},
        {"length=+7", with([](auto& p) { p.length = 7; })},
        {"size=12.5 size=12pt size=inf size=nan size=1e999 size=", with([](auto& p) { p.size = 12.5; })},
        {"size=+1e1", with([](auto& p) { p.size = 10.0; })},
        {"trim=no", with([](auto& p) { p.trim = false; })},
        {"trim=off", with([](auto& p) { p.trim = false; })},
        {"trim=", with([](auto& p) { p.trim = false; })},
        {"trim=TRUE", {}},
        {"refresh=YES terminal=1", with([](auto& p) { p.refresh = true; p.terminal = true; })},
        {"refresh=on terminal=y", {}},
        {"refresh=ye\u017f terminal=TRUE", with([](auto& p) { p.terminal = true; })},
        {"image=aGk= templateImage=aGk=", with([](auto& p) { p.image = "hi"; p.templateImage = "hi"; })},
        {"image=aGk= image=aGk", {}},
        {"image=aG!=", {}},
        {"image=\"aG\nk=\"", {}},
        {"sfimage=star font=Menlo", with([](auto& p) { p.sfimage = "star"; p.font = "Menlo"; })},
        {"unknown=1 novalue", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(paramsOf(c.text), c.expected);
    }
}

TEST(PluginOutputTest, AnyTextGivesABoundedValue)
{
    const QString tenMegabytes(10 * 1024 * 1024, u'a');
    const PluginOutput longLine = PluginOutput::parse(tenMegabytes);
    // Stops the test before headerLines[0] is read from an empty list.
    ASSERT_EQ(longLine.headerLines.size(), 1u);
    EXPECT_EQ(longLine.headerLines[0].text.size(), PluginOutput::characterLimit);

    // Ten thousand dashes ask for depth 5000, yet B goes just one level below A.
    const PluginOutput deep = PluginOutput::parse(QStringLiteral("---\nA\n") + QString(10000, u'-') + u'B');
    EXPECT_EQ(outline(deep.menuItems), QStringLiteral("A{B}"));

    const char raw[] = "\xff\xfe\0x | color=\0\n---\n\x80";
    // The size is passed because the bytes contain NULs, at which a plain C string would end; the
    // minus one leaves out the literal's own terminator.
    const PluginOutput binary = PluginOutput::parse(QString::fromUtf8(raw, sizeof raw - 1));
    EXPECT_EQ(binary.headerLines.size(), 1u);
    EXPECT_EQ(binary.menuItems.size(), 1u);
}
