#include "plugins/PluginApproval.h"

#include "model/ConfigurationStore.h"
#include "plugins/PluginTrust.h"
#include "runtime/CompletionAwaiter.h"

#include <QFileInfo>

namespace lumenfly {

namespace {

QString resolvedPath(const QUrl& file)
{
    const QString path = file.toLocalFile();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace

PluginTrustRecords PluginTrustRecords::over(ConfigurationStore& store)
{
    return {
        [&store] {
            const Preferences& preferences = store.preferences();
            return PluginAllowlist {preferences.allowedPluginHashes.get(), preferences.userCreatedPluginPaths.get()};
        },
        [&store](const QString& digest) {
            auto approved = store.preferences().allowedPluginHashes.get();
            if (approved.insert(digest).second)
                store.preferences().allowedPluginHashes = std::move(approved);
            store.save();
        },
        [&store](const QUrl& file) {
            auto created = store.preferences().userCreatedPluginPaths.get();
            created.insert(resolvedPath(file));
            store.preferences().userCreatedPluginPaths = std::move(created);
            store.save();
        },
        [&store](const QUrl& file) {
            auto created = store.preferences().userCreatedPluginPaths.get();
            if (created.erase(resolvedPath(file)) == 0)
                return;
            store.preferences().userCreatedPluginPaths = std::move(created);
            store.save();
        },
    };
}

QCoro::Task<bool> approvePlugin(PluginAlertPresenter& presenter, Executor& executor, QString path,
    std::function<void(const QString& digest)> onPluginApproved, CancellationToken ending)
{
    const auto shown = fileDigestText(path);
    if (!shown)
        co_return false;
    CompletionAwaiter<bool> asking(executor, [&presenter, file = QUrl::fromLocalFile(path), ending](CompletionAwaiter<bool>::Deliver deliver) {
        presenter.confirmApproval(file, ending, std::move(deliver));
    });
    const bool allowed = co_await asking;
    if (!allowed || fileDigestText(path) != shown)
        co_return false;
    if (onPluginApproved)
        onPluginApproved(*shown);
    co_return true;
}

} // namespace lumenfly
