/*
 * Answers workspace queries for this process alone and opens pages, files and programs through Qt,
 * xdg-open, the session bus or a detached process. The activity flag is set on construction, kept
 * current by Qt's state signal and read by self(), from which both application queries are built.
 * Requests aimed at a process id are refused. The outcome from xdg-open or the file manager
 * arrives later through the event loop, so the calls that ask for it return before it is known.
 */
#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/DesktopLaunch.h"
#include "runtime/BuildSettings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <memory>

namespace lumenfly {

LinuxWorkspace::LinuxWorkspace() : isActive(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The connection is tied to context, so it ends when the workspace is destroyed and the
        // captured this is not used afterwards.
        QObject::connect(application, &QGuiApplication::applicationStateChanged, &context,
            [this](Qt::ApplicationState state) { isActive = state == Qt::ApplicationActive; });
    }
}

LinuxWorkspace::~LinuxWorkspace()
{
    // Deleting a running QProcess kills it and waits for its end, which can emit signals;
    // disconnecting first keeps tell from running during destruction.
    for (QProcess* opener : context.findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(opener, nullptr, nullptr, nullptr);
        delete opener;
    }
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const
{
    return {self()};
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication() const
{
    auto application = self();
    if (!application.isActive)
        return std::nullopt;
    return application;
}

bool LinuxWorkspace::activate(std::int32_t, ActivationOptions)
{
    return false;
}

bool LinuxWorkspace::hide(std::int32_t)
{
    return false;
}

bool LinuxWorkspace::unhide(std::int32_t)
{
    return false;
}

bool LinuxWorkspace::terminate(std::int32_t)
{
    return false;
}

bool LinuxWorkspace::forceTerminate(std::int32_t)
{
    return false;
}

bool LinuxWorkspace::open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void LinuxWorkspace::openWebPage(const QUrl& url, std::function<void(bool isShown)> done)
{
    // Owned by the workspace, so a page still opening when it goes is let go with it.
    auto* opener = new QProcess(&context);
    // Shared because tell is copied into both connections; whichever reports first sets it, and
    // done runs at most once.
    auto told = std::make_shared<bool>(false);
    const auto tell = [this, opener, told, done = std::move(done)](bool isShown) {
        if (*told)
            return;
        *told = true;
        opener->deleteLater();
        // Queued, so done runs from the event loop, not inside openWebPage or a QProcess signal,
        // and a call still pending when context is destroyed is dropped.
        QMetaObject::invokeMethod(&context, [done, isShown] {
            if (done)
                done(isShown);
        }, Qt::QueuedConnection);
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [tell](QProcess::ProcessError error) {
        // A program that did not start emits no finished signal, so it is reported here; a crash
        // does emit one and is left to it.
        if (error == QProcess::FailedToStart)
            tell(false);
    });
    // xdg-open waits for a browser it starts itself; a browser already running takes the page and
    // xdg-open ends at once.
    QObject::connect(opener, &QProcess::finished, opener, [tell](int exitCode, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && exitCode == 0);
    });
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

namespace {

void openParentFolders(const QList<QUrl>& urls)
{
    // One folder per parent: /a/x, /a/y and /b/z open /a and /b once each, and URLs that are not
    // local files are skipped.
    QList<QUrl> folders;
    for (const QUrl& url : urls) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
        if (url.isLocalFile() && !folders.contains(folder))
            folders << folder;
    }
    for (const QUrl& folder : folders)
        QDesktopServices::openUrl(folder);
}

} // namespace

// Returns true for a list that is not empty, before it is known whether anything was shown; only
// an empty list gives false.
bool LinuxWorkspace::reveal(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParentFolders(urls);
        return true;
    }
    QStringList uris;
    for (const QUrl& url : urls)
        uris << url.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Answered by the file manager, or by the bus when there is none; the application owns the wait.
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The handler holds its own copy of urls, as the caller's list may be gone when the answer
    // arrives.
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer, [urls](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            openParentFolders(urls);
        finished->deleteLater();
    });
    return true;
}

void LinuxWorkspace::openApplication(const QUrl& applicationURL, OpenConfiguration, OpenCompletion completion)
{
    // Stays empty on success; completion is called with it before this method returns.
    std::optional<QString> error;
    const QFileInfo program(applicationURL.toLocalFile());
    // Checked before the executable test, because a desktop entry need not be executable.
    if (applicationURL.isLocalFile() && program.suffix().toLower() == u"desktop")
        error = DesktopLaunch::launch(program.absoluteFilePath());
    else if (!applicationURL.isLocalFile() || !program.isFile() || !program.isExecutable())
        error = QStringLiteral("“%1” is not an application.").arg(applicationURL.toDisplayString(QUrl::PreferLocalFile));
    else if (!QProcess::startDetached(program.absoluteFilePath(), {}))
        error = QStringLiteral("“%1” could not be started.").arg(program.absoluteFilePath());
    if (completion)
        completion(error);
}

RunningApplication LinuxWorkspace::self() const
{
    RunningApplication application;
    application.pid = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    application.bundleIdentifier = QStringLiteral(LUMENFLY_BUNDLE_ID);
    if (const QString name = QGuiApplication::applicationDisplayName(); !name.isEmpty())
        application.localizedName = name;
    application.bundleURL = QUrl::fromLocalFile(QCoreApplication::applicationFilePath());
    // The panel never shows in a task bar, like an accessory application.
    application.activationPolicy = ActivationPolicy::accessory;
    application.isActive = isActive.load();
    return application;
}

} // namespace lumenfly
