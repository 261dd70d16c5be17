#include "ui/QuickLookWindow.h"
#include "ui/WidgetQuickLookPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using Content = QuickLookWindow::Content;

namespace {

// Set LUMENFLY_QUICKLOOK_SNAPSHOTS to a folder to look at what each case shows.
void snapshot(QWidget& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("LUMENFLY_QUICKLOOK_SNAPSHOTS");
    if (!folder.isEmpty())
        window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void press(QObject& receiver, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &event);
}

class QuickLookWindowTest : public testing::Test {
protected:
    QuickLookWindowTest()
    {
        QImage picture(600, 400, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QPainter painter(&picture);
        painter.fillRect(QRect(200, 130, 200, 140), QColor(250, 200, 40));
        painter.end();
        picture.save(path("harbour.png"), "PNG");

        QFile text(path("notes.txt"));
        text.open(QIODevice::WriteOnly);
        text.write("First line of the notes.\nSecond line.\n");
        // Far more than the window reads.
        text.write(QByteArray(QuickLookWindow::textPrefixLength, 'x'));

        QFile other(path("archive.bin"));
        other.open(QIODevice::WriteOnly);
        other.write(QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
    }

    QString path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(path(name)); }

    QTemporaryDir folder;
    WidgetQuickLookPanel panel;
};

TEST_F(QuickLookWindowTest, ShowsEachKindOfFileTitledByItsName)
{
    struct Case {
        const char* name;
        Content content;
    };
    const Case cases[] = {{"harbour.png", Content::image}, {"notes.txt", Content::text}, {"archive.bin", Content::icon}};
    EXPECT_FALSE(panel.exists());
    panel.setItems({url("harbour.png"), url("notes.txt"), url("archive.bin")});
    panel.reloadData();
    ASSERT_TRUE(panel.exists());
    EXPECT_FALSE(panel.isVisible());
    panel.setCurrentIndex(0);
    panel.orderFront();
    EXPECT_TRUE(panel.isVisible());

    QuickLookWindow& window = *panel.window();
    for (int index = 0; index < 3; ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        panel.setCurrentIndex(index);
        EXPECT_EQ(window.file(), url(c.name));
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.name));
        EXPECT_EQ(window.content(), c.content);
        snapshot(window, QString::fromUtf8(c.name));
    }
    // The window takes the picture's size.
    panel.setCurrentIndex(0);
    EXPECT_EQ(window.size(), QSize(600, 400));
}

TEST_F(QuickLookWindowTest, ALargeImageIsDecodedAndShownWithinTheScreen)
{
    QImage picture(4000, 1000, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 90));
    ASSERT_TRUE(picture.save(path("panorama.png"), "PNG"));

    QuickLookWindow window;
    window.showFile(url("panorama.png"));
    EXPECT_EQ(window.content(), Content::image);
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(window.size(), QSize(4000, 1000).scaled(available, Qt::KeepAspectRatio));
    snapshot(window, QStringLiteral("panorama.png"));
}

TEST_F(QuickLookWindowTest, ReadsOnlyTheStartOfALongText)
{
    QuickLookWindow window;
    window.showFile(url("notes.txt"));
    const auto* text = window.findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("First line of the notes.\nSecond line.\nxxx")));
    EXPECT_EQ(text->toPlainText().size(), QuickLookWindow::textPrefixLength);
}

TEST_F(QuickLookWindowTest, EscapeAndSpaceCloseIt)
{
    panel.setItems({url("notes.txt")});
    panel.reloadData();
    panel.setCurrentIndex(0);
    auto* text = panel.window()->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    const std::pair<QObject*, Qt::Key> presses[] = {
        {panel.window(), Qt::Key_Escape},
        {panel.window(), Qt::Key_Space},
        {text, Qt::Key_Escape},
        {text, Qt::Key_Space},
    };
    for (const auto& [receiver, key] : presses) {
        SCOPED_TRACE(key);
        panel.orderFront();
        ASSERT_TRUE(panel.isVisible());
        press(*receiver, key);
        EXPECT_FALSE(panel.isVisible());
    }
}

} // namespace
