#pragma once

#include "model/TabRow.h"
#include "platform/sim/SimCommandLauncher.h"
#include "platform/sim/SimFileWatcher.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginFileActions.h"
#include "plugins/PluginRunner.h"
#include "plugins/PluginTrust.h"
#include "RecordingWorkspace.h"
#include "providers/plugins/PluginsProvider.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/ManualExecutor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lumenfly::test {

// A runner whose runs end when the test says so, on virtual time.
class ScriptedPluginRunner final : public PluginRunner {
public:
    struct Call {
        QString file;
        Seconds timeout;
        QMap<QString, QString> environment;
        CancellationToken cancellation;
        std::function<void(PluginRunResult)> deliver;
    };

    explicit ScriptedPluginRunner(Executor& executor) : executor(executor) {}

    QCoro::Task<PluginRunResult> run(QString file, Seconds timeout, QMap<QString, QString> environment,
        CancellationToken cancellation) const override
    {
        auto* calls = &this->calls;
        CompletionAwaiter<PluginRunResult> awaiter(executor, [calls, file, timeout, environment, cancellation](auto deliver) {
            calls->push_back(Call {file, timeout, environment, cancellation, std::move(deliver)});
        });
        co_return co_await awaiter;
    }

    // Ends the run started `index`-th; the caller then lets the executor deliver it.
    void finish(std::size_t index, const PluginRunResult& result) const
    {
        if (auto deliver = std::exchange(calls.at(index).deliver, {}))
            deliver(result);
    }
    // Ends what the test left running, so no awaiting coroutine outlives the test.
    void finishAll() const
    {
        for (std::size_t index = 0; index < calls.size(); ++index)
            finish(index, {});
    }
    std::size_t count() const { return calls.size(); }
    QStringList files() const
    {
        QStringList names;
        for (const auto& call : calls)
            names.append(QFileInfo(call.file).fileName());
        return names;
    }

    mutable std::vector<Call> calls;

private:
    Executor& executor;
};

// Holds each approval question open until the test answers it; a question ended by its asker
// answers false, as the application's own does.
class ScriptedAlerts final : public PluginAlertPresenter {
public:
    struct Question {
        CancellationToken ending;
        std::function<void(bool)> completion;
    };

    void confirmApproval(const QUrl& pluginFile, CancellationToken ending, std::function<void(bool)> completion) override
    {
        asked.push_back(pluginFile.toLocalFile());
        open.push_back({std::move(ending), std::move(completion)});
    }
    void askForNewPlugin(CancellationToken, std::function<void(std::optional<NewPluginRequest>)> completion) override
    {
        completion(std::nullopt);
    }

    // Answers the oldest open question; false when none was open.
    bool answer(bool allowed)
    {
        if (open.empty())
            return false;
        Question question = std::move(open.front());
        open.erase(open.begin());
        question.completion(allowed && !question.ending.isCancelled());
        return true;
    }
    // So no awaiting coroutine outlives the test.
    void answerAll()
    {
        while (answer(false)) {
        }
    }

    std::vector<Question> open;
    QStringList asked;
};

// Chooses what it is told and records what it is asked to show; a chooser's answer waits in
// `openChoosers` until the test gives it.
class RecordingFileActions final : public PluginFileActions {
public:
    void chooseFolder(CancellationToken ending, Chosen completion) override
    {
        if (answersChoosers)
            completion(ending.isCancelled() ? std::nullopt : chosenFolder);
        else
            openChoosers.push_back(std::move(completion));
    }
    void choosePluginFile(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void revealInFinder(const QUrl& file) override { revealed.push_back(file); }
    void openInEditor(const QUrl& file) override { edited.push_back(file); }
    // Refuses unless told to move files; a moved file is deleted at once, and the news of it
    // waits in `pendingMoves` when the test wants to deliver it itself.
    void moveToTrash(const QUrl& file, std::function<void()> onMoved) override
    {
        trashed.push_back(file);
        if (!movesToTrash || !QFile::remove(file.toLocalFile()))
            return;
        if (defersMoves)
            pendingMoves.push_back(std::move(onMoved));
        else
            onMoved();
    }

    std::optional<QUrl> chosenFolder;
    bool answersChoosers = true;
    std::vector<Chosen> openChoosers;
    bool movesToTrash = false;
    bool defersMoves = false;
    std::vector<std::function<void()>> pendingMoves;
    std::vector<QUrl> revealed;
    std::vector<QUrl> edited;
    std::vector<QUrl> trashed;
};

// The preferences' trust records, kept here.
struct TrustStore {
    std::set<QString> approved;
    std::set<QString> userCreated;
    std::vector<QString> unmarked;
    int allowlistReads = 0;

    PluginTrustRecords records()
    {
        return {
            [this] {
                ++allowlistReads;
                return PluginAllowlist {approved, userCreated};
            },
            [this](const QString& digest) { approved.insert(digest); },
            [this](const QUrl& file) { userCreated.insert(file.toLocalFile()); },
            [this](const QUrl& file) {
                unmarked.push_back(file.toLocalFile());
                userCreated.erase(file.toLocalFile());
            },
        };
    }
};

// A zsh script in `folder`, executable unless told otherwise; its path with links resolved.
inline QString writePlugin(const QString& folder, const QString& name, const QByteArray& body = "echo hello", bool executable = true)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/zsh\n" + body + "\n");
    file.close();
    auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    QFile::setPermissions(path, permissions);
    return QFileInfo(path).canonicalFilePath();
}

inline QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

inline PluginsProvider::Options pluginOptions(const QString& cacheDirectory, bool installExamples, std::optional<QString> defaultFolderPath = std::nullopt)
{
    PluginsProvider::Options options;
    options.cacheDirectory = cacheDirectory;
    options.installExamples = installExamples;
    options.defaultFolderPath = std::move(defaultFolderPath);
    return options;
}

// A plugins row over a folder (a temporary one unless given) with a scripted runner and virtual
// time. Examples are only put into a folder the test names.
struct PluginsWorld {
    explicit PluginsWorld(std::optional<QString> folderPath = std::nullopt, bool installExamples = false, QString cacheDirectory = {})
    {
        row->folderPath = folderPath ? folderPath : std::optional<QString>(folder.path());
        make(cacheDirectory.isEmpty() ? caches.filePath(QStringLiteral("Plugins")) : cacheDirectory, installExamples);
    }

    // A new provider for the same row, as a reload makes it.
    void make(const QString& cacheDirectory, bool installExamples = false)
    {
        provider = std::make_unique<PluginsProvider>(row, workspace, trust.records(), runner, alerts, fileActions, commands, files, executor,
            Localization([this] { return languageCode; }),
            pluginOptions(cacheDirectory, installExamples), [this] { ++saves; });
    }
    void remake() { make(caches.filePath(QStringLiteral("Plugins"))); }

    ~PluginsWorld()
    {
        provider.reset();
        runner.finishAll();
        alerts.answerAll();
        executor.runUntilIdle();
    }

    QString plugin(const QString& name, const QByteArray& body = "echo hello") { return writePlugin(folder.path(), name, body); }
    void approve(const QString& path) { trust.approved.insert(*fileDigestText(path)); }
    void finish(std::size_t index, const QString& output, bool timedOut = false, std::int32_t status = 0)
    {
        runner.finish(index, PluginRunResult {output, timedOut, status});
        executor.runUntilIdle();
    }
    std::optional<QString> firstLine(const QString& path) const
    {
        const auto state = provider->state(path);
        if (!state || !state->output || state->output->headerLines.empty())
            return std::nullopt;
        return state->output->headerLines.front().text;
    }

    QTemporaryDir folder;
    QTemporaryDir caches;
    ManualExecutor executor;
    SimFileWatcher files;
    RecordingWorkspace workspace;
    ScriptedPluginRunner runner {executor};
    ScriptedAlerts alerts;
    RecordingFileActions fileActions;
    SimCommandLauncher commands;
    TrustStore trust;
    std::shared_ptr<TabRow> row = std::make_shared<TabRow>(TabRowType::plugins);
    int saves = 0;
    QString languageCode = QStringLiteral("en");
    std::unique_ptr<PluginsProvider> provider;
};

} // namespace lumenfly::test
