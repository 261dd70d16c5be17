#pragma once

#include "model/PluginAllowlist.h"
#include "runtime/Localization.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace lumenfly {

class ConfigurationStore;

// A run interval the new-plugin dialog offers: its label's key and what goes into the file name.
struct NewPluginInterval {
    const char* labelKey;
    const char* suffix;
};

// In the dialog's order; the third is preselected.
inline constexpr std::array<NewPluginInterval, 5> newPluginIntervals {{
    {"plugins.newPlugin.interval.10s", "10s"},
    {"plugins.newPlugin.interval.30s", "30s"},
    {"plugins.newPlugin.interval.1m", "1m"},
    {"plugins.newPlugin.interval.5m", "5m"},
    {"plugins.newPlugin.interval.1h", "1h"},
}};
inline constexpr int preselectedNewPluginInterval = 2;

// The suffix of the interval at a pop-up index; an index out of range, or none (-1), is clamped.
inline QString newPluginIntervalSuffix(int index)
{
    const int last = static_cast<int>(newPluginIntervals.size()) - 1;
    return QString::fromLatin1(newPluginIntervals[static_cast<std::size_t>(std::clamp(index, 0, last))].suffix);
}

// What the user typed and chose in the new-plugin dialog; the name as typed, not yet cleaned.
struct NewPluginRequest {
    QString name;
    QString intervalSuffix;

    bool operator==(const NewPluginRequest&) const = default;
};

// What the plugins row asks the user. Main thread only.
class PluginAlertPresenter {
public:
    virtual ~PluginAlertPresenter() = default;
    // Whether the user allowed the plugin in the file to run.
    virtual bool confirmApproval(const QUrl& pluginFile) = 0;
    // A name and an interval for a new plugin; nothing when cancelled. A presenter that cannot
    // ask answers as if cancelled.
    virtual std::optional<NewPluginRequest> askForNewPlugin() { return std::nullopt; }
};

// The question as a modal warning above the panel: Cancel first and the default (Return answers
// it), then Allow. The window that had the keyboard gets it back.
class SystemPluginAlertPresenter final : public PluginAlertPresenter {
public:
    explicit SystemPluginAlertPresenter(Localization localization);
    bool confirmApproval(const QUrl& pluginFile) override;
    // Name and interval above the panel; Return creates. The window that had the keyboard gets
    // it back, whatever the answer.
    std::optional<NewPluginRequest> askForNewPlugin() override;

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
