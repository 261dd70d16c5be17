#pragma once

#include "platform/CommandLauncher.h"

#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

// Records what would be started; nothing runs.
class SimCommandLauncher final : public CommandLauncher {
public:
    enum class Kind { detached, terminal };

    struct Launch {
        Kind kind = Kind::detached;
        QStringList arguments;
        QString workingDirectory;

        bool operator==(const Launch&) const = default;
    };

    std::expected<void, QString> startDetached(const QStringList& arguments, const QString& workingDirectory) override;
    std::expected<void, QString> startInTerminal(const QStringList& arguments, const QString& workingDirectory) override;

    // Every start asked for, failed ones too, in order.
    std::vector<Launch> launches;
    // When set, every start fails with this reason.
    std::optional<QString> failure;
    // Told of each start as it is asked for, so a test can see it among other fakes' events.
    std::function<void(const Launch&)> onLaunch;

private:
    std::expected<void, QString> record(Launch launch);
};

} // namespace lumenfly
