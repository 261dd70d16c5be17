#include "support/Printers.h"

#include "platform/linux/LinuxPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

// The real clipboard of the test's GUI application (offscreen unless the run asks for a display).
class LinuxPasteboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        clipboard()->setText(QStringLiteral("probe"));
        if (!clipboard()->mimeData() || clipboard()->text() != QStringLiteral("probe"))
            GTEST_SKIP() << "this platform plugin keeps no clipboard content";
        pasteboard.emplace();
    }

    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    // What another application would put there.
    static void setForeign(const std::vector<std::pair<const char*, QByteArray>>& formats)
    {
        auto* mime = new QMimeData;
        for (const auto& [format, data] : formats)
            mime->setData(QString::fromUtf8(format), data);
        clipboard()->setMimeData(mime);
    }

    std::optional<LinuxPasteboard> pasteboard;
};

} // namespace

TEST_F(LinuxPasteboardTest, ChangeCountFollowsEveryChangeOfTheClipboard)
{
    EXPECT_EQ(pasteboard->changeCount(), 0) << "counting starts with the pasteboard";

    EXPECT_TRUE(pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("ours"))}));
    EXPECT_EQ(pasteboard->changeCount(), 1) << "our own write counts once";

    clipboard()->setText(QStringLiteral("theirs"));
    EXPECT_EQ(pasteboard->changeCount(), 2);
    clipboard()->clear();
    EXPECT_EQ(pasteboard->changeCount(), 3);

    EXPECT_EQ(pasteboard->clearContents(), 4);
    (void)pasteboard->types();
    (void)pasteboard->data(PasteboardType::string);
    EXPECT_EQ(pasteboard->changeCount(), 4) << "reading is no change";
}

TEST_F(LinuxPasteboardTest, ObserversHearOfEveryMoveOfTheCount)
{
    std::vector<std::int64_t> told;
    const auto subscription = pasteboard->observeChanges([&] { told.push_back(pasteboard->changeCount()); });
    clipboard()->setText(QStringLiteral("theirs"));
    pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("ours"))});
    (void)pasteboard->string();
    pasteboard->clearContents();
    EXPECT_EQ(told, (std::vector<std::int64_t> {1, 2, 3})) << "each change told once, with the count already moved";
}

TEST_F(LinuxPasteboardTest, WrittenItemsReadBackWithTheirTypes)
{
    PasteboardItem secret = PasteboardItem::withString(QStringLiteral("hunter2"));
    secret.setData(PasteboardType::concealed, {});
    pasteboard->writeItems({secret});
    EXPECT_EQ(pasteboard->types(), (QStringList {PasteboardType::string, PasteboardType::concealed}));
    EXPECT_EQ(pasteboard->string(), QStringLiteral("hunter2"));
    EXPECT_EQ(clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"))
        << "concealed as desktop clipboard managers understand it";

    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"));
    const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"));
    pasteboard->writeItems({PasteboardItem::withFileURL(first),
        PasteboardItem::withData(PasteboardType::url, "https://example.org/"), PasteboardItem::withFileURL(second)});
    EXPECT_EQ(pasteboard->types(), (QStringList {PasteboardType::fileURL, PasteboardType::url}));
    EXPECT_EQ(pasteboard->fileURLs(), (std::vector<QUrl> {first, second}));
    EXPECT_EQ(pasteboard->data(PasteboardType::url), QByteArray("https://example.org/"));
    EXPECT_EQ(pasteboard->string(), std::nullopt);

    const QByteArray png("\x89PNG\r\n\x1a\n\x00\xff", 10);
    PasteboardItem image = PasteboardItem::withData(PasteboardType::png, png);
    image.setData(PasteboardType::transient, {});
    pasteboard->writeItems({image});
    EXPECT_EQ(pasteboard->types(), (QStringList {PasteboardType::png, PasteboardType::transient}));
    EXPECT_EQ(pasteboard->data(PasteboardType::png), png);
    EXPECT_TRUE(pasteboard->fileURLs().empty());
}

TEST_F(LinuxPasteboardTest, ForeignClipboardContentReadsAsPasteboardTypes)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> formats;
        QStringList types;
    };
    const Case cases[] = {
        {"text with a charset", {{"text/plain;charset=utf-8", "Grüße"}}, {PasteboardType::string}},
        {"a password manager's secret", {{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}},
            {PasteboardType::string, PasteboardType::concealed}},
        {"a password manager's other hint", {{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "public"}},
            {PasteboardType::string, QStringLiteral("x-kde-passwordManagerHint")}},
        {"rich text and an image", {{"application/rtf", "{\\rtf1}"}, {"image/png", "png"}, {"image/jpeg", "jpg"}},
            {PasteboardType::rtf, PasteboardType::png, PasteboardType::jpeg}},
        {"a web link only", {{"text/uri-list", "https://example.org/\r\n"}}, {PasteboardType::url}},
        {"an application's own type", {{"application/x-foo", "x"}}, {QStringLiteral("application/x-foo")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setForeign(c.formats);
        EXPECT_EQ(pasteboard->types(), c.types);
    }

    setForeign({{"text/plain;charset=utf-8", "Grüße"}, {"x-kde-passwordManagerHint", "public"}});
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Grüße"));
    EXPECT_EQ(pasteboard->data(PasteboardType::concealed), std::nullopt);
    EXPECT_TRUE(pasteboard->fileURLs().empty());
}
