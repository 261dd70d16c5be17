#pragma once

#include "model/PluginAllowlist.h"
#include "runtime/Localization.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace lumenfly {

class ConfigurationStore;

// What the plugins row asks the user. Main thread only.
class PluginAlertPresenter {
public:
    virtual ~PluginAlertPresenter() = default;
    // Whether the user allowed the plugin in the file to run.
    virtual bool confirmApproval(const QUrl& pluginFile) = 0;
};

// The question as a modal warning above the panel: Cancel first and the default (Return answers
// it), then Allow. The window that had the keyboard gets it back.
class SystemPluginAlertPresenter final : public PluginAlertPresenter {
public:
    explicit SystemPluginAlertPresenter(Localization localization);
    bool confirmApproval(const QUrl& pluginFile) override;

private:
    Localization localization;
};

// What the coordinator hands the plugins row to read and change trust in the preferences; each
// change is saved at once.
struct PluginTrustRecords {
    // Built afresh at every call.
    std::function<PluginAllowlist()> pluginAllowlistProvider;
    // Records an approved digest.
    std::function<void(const QString& digest)> onPluginApproved;
    // A file made in the panel is trusted by its path, links resolved.
    std::function<void(const QUrl& file)> markPluginUserCreated;
    std::function<void(const QUrl& file)> unmarkPluginUserCreated;

    // Over the store, which must outlive the closures.
    static PluginTrustRecords over(ConfigurationStore& store);
};

// Asks about the plugin and, when the user allows it, records the digest of the bytes the user
// was asked about. A file that cannot be read is never asked about; a file that changed while
// the question was open records nothing, so its tile asks again.
bool approvePlugin(PluginAlertPresenter& presenter, const QString& path, const std::function<void(const QString& digest)>& onPluginApproved);

} // namespace lumenfly
