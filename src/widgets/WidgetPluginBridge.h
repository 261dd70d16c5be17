#pragma once

#include "plugins/PluginOutput.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace lumenfly {

// What a widget page gets for one plugin name.
struct WidgetPluginResult {
    enum class Status { ok, notAllowed, notFound, disabled };

    Status status = Status::notFound;
    // Only with ok; may hold two empty lists.
    PluginOutput output {};

    bool operator==(const WidgetPluginResult&) const = default;
};

// A refresh subscription lives exactly as long as its token; the bridge holds it weakly.
class WidgetPluginRefreshToken final {};

using WidgetPluginRefreshListener = std::function<void(const QString& name, const PluginOutput& output)>;

// How widget pages read plugin output. Main thread only.
class WidgetPluginBridge {
public:
    virtual ~WidgetPluginBridge() = default;

    // `name` exactly as the page sent it. Resumes on the main thread; never throws.
    virtual QCoro::Task<WidgetPluginResult> pluginOutput(QString name) = 0;
    // Every later run's output, whichever page asked, for as long as the returned token lives.
    // A bridge without refreshes returns null and never calls `listener`.
    virtual std::shared_ptr<WidgetPluginRefreshToken> addRefreshListener(WidgetPluginRefreshListener listener)
    {
        (void)listener;
        return nullptr;
    }
};

} // namespace lumenfly
