/*
 * Checks a drop target that takes files and images for its owner. The types the owner sets decide
 * which types are registered, and itemProviders turns a drag's data into the items to hand over.
 * The last test walks whole drags through entering, updating, leaving and dropping, and records
 * what the two callbacks receive. Whether the data is usable is settled only at the drop, not
 * while the drag hovers.
 */
#include "rowviews/FileDropTarget.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenfly;

namespace {

const QString uriList = QStringLiteral("text/uri-list");
const QString qtImage = QStringLiteral("application/x-qt-image");

QStringList withFileURLs(QStringList types)
{
    types.prepend(uriList);
    return types;
}

} // namespace

TEST(FileDropTarget, RegistersFileURLsAndTheImageTypesQtReadsForWhatItsOwnerTakes)
{
    // If Qt could read no image types, the expected lists below would be nearly empty and the
    // cases would prove little.
    ASSERT_TRUE(FileDropTarget::imageTypes().contains(QStringLiteral("image/png")));
    struct Case {
        const char* name;
        QStringList types;
        QStringList registered;
    };
    const Case cases[] = {
        {"files", {uriList}, {uriList}},
        {"files and images", {uriList, qtImage}, withFileURLs(FileDropTarget::imageTypes())},
        {"one image type brings every image type", {QStringLiteral("image/png")}, FileDropTarget::imageTypes()},
        {"text only", {QStringLiteral("text/plain")}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileDropTarget target;
        target.setTypes(c.types);
        EXPECT_EQ(target.registeredTypes(), c.registered);
    }
}

TEST(FileDropTarget, ItemProvidersHoldOneFileURLEachOrTheFirstImageTheDragGives)
{
    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/first.txt"));
    const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/Second Folder"));
    const QUrl web(QStringLiteral("https://example.org/page.html"));
    // Not a decodable picture: the bytes must be handed on as they came, without a pass through an
    // image decoder.
    const QByteArray png("\x89PNG pretend", 12);

    QMimeData files;
    files.setUrls({first, web, second});
    // File URLs win over a picture in the same drag, and the web address is skipped: three URLs
    // and a PNG give two providers.
    files.setData(QStringLiteral("image/png"), png);
    const auto fromFiles = FileDropTarget::itemProviders(&files);
    ASSERT_EQ(fromFiles.size(), 2u);
    EXPECT_EQ(fromFiles[0]->urls(), QList<QUrl> {first});
    EXPECT_EQ(fromFiles[1]->urls(), QList<QUrl> {second});

    // Only a web address besides the picture: the picture is what was dropped.
    QMimeData image;
    image.setUrls({web});
    image.setText(QStringLiteral("caption"));
    // Comes before the PNG on purpose: the first image type counts only if Qt can read it. The
    // JPEG after it must be left out as well.
    image.setData(QStringLiteral("image/x-unknown-kind"), "junk");
    image.setData(QStringLiteral("image/png"), png);
    image.setData(QStringLiteral("image/jpeg"), "jpeg");
    const auto fromImage = FileDropTarget::itemProviders(&image);
    ASSERT_EQ(fromImage.size(), 1u);
    EXPECT_EQ(fromImage[0]->formats(), QStringList {QStringLiteral("image/png")});
    EXPECT_EQ(fromImage[0]->data(QStringLiteral("image/png")), png);

    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QMimeData inProcess;
    // An image set this way has no encoded bytes under a file format, so it has to travel as a
    // QImage.
    inProcess.setImageData(picture);
    const auto fromInProcess = FileDropTarget::itemProviders(&inProcess);
    ASSERT_EQ(fromInProcess.size(), 1u);
    EXPECT_EQ(qvariant_cast<QImage>(fromInProcess[0]->imageData()), picture);

    QMimeData text;
    text.setText(QStringLiteral("just words"));
    QMimeData emptyImage;
    // An image type that is offered without bytes counts as no image.
    emptyImage.setData(QStringLiteral("image/png"), QByteArray());
    EXPECT_TRUE(FileDropTarget::itemProviders(&text).empty());
    EXPECT_TRUE(FileDropTarget::itemProviders(&emptyImage).empty());
    EXPECT_TRUE(FileDropTarget::itemProviders(nullptr).empty());
}

TEST(FileDropTarget, TellsTheOwnerOfTheDragAndHandsOverOnlyUsableDrops)
{
    std::vector<bool> targeted;
    std::vector<FileDropTarget::ItemProviders> drops;
    FileDropTarget target;
    target.setTypes({uriList, qtImage});
    target.setOnTargeted([&](bool isTargeted) { targeted.push_back(isTargeted); });
    target.setOnDrop([&](FileDropTarget::ItemProviders providers) { drops.push_back(std::move(providers)); });

    QMimeData text;
    text.setText(QStringLiteral("just words"));
    DragInfo drag;
    drag.mimeData = &text;
    drag.sequenceNumber = 1;
    // Plain text is accepted and answered with a copy while it hovers. Only performDragOperation
    // refuses it, and then the drop callback stays silent.
    EXPECT_TRUE(target.acceptsDrag(drag));
    EXPECT_EQ(target.draggingEntered(drag), Qt::CopyAction);
    EXPECT_EQ(target.draggingUpdated(drag), Qt::CopyAction);
    EXPECT_FALSE(target.performDragOperation(drag));
    target.draggingEnded();
    EXPECT_TRUE(drops.empty());

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
    drag.mimeData = &file;
    EXPECT_EQ(target.draggingEntered(drag), Qt::CopyAction);
    target.draggingExited();
    // The drop must still work after the exit has ended the highlight.
    EXPECT_TRUE(target.performDragOperation(drag));
    ASSERT_EQ(drops.size(), 1u);
    ASSERT_EQ(drops[0].size(), 1u);
    EXPECT_EQ(drops[0][0]->urls(), file.urls());
    // Two drags give one true and one false each. The update adds no report, and neither does a
    // drag that is ended twice, by a drop and by an exit or end.
    EXPECT_EQ(targeted, (std::vector<bool> {true, false, true, false}));
}
