#include "platform/linux/LinuxFileThumbnailer.h"

#include "support/EventLoop.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

using Result = std::expected<QImage, QString>;

// What the cache's thumbnails say of the files they were made from.
const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// The answer arrives on a worker thread, or on the main thread for an icon.
struct Answer {
    std::mutex mutex;
    std::optional<Result> result;

    std::optional<Result> take()
    {
        std::lock_guard lock(mutex);
        return result;
    }
};

QImage filled(QSize size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : body) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    QByteArray length(4, '\0'), checksum(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    qToBigEndian(~crc, checksum.data());
    return length + body + checksum;
}

// A valid PNG header for an image of `side` × `side` pixels, with no pixels behind it.
QByteArray pngClaiming(quint32 side)
{
    QByteArray header(13, '\0');
    qToBigEndian(side, header.data());
    qToBigEndian(side, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00", 4))
        + chunk("IEND", {});
}

class LinuxFileThumbnailerTest : public testing::Test {
protected:
    QString thumbnails() const { return root.filePath(QStringLiteral("thumbnails")); }

    QString writeImage(const QString& name, const QImage& image)
    {
        const QString path = root.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        return path;
    }

    // The cache's picture of `path` in `folder` ("normal", "large" ...), made when the file was
    // last changed `secondsOff` from now, of the file `madeOf` says, else of `path`.
    void cache(const QString& path, const QString& folder, QImage picture, qint64 secondsOff, const QString& madeOf = {})
    {
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
        const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
        ASSERT_TRUE(QDir().mkpath(QDir(thumbnails()).filePath(folder)));
        picture.setText(QStringLiteral("Thumb::URI"),
            QString::fromLatin1(madeOf.isEmpty() ? uri : QUrl::fromLocalFile(madeOf).toEncoded()));
        picture.setText(QStringLiteral("Thumb::MTime"), QString::number(modified.toSecsSinceEpoch() + secondsOff));
        ASSERT_TRUE(picture.save(QDir(thumbnails()).filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png")), "PNG"));
    }

    Result ask(const QString& path, SizeF size, double scale)
    {
        auto answer = std::make_shared<Answer>();
        thumbnailer.thumbnail(QUrl::fromLocalFile(path), size, scale, [answer](Result result) {
            std::lock_guard lock(answer->mutex);
            answer->result = std::move(result);
        });
        EXPECT_TRUE(test::spinUntil([&] { return answer->take().has_value(); }, 10s));
        return answer->take().value_or(std::unexpected(QStringLiteral("no answer")));
    }

    QTemporaryDir root;
    LinuxFileThumbnailer thumbnailer {thumbnails()};
};

TEST_F(LinuxFileThumbnailerTest, UsesTheSharedCacheOnlyWhileItMatchesTheFile)
{
    struct Case {
        const char* name;
        const char* folder;
        qint64 secondsOff;
        SizeF size;
        double scale;
        QColor color;
        QSize pixels;
        const char* madeOf = "";
    };
    // The file is red and 600 × 400; the cache's pictures are blue.
    const Case cases[] = {
        {"large, current", "large", 0, {256, 256}, 2.0, Qt::blue, {256, 128}},
        {"normal, current, fitted to the request", "normal", 0, {32, 32}, 2.0, Qt::blue, {64, 32}},
        {"large, stale", "large", -1, {256, 256}, 2.0, Qt::red, {512, 341}},
        {"normal, made after the change", "normal", 60, {64, 64}, 1.0, Qt::red, {64, 42}},
        {"normal when large is wanted", "normal", 0, {150, 150}, 1.0, Qt::red, {150, 100}},
        {"large when normal is wanted", "large", 0, {64, 64}, 1.0, Qt::blue, {64, 32}},
        {"normal, of another file", "normal", 0, {64, 64}, 1.0, Qt::red, {64, 42}, "other.png"},
    };
    const std::map<QString, QSize> cachedSizes {{QStringLiteral("normal"), {128, 64}}, {QStringLiteral("large"), {256, 128}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(thumbnails()).removeRecursively());
        const QString path = writeImage(QStringLiteral("photo.png"), filled({600, 400}, Qt::red));
        const QString madeOf = *c.madeOf ? root.filePath(QString::fromLatin1(c.madeOf)) : QString();
        cache(path, QString::fromLatin1(c.folder), filled(cachedSizes.at(QString::fromLatin1(c.folder)), Qt::blue), c.secondsOff, madeOf);

        const Result result = ask(path, c.size, c.scale);
        ASSERT_TRUE(result.has_value()) << result.error().toStdString();
        EXPECT_EQ(result->size(), c.pixels);
        EXPECT_EQ(result->pixelColor(result->width() / 2, result->height() / 2), c.color);
    }
}

// A document's smaller picture beats the icon of its type, as nothing else draws its content.
TEST_F(LinuxFileThumbnailerTest, ShowsADocumentBySmallerPictureOfTheCache)
{
    const QString path = root.filePath(QStringLiteral("report.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    cache(path, QStringLiteral("normal"), filled({96, 128}, Qt::blue), 0);

    const Result result = ask(path, {256, 256}, 2.0);
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(result->size(), QSize(96, 128));
    EXPECT_EQ(result->pixelColor(48, 64), QColor(Qt::blue));
}

TEST_F(LinuxFileThumbnailerTest, DecodesImagesWithinTheRequestNeverEnlarged)
{
    struct Case {
        QSize image;
        SizeF size;
        double scale;
        QSize pixels;
    };
    const Case cases[] = {
        {{1000, 500}, {100, 100}, 2.0, {200, 100}},
        {{300, 1200}, {256, 256}, 2.0, {128, 512}},
        {{50, 40}, {256, 256}, 2.0, {50, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        const QString path = writeImage(QStringLiteral("picture.png"), filled(c.image, Qt::green));
        const Result result = ask(path, c.size, c.scale);
        ASSERT_TRUE(result.has_value()) << result.error().toStdString();
        EXPECT_EQ(result->size(), c.pixels);
        EXPECT_EQ(result->pixelColor(result->width() / 2, result->height() / 2), QColor(Qt::green));
    }
}

TEST_F(LinuxFileThumbnailerTest, RefusesAHeaderClaimingAHugeImageAndAMissingFile)
{
    const QString huge = root.filePath(QStringLiteral("huge.png"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngClaiming(100'000));
    file.close();
    EXPECT_EQ(ask(huge, {256, 256}, 2.0), Result(std::unexpected(QStringLiteral("The image \"huge.png\" is too large to preview."))));

    EXPECT_EQ(ask(root.filePath(QStringLiteral("gone.png")), {256, 256}, 2.0),
        Result(std::unexpected(QStringLiteral("The file \"gone.png\" does not exist."))));
}

TEST_F(LinuxFileThumbnailerTest, OtherFilesShowTheIconOfTheirType)
{
    const QString path = root.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Nothing to see here.\n");
    file.close();

    const Result result = ask(path, {64, 64}, 2.0);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName())).isNull()) {
        // No icon theme here: the caller hears why there is no picture.
        EXPECT_EQ(result, Result(std::unexpected(QStringLiteral("No thumbnail or icon for \"notes.txt\"."))));
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_FALSE(result->isNull());
    EXPECT_LE(result->width(), 128);
    EXPECT_LE(result->height(), 128);
}

} // namespace
