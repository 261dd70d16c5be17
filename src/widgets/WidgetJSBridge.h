#pragma once

#include "runtime/TaskGroup.h"
#include "widgets/WidgetPluginBridge.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QWebEngineScript;

namespace lumenfly {

class WidgetHost;
class WidgetPage;

// The native side of a widget page's script API, reached through the page's web channel from
// an isolated script world, which forwards only what the main frame posted. One per page, a
// child of it. Main thread only.
class WidgetJSBridge final : public QObject {
    Q_OBJECT

public:
    // The name under which the isolated script finds it on the channel.
    static const QString channelName;
    // Longer plugin names are no plugin's: such a request is rejected without asking for it.
    static constexpr qsizetype maximumNameLength = 4096;
    // Requests of one page waiting for their answers at most; beyond them a request is rejected at
    // once, so one page cannot fill the work every page shares.
    static constexpr int maximumRequestsInFlight = 64;

    WidgetJSBridge(std::weak_ptr<WidgetHost> host, WidgetPage& page);

    // A message the page posted to `handler` ("lumenflyPlugin", "lumenflySubscribe").
    Q_INVOKABLE void receive(const QString& handler, const QJsonValue& body);
    // A link the user clicked in the page.
    Q_INVOKABLE void openLink(const QString& url);

    struct PluginRequest {
        qint64 id = 0;
        QString name;

        bool operator==(const PluginRequest&) const = default;
    };
    // An object with an integral "id" and a text "name"; nothing otherwise: without an id there is
    // no promise to settle.
    static std::optional<PluginRequest> readPluginRequest(const QJsonValue& body);

    // Why a request was refused before any plugin was asked.
    enum class Refusal { nameTooLong, tooManyInFlight };

    static QJsonObject bridgeDictionary(const PluginItem& item);
    static QJsonObject bridgeDictionary(const PluginOutput& output);
    static QJsonObject bridgeDictionary(const WidgetPluginResult& result);
    // The guarded calls that hand the page a plugin result and a refresh.
    static QString pluginResultScript(const WidgetPluginResult& result, qint64 id, const QString& name);
    static QString refreshScript(const QString& name, const PluginOutput& output);
    // The guarded call that rejects a refused request's promise.
    static QString refusalScript(Refusal refusal, qint64 id);

    // The page API for the main world and its courier for the isolated world, both injected at
    // document creation into the main frame only.
    static QWebEngineScript pageScript();
    static QWebEngineScript courierScript();

    // Requests of this page still waiting for their answers.
    int requestsInFlight() const { return tasks.runningTasks(); }

private:
    void handlePluginRequest(const QJsonValue& body);
    void answer(const QString& script);

    std::weak_ptr<WidgetHost> host;
    QPointer<WidgetPage> page;
    TaskGroup tasks;
};

} // namespace lumenfly
