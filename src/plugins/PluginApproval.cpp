#include "plugins/PluginApproval.h"

#include "model/ConfigurationStore.h"
#include "plugins/PluginTrust.h"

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

bool approvePlugin(PluginAlertPresenter& presenter, const QString& path, const std::function<void(const QString& digest)>& onPluginApproved)
{
    const auto shown = fileDigestText(path);
    if (!shown)
        return false;
    if (!presenter.confirmApproval(QUrl::fromLocalFile(path)))
        return false;
    if (fileDigestText(path) != shown)
        return false;
    if (onPluginApproved)
        onPluginApproved(*shown);
    return true;
}

} // namespace lumenfly
