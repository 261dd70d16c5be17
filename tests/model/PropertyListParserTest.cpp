/*
 * Feeds hand-built binary and XML property lists to PropertyListParser and checks which ones it
 * accepts. The helpers produce the bytes, and each test walks a table of named cases that probes
 * the nesting limit from both sides. For binary lists, parse() has to agree with isSafeToParse()
 * case by case. The XML table asks isSafeToParse() alone and is followed by one real parse at the
 * limit.
 */
#include "ModelTestSupport.h"

#include "model/PropertyListParser.h"

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

constexpr int limit = PropertyListParser::maximumDepth;

// In the marker byte the high half 5 means an ASCII string and the low half is its length, so "k"
// becomes 0x51 and the letter. This works for up to 14 characters; a low half of 15 would announce
// a separate length.
QByteArray binaryString(const char* text)
{
    return QByteArray(1, static_cast<char>(0x50 | qstrlen(text))) + text;
}

// The body goes in unescaped, so a case can put comments, CDATA or stray tags exactly where it
// wants them.
QByteArray xml(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
        + body + "</plist>\n";
}

QByteArray repeated(const char* text, int count)
{
    return QByteArray(text).repeated(count);
}

// `count` arrays, each holding the next one twice: a tree of 2^count copies from a few bytes.
QByteArray sharedChain(int count)
{
    std::vector<QByteArray> objects;
    // The object at index level - 1 names index level twice. A count of 3 gives {1, 1}, {2, 2} and
    // an empty array.
    for (int level = 1; level < count; ++level)
        objects.push_back(binaryContainer({static_cast<std::uint32_t>(level), static_cast<std::uint32_t>(level)}));
    objects.push_back(binaryContainer({}));
    return binaryPropertyList(objects);
}

} // namespace

TEST(PropertyListParserTest, BinaryObjectsAreWalkedWithoutRecursion)
{
    struct Case {
        const char* name;
        QByteArray data;
        bool isSafe;
    };
    // Sharing alone is no reason to refuse: one string used four times passes, while the chain of
    // 40 arrays fails although it has few objects. chopped(4) cuts bytes off the dictionary, so
    // its header promises more references than follow it.
    const Case cases[] = {
        {"nested to the limit", nestedBinaryArrays(limit), true},
        {"one deeper", nestedBinaryArrays(limit + 1), false},
        {"far deeper", nestedBinaryArrays(100'000), false},
        {"a dictionary whose keys and values share one string", binaryPropertyList({binaryContainer({1, 1, 1, 1}, true), binaryString("k")}), true},
        {"an array that holds itself", binaryPropertyList({binaryContainer({0})}), false},
        {"a cycle through two arrays", binaryPropertyList({binaryContainer({1}), binaryContainer({0})}), false},
        {"a reference past the objects", binaryPropertyList({binaryContainer({2}), binaryString("a")}), false},
        {"a dictionary cut short", binaryPropertyList({binaryContainer({1, 1, 1, 1}, true).chopped(4), binaryString("k")}), false},
        {"containers shared down a chain", sharedChain(40), false},
        {"a trailer only", QByteArray("bplist00") + QByteArray(32, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyListParser::isSafeToParse(c.data), c.isSafe);
        EXPECT_EQ(PropertyListParser::parse(c.data) != nullptr, c.isSafe);
    }
}

TEST(PropertyListParserTest, XmlDepthCountsWhatLibplistWouldNest)
{
    struct Case {
        const char* name;
        QByteArray data;
        bool isSafe;
    };
    // The cases with hidden closing tags open 300 arrays, hide 300 closing tags and open 300 more.
    // Counting the hidden tags would give a depth of 300, while 600 arrays are really open.
    // Siblings do not add up: 4000 empty containers in one array pass.
    const Case cases[] = {
        {"nested to the limit", nestedXmlArrays(limit), true},
        {"one deeper", nestedXmlArrays(limit + 1), false},
        {"far deeper", nestedXmlArrays(200'000), false},
        {"dictionaries count", xml(repeated("<dict><key>k</key>", limit + 1) + repeated("</dict>", limit + 1)), false},
        {"empty containers do not nest", xml("<array>" + repeated("<array/><dict/><array /><dict></dict>", 1000) + "</array>"), true},
        {"text, comments and CDATA", xml("<dict><!-- </dict> --><key>a&lt;</key><string><![CDATA[</dict>]]>x<!--y--></string>"
                                         "<key>b</key><true/><key>c</key><false> </false></dict>"),
            true},
        {"closing tags hidden in a comment", xml(repeated("<array>", 300) + "<!--" + repeated("</array>", 300) + "-->" + repeated("<array>", 300)),
            false},
        {"closing tags hidden in quotes", xml(repeated("<array>", 300) + "<?pi \" ?>" + repeated("</array>", 300) + "\" ?>" + repeated("<array>", 300)),
            false},
        {"a plist inside a plist", xml("<plist><array/></plist>"), false},
        {"a tag libplist does not know", xml("<array><set></set></array>"), false},
        {"an inner DTD", "<!DOCTYPE plist [ <!ENTITY a \"b\"> ]><plist><array/></plist>", false},
        {"no markup", "just text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyListParser::isSafeToParse(c.data), c.isSafe);
    }
    // The loop asks only for the verdict, so this shows that the deepest accepted list can really
    // be parsed.
    EXPECT_NE(PropertyListParser::parse(nestedXmlArrays(limit)), nullptr);
}
