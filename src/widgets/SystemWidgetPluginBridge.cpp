#include "widgets/SystemWidgetPluginBridge.h"

#include "plugins/PluginFileSafety.h"
#include "plugins/PluginInterval.h"
#include "plugins/PluginRunner.h"
#include "plugins/PluginTrust.h"
#include "runtime/AppLog.h"
#include "runtime/AtomicFileWriter.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/Concurrency.h"
#include "runtime/PrivateFiles.h"
#include "widgets/PluginBaseName.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace lumenfly {

namespace {

QString expandedTilde(const QString& path)
{
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Names that cannot be a file's name never reach a listing.
bool isPossibleFileName(const QString& name)
{
    return !name.isEmpty() && name.size() <= SystemWidgetPluginBridge::maximumNameLength && name != u'.'
        && name != QStringLiteral("..") && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

// The cache's text whatever its age: absent when it is missing, unreadable, not UTF-8 or empty.
std::optional<QString> cachedText(const QString& cacheFile)
{
    QFile file(cacheFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        return std::nullopt;
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// A modification time in the future is stale too: a clock set back keeps no cache fresh for good.
bool cacheIsStale(const QString& cacheFile, PluginInterval interval, WallTime now)
{
    const QDateTime modified = QFileInfo(cacheFile).lastModified();
    if (!modified.isValid())
        return true;
    const WallTime modifiedAt {std::chrono::milliseconds(modified.toMSecsSinceEpoch())};
    const Seconds age = now - modifiedAt;
    return age < Seconds::zero() || age >= Seconds(interval.seconds);
}

// What one request learns from the disk.
struct Lookup {
    std::optional<QString> file;
    // Absent when the file cannot be read for running.
    std::optional<QString> digest;
    std::optional<PluginOutput> freshOutput;
};

Lookup lookUp(const QStringList& folders, const QString& name, const QString& cacheDirectory, WallTime now)
{
    Lookup lookup;
    for (const QString& folder : folders) {
        lookup.file = SystemWidgetPluginBridge::findPlugin(name, expandedTilde(folder));
        if (lookup.file)
            break;
    }
    if (!lookup.file)
        return lookup;
    const auto bytes = readPluginFile(*lookup.file);
    if (!bytes)
        return lookup;
    lookup.digest = sha256Text(*bytes);
    const QString cacheFile = SystemWidgetPluginBridge::cacheFileURL(cacheDirectory, *lookup.file);
    if (cacheIsStale(cacheFile, PluginInterval::fromFileName(fileNameOf(*lookup.file)), now))
        return lookup;
    if (const auto text = cachedText(cacheFile))
        lookup.freshOutput = PluginOutput::parse(*text);
    return lookup;
}

std::optional<QString> digestOf(const QString& file)
{
    const auto bytes = readPluginFile(file);
    return bytes ? std::optional(sha256Text(*bytes)) : std::nullopt;
}

struct Outcome {
    PluginOutput output;
    // Why the cache could not be written, when it could not.
    QString cacheFailure;
};

Outcome outcomeOf(const PluginRunResult& result, const QString& cacheFile, const QString& cacheDirectory)
{
    Outcome outcome;
    // Output made of blanks is output; only no characters at all falls back on the cache.
    if (result.timedOut || result.stdout.isEmpty()) {
        if (const auto text = cachedText(cacheFile))
            outcome.output = PluginOutput::parse(*text);
        return outcome;
    }
    outcome.output = PluginOutput::parse(result.stdout);
    if (const auto made = PrivateFiles::makeFolder(cacheDirectory); !made) {
        outcome.cacheFailure = made.error();
    } else if (const auto written = AtomicFileWriter().write(cacheFile, result.stdout.toUtf8()); !written) {
        outcome.cacheFailure = written.error();
    }
    return outcome;
}

} // namespace

// One run of one plugin file, and the requests waiting for its value. Main thread only.
struct SystemWidgetPluginBridge::SharedRun {
    using Value = std::optional<PluginOutput>;

    std::optional<Value> value;
    std::vector<std::function<void(Value)>> waiters;

    void wait(std::function<void(Value)> deliver)
    {
        if (value)
            deliver(*value);
        else
            waiters.push_back(std::move(deliver));
    }

    void finish(Value result)
    {
        if (value)
            return;
        value = std::move(result);
        for (auto& deliver : std::exchange(waiters, {}))
            deliver(*value);
    }
};

SystemWidgetPluginBridge::SystemWidgetPluginBridge(std::function<QStringList()> pluginsFolders,
    std::function<PluginAllowlist()> allowlist, QString cacheDirectory, const PluginRunner& runner, Seconds timeout, Executor& executor)
    : pluginsFolders(std::move(pluginsFolders))
    , allowlist(std::move(allowlist))
    , cacheDirectory(std::move(cacheDirectory))
    , runner(runner)
    , timeout(timeout)
    , executor(executor)
{
}

SystemWidgetPluginBridge::~SystemWidgetPluginBridge()
{
    *alive = false;
}

QString SystemWidgetPluginBridge::cacheFileURL(const QString& cacheDirectory, const QString& pluginFile)
{
    return QDir(cacheDirectory).filePath(sha256Text(pluginFile.toUtf8()) + QStringLiteral(".out"));
}

std::optional<QString> SystemWidgetPluginBridge::findPlugin(const QString& name, const QString& folder)
{
    if (!isPossibleFileName(name))
        return std::nullopt;
    // Entries are never links, so resolving the folder resolves every path in it.
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    if (resolvedFolder.isEmpty())
        return std::nullopt;
    const auto pathOf = [&](const QString& fileName) {
        return resolvedFolder.endsWith(u'/') ? resolvedFolder + fileName : resolvedFolder + u'/' + fileName;
    };
    std::optional<QString> byBaseName;
    // Without hidden entries and folders, in the listing's own order.
    QDirIterator listing(resolvedFolder, QDir::Files | QDir::NoSymLinks | QDir::Executable | QDir::NoDotAndDotDot);
    while (listing.hasNext()) {
        listing.next();
        const QString fileName = listing.fileName();
        if (fileName == name)
            return pathOf(fileName);
        if (!byBaseName && pluginBaseName(fileName) == name)
            byBaseName = pathOf(fileName);
    }
    return byBaseName;
}

QCoro::Task<WidgetPluginResult> SystemWidgetPluginBridge::pluginOutput(QString name)
{
    using Status = WidgetPluginResult::Status;
    const QStringList folders = pluginsFolders ? pluginsFolders() : QStringList();
    if (folders.isEmpty())
        co_return WidgetPluginResult {Status::disabled};
    if (!isPossibleFileName(name))
        co_return WidgetPluginResult {Status::notFound};

    // Copied: the bridge may be gone when the disk answers.
    const std::weak_ptr<bool> stands = alive;
    Executor& queues = executor;
    auto reading = runOn(queues, queues.blockingPool(), [folders, name, cacheDirectory = cacheDirectory, now = queues.clock().now()] {
        return lookUp(folders, name, cacheDirectory, now);
    });
    const Lookup lookup = co_await std::move(reading);
    if (stands.expired())
        co_return WidgetPluginResult {Status::notAllowed};
    if (!lookup.file)
        co_return WidgetPluginResult {Status::notFound};
    // Trust comes before the cache: a file that lost its approval is refused while its cache is fresh.
    if (!lookup.digest || !isContentTrusted(allowlist ? allowlist() : PluginAllowlist(), *lookup.digest))
        co_return WidgetPluginResult {Status::notAllowed};
    if (lookup.freshOutput)
        co_return WidgetPluginResult {Status::ok, *lookup.freshOutput};

    std::shared_ptr<SharedRun> run = inflight.value(*lookup.file);
    if (!run)
        run = startRun(*lookup.file, name);
    CompletionAwaiter<SharedRun::Value> waiting(queues, [run](auto deliver) { run->wait(std::move(deliver)); });
    const SharedRun::Value value = co_await waiting;
    if (!value)
        co_return WidgetPluginResult {Status::notAllowed};
    co_return WidgetPluginResult {Status::ok, *value};
}

std::shared_ptr<SystemWidgetPluginBridge::SharedRun> SystemWidgetPluginBridge::startRun(const QString& file, const QString& name)
{
    auto run = std::make_shared<SharedRun>();
    // In the table before the run's first step, so every later request joins it.
    inflight.insert(file, run);
    runs.start([this, run, file, name](CancellationToken bridgeGone) -> QCoro::Task<> {
        // Whatever ends the run, its waiters get an answer.
        struct Answer {
            SharedRun& run;
            SharedRun::Value value;
            ~Answer() { run.finish(std::move(value)); }
        } answer {*run, std::nullopt};
        const auto leaveTable = [&] {
            if (inflight.value(file) == run)
                inflight.remove(file);
        };

        auto reading = runOn(executor, executor.blockingPool(), [file] { return digestOf(file); });
        const std::optional<QString> digest = co_await std::move(reading);
        if (bridgeGone.isCancelled())
            co_return;
        // Judged again as the file is now: approvals and the file may have changed since the request.
        if (!digest || !isContentTrusted(allowlist ? allowlist() : PluginAllowlist(), *digest)) {
            leaveTable();
            co_return;
        }

        auto running = runner.run(file, timeout, {}, bridgeGone);
        const PluginRunResult result = co_await std::move(running);
        if (bridgeGone.isCancelled())
            co_return;

        auto settling = runOn(executor, executor.blockingPool(),
            [result, cacheFile = cacheFileURL(cacheDirectory, file), folder = cacheDirectory] { return outcomeOf(result, cacheFile, folder); });
        const Outcome outcome = co_await std::move(settling);
        if (bridgeGone.isCancelled())
            co_return;
        if (!outcome.cacheFailure.isEmpty())
            AppLog::providers().error("не записать кэш плагина %{public}s из мостика виджетов: %{public}s", {fileNameOf(file), outcome.cacheFailure});
        leaveTable();
        answer.value = outcome.output;
        notifyRefresh(name, outcome.output);
    });
    return run;
}

std::shared_ptr<WidgetPluginRefreshToken> SystemWidgetPluginBridge::addRefreshListener(WidgetPluginRefreshListener listener)
{
    // Pruned here too, so the list stays as long as the widgets alive.
    pruneListeners();
    auto token = std::make_shared<WidgetPluginRefreshToken>();
    listeners.push_back(Listener {token, std::move(listener)});
    return token;
}

void SystemWidgetPluginBridge::pruneListeners()
{
    std::erase_if(listeners, [](const Listener& listener) { return listener.token.expired(); });
}

void SystemWidgetPluginBridge::notifyRefresh(const QString& name, const PluginOutput& output)
{
    pruneListeners();
    // A callback may subscribe or drop a token: the list is walked as it stood.
    const std::vector<Listener> told = listeners;
    for (const Listener& listener : told) {
        if (!listener.token.expired() && listener.callback)
            listener.callback(name, output);
    }
}

} // namespace lumenfly
