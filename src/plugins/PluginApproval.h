#pragma once

#include "model/PluginAllowlist.h"
#include "runtime/CancellationToken.h"
#include "runtime/Localization.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace lumenfly {

class ConfigurationStore;
class Executor;
class Queue;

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

// What the plugins row asks the user. Main thread only. A question returns at once and answers
// once, after it has closed; `ending` ends it while it is open, unanswered.
class PluginAlertPresenter {
public:
    virtual ~PluginAlertPresenter() = default;
    // Whether the user allowed the plugin in the file to run; false when not answered.
    virtual void confirmApproval(const QUrl& pluginFile, CancellationToken ending, std::function<void(bool allowed)> completion) = 0;
    // A name and an interval for a new plugin; nothing when cancelled. A presenter that cannot
    // ask answers as if cancelled.
    virtual void askForNewPlugin(CancellationToken ending, std::function<void(std::optional<NewPluginRequest>)> completion) = 0;
};

// The questions as dialogs above the panel, answered on the main queue; the window that had the
// keyboard gets it back, whatever the answer.
class SystemPluginAlertPresenter final : public PluginAlertPresenter {
public:
    static const QString approvalKind;
    static const QString newPluginKind;

    // The queue must outlive this object and its dialogs.
    SystemPluginAlertPresenter(Localization localization, Queue& mainQueue);
    // A warning: Cancel first and the default (Return answers it), then Allow.
    void confirmApproval(const QUrl& pluginFile, CancellationToken ending, std::function<void(bool allowed)> completion) override;
    // Name and interval; Return creates.
    void askForNewPlugin(CancellationToken ending, std::function<void(std::optional<NewPluginRequest>)> completion) override;

private:
    Localization localization;
    Queue& mainQueue;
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
// was asked about; whether it recorded one. A file that cannot be read is never asked about; a
// file that changed while the question was open records nothing, so its tile asks again. Resumes
// on the main queue; the presenter and the executor must outlive the question.
QCoro::Task<bool> approvePlugin(PluginAlertPresenter& presenter, Executor& executor, QString path,
    std::function<void(const QString& digest)> onPluginApproved, CancellationToken ending);

} // namespace lumenfly
