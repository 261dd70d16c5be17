/*
 * Checks the JSON and the scripts that pass between a widget's page and the plugins. Outward,
 * plugin output is parsed from its text form and turned into an object, then wrapped in a guarded
 * call for the page; inward, a message body becomes a request or is turned away. Results are
 * compared as whole strings, so a key too many or one missing fails a test.
 */
#include "widgets/WidgetJSBridge.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace lumenfly {
namespace {

// QJsonDocument parses an array or object at the top, and Qt versions differ on bare values, so
// the text is wrapped in an array and taken out again. That way a plain string can be a case too.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// QJsonObject keeps its keys sorted, so the compact text does not depend on the order in which
// they were set.
std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

TEST(WidgetJSBridgeTest, ItemsCarryOnlyWhatThePageMayReadAndOptionalKeysOnlyWhenSet)
{
    // The line sets bash, param1 and terminal, and the child has font and size; none of these
    // appears in what the page gets. Two dashes go one level down and four dashes two. The first
    // line of three dashes ends the header, while the second becomes a separator in the menu.
    const PluginOutput output = PluginOutput::parse(QStringLiteral(
        "CPU 42% | color=red href=https://example.com sfimage=cpu bash=/bin/rm param1=x terminal=true refresh=true\n"
        "---\n"
        "Top\n"
        "--Child | font=Mono size=12\n"
        "----Grandchild\n"
        "---\n"));
    EXPECT_EQ(compact(WidgetJSBridge::bridgeDictionary(output)),
        std::string(R"({"header":[{"children":[],"color":"red","href":"https://example.com","refresh":true,"separator":false,"sfimage":"cpu","text":"CPU 42%"}],)"
                   R"("menu":[{"children":[{"children":[{"children":[],"refresh":false,"separator":false,"text":"Grandchild"}],"refresh":false,"separator":false,"text":"Child"}],"refresh":false,"separator":false,"text":"Top"},)"
                   R"({"children":[],"refresh":false,"separator":true,"text":""}]})"));
}

TEST(WidgetJSBridgeTest, ResultsCarryTheirStatusAndTheCallsAreGuarded)
{
    using Status = WidgetPluginResult::Status;
    WidgetPluginResult ok {Status::ok, PluginOutput::parse(QStringLiteral("Up\n"))};
    // The id and name sit in the same object as header and menu. The chain of && makes the script
    // do nothing in a page where the receiving function is not defined.
    EXPECT_EQ(WidgetJSBridge::pluginResultScript(ok, 2, QStringLiteral("cpu.sh")),
        QStringLiteral("window.lumenfly && window.lumenfly.__deliverPluginResult && window.lumenfly.__deliverPluginResult("
                       R"({"header":[{"children":[],"refresh":false,"separator":false,"text":"Up"}],"id":2,"menu":[],"name":"cpu.sh","status":"ok"});)"));
    struct Case {
        Status status;
        const char* json;
    };
    const Case cases[] = {
        {Status::notAllowed, R"({"status":"notAllowed"})"},
        {Status::notFound, R"({"status":"notFound"})"},
        {Status::disabled, R"({"status":"disabled"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Output is passed along with each refusal on purpose: only the status may come out.
        EXPECT_EQ(compact(WidgetJSBridge::bridgeDictionary(WidgetPluginResult {c.status, ok.output})), c.json);
    }
    // A refused request is rejected by its id alone, without its name.
    EXPECT_EQ(WidgetJSBridge::refusalScript(WidgetJSBridge::Refusal::nameTooLong, 5),
        QStringLiteral("window.lumenfly && window.lumenfly.__deliverPluginResult && window.lumenfly.__deliverPluginResult("
                       R"({"id":5,"status":"nameTooLong"});)"));
    EXPECT_EQ(WidgetJSBridge::refusalScript(WidgetJSBridge::Refusal::tooManyInFlight, 6),
        QStringLiteral("window.lumenfly && window.lumenfly.__deliverPluginResult && window.lumenfly.__deliverPluginResult("
                       R"({"id":6,"status":"tooManyInFlight"});)"));
    // The quote in the name is escaped, so it cannot end the string early inside the script. Here
    // the output has a key of its own, unlike in a result.
    EXPECT_EQ(WidgetJSBridge::refreshScript(QStringLiteral("a\"b"), PluginOutput {}),
        QStringLiteral("window.lumenfly && window.lumenfly.__deliverRefresh && window.lumenfly.__deliverRefresh("
                       R"({"name":"a\"b","output":{"header":[],"menu":[]}});)"));
}

TEST(WidgetJSBridgeTest, OnlyAnIntegralIdWithATextNameIsARequest)
{
    using Request = WidgetJSBridge::PluginRequest;
    struct Case {
        const char* body;
        std::optional<Request> request;
    };
    // 7.0 counts as integral and becomes 7, and keys that are not known are ignored. A negative
    // id, an empty name or ../x are accepted, as the name is not judged at this stage. 1e300 has
    // no fraction either but does not fit the id, and the text "1" is not converted to a number.
    const Case cases[] = {
        {R"({"id":1,"name":"cpu.sh"})", Request {1, QStringLiteral("cpu.sh")}},
        {R"({"id":7.0,"name":"","extra":true})", Request {7, QString()}},
        {R"({"id":-3,"name":"../x"})", Request {-3, QStringLiteral("../x")}},
        {R"({"name":"cpu.sh"})", std::nullopt},
        {R"({"id":1.5,"name":"cpu.sh"})", std::nullopt},
        {R"({"id":"1","name":"cpu.sh"})", std::nullopt},
        {R"({"id":null,"name":"cpu.sh"})", std::nullopt},
        {R"({"id":1e300,"name":"cpu.sh"})", std::nullopt},
        {R"({"id":1,"name":42})", std::nullopt},
        {R"({"id":1})", std::nullopt},
        {R"([1,"cpu.sh"])", std::nullopt},
        {R"("cpu.sh")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(WidgetJSBridge::readPluginRequest(json(c.body)), c.request);
    }
    // A name too long for any plugin is still a request: it gets its rejection.
    const QString huge(10 * 1024 * 1024, u'a');
    EXPECT_EQ(WidgetJSBridge::readPluginRequest(QJsonObject {{QStringLiteral("id"), 1}, {QStringLiteral("name"), huge}}), (Request {1, huge}));
}

} // namespace
} // namespace lumenfly
