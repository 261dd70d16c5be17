#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

TEST(SimFileThumbnailerTest, AnswersWhatTheTestSetAndRecordsEveryRequest)
{
    SimDesktop desktop;
    const QUrl picture = QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png"));
    const QUrl broken = QUrl::fromLocalFile(QStringLiteral("/tmp/broken.pdf"));
    const QUrl unknown = QUrl::fromLocalFile(QStringLiteral("/tmp/unknown.txt"));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    desktop.fileThumbnailer().setImage(picture, image);
    desktop.fileThumbnailer().setError(broken, QStringLiteral("The file is damaged."));

    std::vector<std::expected<QImage, QString>> answers;
    for (const auto& url : {picture, broken, unknown})
        desktop.platform().fileThumbnailer.thumbnail(url, {256, 256}, 2.0, [&](auto result) { answers.push_back(std::move(result)); });

    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], image);
    EXPECT_EQ(answers[1], std::unexpected(QStringLiteral("The file is damaged.")));
    EXPECT_FALSE(answers[2].has_value());
    EXPECT_EQ(desktop.fileThumbnailer().requests(),
        (std::vector<SimFileThumbnailer::Request> {{picture, {256, 256}, 2.0}, {broken, {256, 256}, 2.0}, {unknown, {256, 256}, 2.0}}));
}

} // namespace
