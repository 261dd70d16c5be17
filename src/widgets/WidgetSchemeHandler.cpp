/*
 * Serves widget requests from disk in two thread hops. requestStarted() picks the folder on the
 * main thread, posts read() to the blocking pool, and the result is posted back to the main
 * thread, where the job is answered or failed. read() gets its path from locate(), which refuses
 * what resolves outside the folder and itself starts from the decoded path of resolvePath(). These
 * helpers are static, so the pool work uses copies and no handler state. The page sees the same
 * "not found" for each refusal; the reason goes to the log.
 */
#include "widgets/WidgetSchemeHandler.h"

#include "runtime/AppLog.h"
#include "runtime/Executor.h"
#include "runtime/RegularFile.h"
#include "widgets/WidgetScheme.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

namespace lumenfly {

namespace {

void fail(QWebEngineUrlRequestJob& job, const QString& reason)
{
    const QUrl url = job.requestUrl();
    AppLog::providers().error("widget scheme handler: %{public}s \u2014 %{public}s",
        {reason, url.isEmpty() ? QStringLiteral("?") : url.toString(QUrl::FullyEncoded)});
    job.fail(QWebEngineUrlRequestJob::UrlNotFound);
}

bool hasControlCharacter(const QString& text)
{
    // Tested on the decoded path, so "%0A" in a URL is caught here as the line feed it stands for.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

WidgetSchemeHandler::WidgetSchemeHandler(Executor& executor, std::function<QString(const QString&)> folderOf, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , executor(executor)
    , folderOf(std::move(folderOf))
{
}

void WidgetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    // A page's own requests are served from its folder whatever host they name; only a navigation
    // the application started (no initiator) is found by the host it names. Any other initiator
    // (an opaque one of a sandboxed frame, another scheme) has no folder.
    const QUrl initiator = job->initiator();
    QString originHost;
    if (initiator.isEmpty())
        originHost = job->requestUrl().host();
    else if (initiator.scheme() == widgetScheme)
        originHost = initiator.host();
    // Looked up before the hop, so the pool works on a copy of the folder and never calls
    // folderOf.
    const QString folder = originHost.isEmpty() ? QString() : folderOf(originHost);
    if (folder.isEmpty()) {
        fail(*job, QStringLiteral("no such widget"));
        return;
    }
    // The job can be deleted while the file is being read. Its URL is therefore copied out now,
    // and the guarded pointer is looked at only back on the main thread.
    executor.blockingPool().post([job = QPointer(job), folder, url = job->requestUrl(), &main = executor.main()] {
        auto file = read(folder, url);
        main.post([job, file = std::move(file)] {
            if (!job)
                return;
            if (!file) {
                fail(*job, file.error());
                return;
            }
            // Owned by the job, so the buffer stays readable for as long as the job does and goes
            // with it.
            auto* device = new QBuffer(job);
            device->setData(file->contents);
            job->reply(file->contentType, device);
        });
    });
}

std::optional<QString> WidgetSchemeHandler::resolvePath(const QUrl& url)
{
    // Decoding comes before the split, so an escaped ".." or slash is judged like a plain one:
    // "/a/%2e%2e/b" becomes "a/../b" and is refused.
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty())
        return QStringLiteral("widget.html");
    // Whole pieces are compared, so a name such as "a..b" passes.
    const auto pieces = path.split(u'/', Qt::SkipEmptyParts);
    if (pieces.contains(QStringLiteral("..")))
        return std::nullopt;
    return path;
}

QString WidgetSchemeHandler::mimeType(const QString& filePath)
{
    struct Type {
        const char* extension;
        const char* contentType;
    };
    static constexpr Type types[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"mjs", "application/javascript; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
    };
    // Only the part after the last dot counts: "app.min.JS" gives "js".
    const QString extension = QFileInfo(filePath).suffix().toLower();
    for (const auto& type : types) {
        if (extension == QLatin1String(type.extension))
            return QString::fromLatin1(type.contentType);
    }
    return QStringLiteral("application/octet-stream");
}

std::expected<QString, QString> WidgetSchemeHandler::locate(const QString& folder, const QUrl& url)
{
    const auto relative = resolvePath(url);
    if (!relative || hasControlCharacter(*relative))
        return std::unexpected(QStringLiteral("invalid path"));
    if (!RegularFile::checkFolderOrMissing(folder))
        return std::unexpected(QStringLiteral("file not readable"));
    // canonicalFilePath() resolves links and gives an empty string for a path that does not exist,
    // which is why both results are tested before they are compared.
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(folder + u'/' + *relative).canonicalFilePath();
    if (base.isEmpty() || file.isEmpty())
        return std::unexpected(QStringLiteral("file not readable"));
    // Without the closing slash, "/w/clock" would also match "/w/clock2/a.js". A base of "/"
    // already ends in one.
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    if (file != base && !file.startsWith(prefix))
        return std::unexpected(QStringLiteral("outside widget folder"));
    return file;
}

std::expected<WidgetSchemeHandler::File, QString> WidgetSchemeHandler::read(const QString& folder, const QUrl& url)
{
    const auto path = locate(folder, url);
    if (!path)
        return std::unexpected(path.error());
    // A FIFO would hold a thread of the shared pool for ever, and a device feed it without end.
    auto file = RegularFile::open(*path);
    if (!file)
        return std::unexpected(QStringLiteral("file not readable"));
    // The type comes from the resolved path: a link "a.html" to "a.txt" is sent as
    // application/octet-stream.
    File answer {mimeType(*path).toUtf8(), (*file)->readAll()};
    // readAll() has no way to report an error and may return a part of the file, so the device is
    // asked afterwards.
    if ((*file)->error() != QFileDevice::NoError)
        return std::unexpected(QStringLiteral("file not readable"));
    return answer;
}

} // namespace lumenfly
