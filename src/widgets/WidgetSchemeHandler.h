#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <expected>
#include <functional>
#include <optional>

namespace lumenfly {

class Executor;

// Answers every "lumenfly-widget" request with a file of the requesting widget's own folder, and
// nothing outside it. Files are found and read on the blocking pool, so a huge page never holds
// up the panel. Lives on the main thread, installed on the widgets' profile.
class WidgetSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    // `folderOf` gives the live folder of an origin host, or "".
    WidgetSchemeHandler(Executor& executor, std::function<QString(const QString& originHost)> folderOf, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The decoded path relative to the folder, "widget.html" for none; nothing when a piece is "..".
    static std::optional<QString> resolvePath(const QUrl& url);
    // The content type by the file's extension, in any letter case.
    static QString mimeType(const QString& filePath);
    // The file a request for `url` reads in `folder`, with links resolved, or the reason it is
    // refused ("invalid path", "outside widget folder", "file not readable"). Touches the disk.
    static std::expected<QString, QString> locate(const QString& folder, const QUrl& url);

    struct File {
        QByteArray contentType;
        QByteArray contents;
    };
    // locate() then the whole file. Touches the disk.
    static std::expected<File, QString> read(const QString& folder, const QUrl& url);

private:
    Executor& executor;
    std::function<QString(const QString&)> folderOf;
};

} // namespace lumenfly
