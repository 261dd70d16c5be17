/*
 * Carries plugin requests from a widget page to the native plugin bridge and brings the answers
 * back as scripts. A page call to plugin() stores its promise under a number and posts a message;
 * the courier in the isolated world passes it over the web channel to receive(), which checks it
 * and starts a task. The output becomes JSON and goes out through answer() as a call in the main
 * world, where the number finds the promise again. Refreshes are built as the same kind of call
 * but carry no number. Handler names, status texts and payload keys must match between the scripts
 * and the native code.
 */
#include "widgets/WidgetJSBridge.h"

#include "widgets/WidgetHost.h"
#include "widgets/WidgetPage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineScript>

#include <cmath>

namespace lumenfly {

namespace {

// The page's API. Posts go to the window itself, where the isolated courier takes them.
constexpr char16_t pageSource[] = uR"js(
(function () {
    if (window.lumenfly) return;
    const pending = new Map();
    let nextId = 1;
    const refreshCallbacks = [];
    const post = function (handler, body) {
        window.postMessage({ lumenflyHandler: handler, body: body }, '*');
    };
    window.lumenfly = {
        plugin: function (name) {
            return new Promise(function (resolve, reject) {
                const id = nextId++;
                pending.set(id, { resolve: resolve, reject: reject });
                try {
                    post('lumenflyPlugin', { id: id, name: String(name) });
                } catch (error) {
                    pending.delete(id);
                    reject(error);
                }
            });
        },
        onRefresh: function (callback) {
            if (typeof callback !== 'function') return;
            refreshCallbacks.push(callback);
            try {
                post('lumenflySubscribe', {});
            } catch (error) {
            }
        },
        __deliverPluginResult: function (payload) {
            const entry = pending.get(payload.id);
            if (!entry) return;
            pending.delete(payload.id);
            switch (payload.status) {
            case 'ok': entry.resolve(payload); break;
            case 'notAllowed': entry.reject(new Error('Plugin not allowed: ' + payload.name)); break;
            case 'notFound': entry.reject(new Error('Plugin not found: ' + payload.name)); break;
            case 'disabled': entry.reject(new Error('Plugins row is not configured')); break;
            case 'nameTooLong': entry.reject(new Error('Plugin name is too long')); break;
            case 'tooManyInFlight': entry.reject(new Error('Too many plugin requests in flight')); break;
            default: entry.reject(new Error('Unknown plugin bridge status'));
            }
        },
        __deliverRefresh: function (payload) {
            for (const callback of refreshCallbacks.slice()) {
                try {
                    callback(payload);
                } catch (error) {
                }
            }
        },
    };
})();
)js";

// Runs in an isolated world after qwebchannel.js: only the main frame's own posts reach the
// channel (an iframe's carry its own window as source), in order, those made before the channel
// was up included. A trusted click on a web link the page left alone goes out as a click.
constexpr char16_t courierSource[] = uR"js(
(function () {
    let native = null;
    const waiting = [];
    const send = function (call) {
        if (native) call(native); else waiting.push(call);
    };
    window.addEventListener('message', function (event) {
        if (event.source !== window) return;
        const message = event.data;
        if (!message || typeof message !== 'object' || typeof message.lumenflyHandler !== 'string') return;
        const handler = message.lumenflyHandler;
        const body = message.body;
        send(function (bridge) { bridge.receive(handler, body); });
    });
    window.addEventListener('click', function (event) {
        if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
        const target = event.target instanceof Element ? event.target : null;
        const link = target && target.closest('a[href], area[href]');
        if (!link) return;
        let protocol;
        try {
            protocol = new URL(link.href).protocol.toLowerCase();
        } catch (error) {
            return;
        }
        if (protocol !== 'http:' && protocol !== 'https:') return;
        event.preventDefault();
        const href = link.href;
        send(function (bridge) { bridge.openLink(href); });
    });
    // The engine hands this world its transport only after document creation.
    const connect = function () {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            setTimeout(connect, 0);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            native = channel.objects.@CHANNEL@;
            for (const call of waiting.splice(0)) call(native);
        });
    };
    connect();
})();
)js";

// Calls bridgeDictionary() for each item, which calls this again for the item's children, so a
// nested menu becomes nested arrays in the same order. No items give an empty array, so the page
// can loop over the result without a check.
QJsonArray itemsArray(const std::vector<PluginItem>& items)
{
    QJsonArray array;
    for (const auto& item : items)
        array.append(WidgetJSBridge::bridgeDictionary(item));
    return array;
}

// Builds one line of script whose tests make it do nothing in a document without the page API.
// Compact JSON is itself a JavaScript expression, so it is pasted in as the argument without
// quoting. For an id of 7 and a status of disabled, the text ends in
// __deliverPluginResult({"id":7,"status":"disabled"});
QString guardedCall(const char* method, const QJsonObject& argument)
{
    const QString json = QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact));
    const QString call = QStringLiteral("window.lumenfly.") + QLatin1String(method);
    return QStringLiteral("window.lumenfly && ") + call + QStringLiteral(" && ") + call + u'(' + json + QStringLiteral(");");
}

// Injection at document creation puts the API and the courier's listeners in place before the
// page's own scripts run. Leaving out subframes means an iframe gets no window.lumenfly of its
// own.
QWebEngineScript mainFrameScript(const QString& name, const QString& source, quint32 world)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

// Pasted into the courier's text after channel.objects, so it has to be a valid JavaScript
// identifier and the name the bridge is registered under on the web channel.
const QString WidgetJSBridge::channelName = QStringLiteral("lumenfly");

// The page is also the QObject parent and so deletes the bridge. The host may go first, which
// handlePluginRequest() allows for.
WidgetJSBridge::WidgetJSBridge(std::weak_ptr<WidgetHost> host, WidgetPage& page)
    : QObject(&page)
    , host(std::move(host))
    , page(&page)
{
}

// Called by the courier over the web channel. Other handler names, lumenflySubscribe among them,
// get no answer: the page API has already stored the refresh callback on its own side.
void WidgetJSBridge::receive(const QString& handler, const QJsonValue& body)
{
    if (handler == QLatin1String("lumenflyPlugin"))
        handlePluginRequest(body);
}

// The courier has already checked for http and https, but linkClicked() decides again from the
// parsed address, so this call cannot open another kind of link.
void WidgetJSBridge::openLink(const QString& url)
{
    if (page)
        page->linkClicked(QUrl(url));
}

// Refusals are answered at once and start no task, so they do not count towards
// requestsInFlight().
void WidgetJSBridge::handlePluginRequest(const QJsonValue& body)
{
    auto request = readPluginRequest(body);
    if (!request)
        return;
    // Every request with an id is answered, those that cannot be served with a rejection.
    if (request->name.size() > maximumNameLength)
        return answer(refusalScript(Refusal::nameTooLong, request->id));
    // The count does not yet include this request: with 63 waiting it starts as the 64th, with 64
    // waiting it is refused.
    if (requestsInFlight() >= maximumRequestsInFlight)
        return answer(refusalScript(Refusal::tooManyInFlight, request->id));
    // With the host gone there is no plugin bridge to ask, so the promise is rejected as
    // notAllowed instead of being left pending.
    auto live = host.lock();
    if (!live)
        return answer(pluginResultScript(WidgetPluginResult {WidgetPluginResult::Status::notAllowed}, request->id, request->name));
    // The request is moved into the task because the wait goes on after this function has
    // returned, and its id and name are needed again for the answer.
    tasks.start([&bridge = live->bridge(), this, request = std::move(*request)](CancellationToken pageGone) -> QCoro::Task<> {
        auto pending = bridge.pluginOutput(request.name);
        const WidgetPluginResult result = co_await std::move(pending);
        // The page may have gone during the wait, so this test has to come before answer(), which
        // reads a member of the bridge.
        if (pageGone.isCancelled())
            co_return;
        answer(pluginResultScript(result, request.id, request.name));
    });
}

// Runs in the main world because pageScript() defines window.lumenfly there; the isolated world
// would not see it.
void WidgetJSBridge::answer(const QString& script)
{
    if (page)
        page->runJavaScript(script, QWebEngineScript::MainWorld);
}

std::optional<WidgetJSBridge::PluginRequest> WidgetJSBridge::readPluginRequest(const QJsonValue& body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    // Integers beyond 2^53 do not survive the page's numbers, so none of them is a request id.
    constexpr double largestExact = 9007199254740992.0;
    // A fractional id such as 3.5 differs from its truncated value, NaN differs from itself, and
    // infinity fails the size test. What passes, negative whole numbers and 2^53 itself included,
    // fits the cast to qint64 below without change.
    if (!id.isDouble() || std::trunc(id.toDouble()) != id.toDouble() || std::fabs(id.toDouble()) > largestExact)
        return std::nullopt;
    // A number or null is not turned into text here; the page API has already applied String() to
    // the name.
    if (!name.isString())
        return std::nullopt;
    return PluginRequest {static_cast<qint64>(id.toDouble()), name.toString()};
}

// The keys color, href and sfimage are added only when set, so the page reads undefined for a
// missing one. The other four are there for every item, a separator included.
QJsonObject WidgetJSBridge::bridgeDictionary(const PluginItem& item)
{
    QJsonObject object {
        {QStringLiteral("text"), item.text},
        {QStringLiteral("separator"), item.separator},
        {QStringLiteral("children"), itemsArray(item.children)},
        {QStringLiteral("refresh"), item.params.refresh},
    };
    if (item.params.color)
        object.insert(QStringLiteral("color"), *item.params.color);
    if (item.params.href)
        object.insert(QStringLiteral("href"), *item.params.href);
    if (item.params.sfimage)
        object.insert(QStringLiteral("sfimage"), *item.params.sfimage);
    return object;
}

// Both keys are present even when their lists are empty.
QJsonObject WidgetJSBridge::bridgeDictionary(const PluginOutput& output)
{
    return {
        {QStringLiteral("header"), itemsArray(output.headerLines)},
        {QStringLiteral("menu"), itemsArray(output.menuItems)},
    };
}

// Only ok carries output. The status texts are the case labels of __deliverPluginResult, so a new
// status needs a case there too, or the page rejects it as unknown.
QJsonObject WidgetJSBridge::bridgeDictionary(const WidgetPluginResult& result)
{
    using Status = WidgetPluginResult::Status;
    switch (result.status) {
    case Status::ok: {
        QJsonObject object = bridgeDictionary(result.output);
        object.insert(QStringLiteral("status"), QStringLiteral("ok"));
        return object;
    }
    case Status::notAllowed:
        return {{QStringLiteral("status"), QStringLiteral("notAllowed")}};
    case Status::notFound:
        return {{QStringLiteral("status"), QStringLiteral("notFound")}};
    case Status::disabled:
        return {{QStringLiteral("status"), QStringLiteral("disabled")}};
    }
    // Reached only by a value outside the cases above. The object then has no status, and the page
    // API's default case rejects the promise.
    return {};
}

// The id and name join the output at the top level, so a successful plugin() call resolves to one
// object with header, menu, status, id and name. The page finds its promise by the id, which must
// come back unchanged.
QString WidgetJSBridge::pluginResultScript(const WidgetPluginResult& result, qint64 id, const QString& name)
{
    QJsonObject object = bridgeDictionary(result);
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("name"), name);
    return guardedCall("__deliverPluginResult", object);
}

// The name is left out: the page's error messages for these two states do not use it.
QString WidgetJSBridge::refusalScript(Refusal refusal, qint64 id)
{
    const QString status = refusal == Refusal::nameTooLong ? QStringLiteral("nameTooLong") : QStringLiteral("tooManyInFlight");
    return guardedCall("__deliverPluginResult", {{QStringLiteral("id"), id}, {QStringLiteral("status"), status}});
}

QString WidgetJSBridge::refreshScript(const QString& name, const PluginOutput& output)
{
    return guardedCall("__deliverRefresh", {{QStringLiteral("name"), name}, {QStringLiteral("output"), bridgeDictionary(output)}});
}

QWebEngineScript WidgetJSBridge::pageScript()
{
    return mainFrameScript(QStringLiteral("lumenfly-page-api"), QString::fromUtf16(pageSource), QWebEngineScript::MainWorld);
}

QWebEngineScript WidgetJSBridge::courierScript()
{
    // Qt's qwebchannel.js has to come first in the same script, because the courier uses the
    // QWebChannel class it defines.
    QFile channelSource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channelSource.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(channelSource.readAll());
    // The replacement works on the courier's text alone, before it is appended.
    source += QString::fromUtf16(courierSource).replace(QStringLiteral("@CHANNEL@"), channelName);
    // The isolated world shares the page's DOM and window events but not its variables, so page
    // scripts do not see the native object held there.
    return mainFrameScript(QStringLiteral("lumenfly-courier"), source, QWebEngineScript::ApplicationWorld);
}

} // namespace lumenfly
