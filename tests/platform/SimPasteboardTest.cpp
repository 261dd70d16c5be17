#include "support/Printers.h"

#include "platform/sim/SimPasteboard.h"

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(SimPasteboard, EveryClearAndEveryWriteIsAChange)
{
    SimPasteboard pasteboard;
    const auto start = pasteboard.changeCount();

    EXPECT_EQ(pasteboard.clearContents(), start + 1);
    EXPECT_TRUE(pasteboard.writeItems({PasteboardItem::withString(QStringLiteral("a"))}));
    EXPECT_TRUE(pasteboard.writeItems({PasteboardItem::withString(QStringLiteral("a"))}));
    EXPECT_EQ(pasteboard.changeCount(), start + 3) << "the same content written again is still a change";

    // Reading is no change.
    (void)pasteboard.types();
    (void)pasteboard.string();
    EXPECT_EQ(pasteboard.changeCount(), start + 3);

    EXPECT_TRUE(pasteboard.writeItems({PasteboardItem::withData(PasteboardType::png, "png")}));
    EXPECT_EQ(pasteboard.string(), std::nullopt) << "a write replaces the whole content";
    EXPECT_EQ(pasteboard.types(), QStringList {PasteboardType::png});
}

TEST(SimPasteboard, TypedReadsAcrossItems)
{
    // A file manager's copy of two files with their names and an icon, a web link among them.
    PasteboardItem first = PasteboardItem::withFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")));
    first.setData(PasteboardType::string, "a b.txt");
    first.setData(PasteboardType::tiff, "icon-a");
    PasteboardItem link = PasteboardItem::withData(PasteboardType::fileURL, "https://example.org/");
    link.setData(PasteboardType::url, "https://example.org/");
    PasteboardItem second = PasteboardItem::withFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")));
    second.setData(PasteboardType::string, "b.txt");
    second.setData(PasteboardType::tiff, "icon-b");
    second.setData(PasteboardType::concealed, {});

    SimPasteboard pasteboard;
    pasteboard.writeItems({first, link, second});

    EXPECT_EQ(pasteboard.types(), (QStringList {PasteboardType::fileURL, PasteboardType::string, PasteboardType::tiff,
                                      PasteboardType::url, PasteboardType::concealed}));
    EXPECT_EQ(pasteboard.data(PasteboardType::tiff), QByteArray("icon-a"));
    EXPECT_EQ(pasteboard.data(PasteboardType::concealed), QByteArray());
    EXPECT_EQ(pasteboard.data(PasteboardType::png), std::nullopt);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("a b.txt"));
    EXPECT_EQ(pasteboard.fileURLs(), (std::vector<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                                         QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))}))
        << "only file URLs, in pasteboard order";
}
