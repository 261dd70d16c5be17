#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace lumenfly {

class ImagePreview;

// A plain preview of one file in a window of its own: an image fitted to the window, the start of
// a text file, or else the icon of the file's type with its name. Escape or Space closes it.
class QuickLookWindow final : public QWidget {
public:
    enum class Content { none, image, text, icon };

    // Enough text to read the start of a log or source file without holding a large one.
    static constexpr qint64 textPrefixLength = 256 * 1024;

    QuickLookWindow();

    void showFile(const QUrl& file);

    QUrl file() const { return shownFile; }
    Content content() const { return shownContent; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The text's own keys come first; Escape and Space still close.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isClosingKey(const QKeyEvent& event);
    bool showImage(const QString& path);
    bool showText(const QString& path);
    void showIcon(const QString& path);
    // The window's size for content of `preferred` points, within the screen's free area.
    void resizeWithin(QSize preferred);
    QRect availableGeometry() const;

    QUrl shownFile;
    Content shownContent = Content::none;
    QStackedLayout* pages = nullptr;
    ImagePreview* imagePage = nullptr;
    QPlainTextEdit* textPage = nullptr;
    QWidget* iconPage = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* nameLabel = nullptr;
};

} // namespace lumenfly
