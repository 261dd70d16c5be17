#include "ScenarioRunner.h"
#include "support/StoredResult.h"

#include "Glassmith/Logger.h"
#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowDiscovery.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace glassmith::sim {

using nlohmann::json;

namespace {

// The module's lines that explain a discovery; the per-window chatter stays out of the trace.
const QStringList tracedMessages {
    QStringLiteral("Rejecting ghost window"),
    QStringLiteral("Rejecting ghost window with stale space ID"),
    QStringLiteral("Window rejected by acceptance criteria"),
    QStringLiteral("discoverNew fast-path: no uncached CG IDs"),
    QStringLiteral("SCK discovery complete"),
    QStringLiteral("AX discovery complete"),
    QStringLiteral("SCK new-window discovery complete"),
    QStringLiteral("AX new-window discovery complete"),
    QStringLiteral("Purging invalid windows"),
};

struct ScenarioError {
    QString message;
};

QString text(const json& value, const char* key)
{
    if (!value.contains(key) || !value[key].is_string())
        throw ScenarioError {QStringLiteral("\"%1\" must be text").arg(QString::fromLatin1(key))};
    return QString::fromStdString(value[key].get<std::string>());
}

lumenfly::RectF rect(const json& value)
{
    if (!value.is_array() || value.size() != 4 || !std::ranges::all_of(value, [](const json& n) { return n.is_number(); }))
        throw ScenarioError {QStringLiteral("a frame is [x, y, width, height]")};
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

QString describe(const CapturedWindow& window)
{
    QStringList flags;
    if (window.isVisible)
        flags << QStringLiteral("visible");
    if (window.isMinimized)
        flags << QStringLiteral("minimized");
    if (window.isFullscreen)
        flags << QStringLiteral("fullscreen");
    if (window.isOwnerHidden)
        flags << QStringLiteral("hidden");
    return QStringLiteral("%1 \"%2\" [%3]").arg(window.id).arg(window.title.value_or(QString()), flags.join(QLatin1Char(',')));
}

QString ids(const std::set<std::uint32_t>& numbers)
{
    QStringList parts;
    for (auto number : numbers)
        parts << QString::number(number);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

QString ids(const WindowSet& windows)
{
    std::set<std::uint32_t> numbers;
    windows.forEach([&numbers](const CapturedWindow& window) { numbers.insert(window.id); });
    return ids(numbers);
}

class Runner {
public:
    explicit Runner(const json& scenario) : scenario(scenario)
    {
        context.logger.setEnabled(true);
        context.logger.setHandler([this](Logger::Level, const QString& message, const std::optional<QString>& logContext) {
            if (tracedMessages.contains(message))
                line(QStringLiteral("  log %1%2").arg(message, logContext ? QStringLiteral(" | ") + *logContext : QString()));
        });
    }
    // The trace goes before the context does; nothing may write into it afterwards.
    ~Runner() { context.logger.setHandler(std::nullopt); }

    QString run()
    {
        auto& windows = desktop.windows();
        windows.attachExecutor(&executor);
        windows.setCallLogEnabled(false);
        windows.setMessagingTimeout(windows.systemWideElement(), float(scenario.value("messagingTimeout", 2.0)));
        windows.setScreenCaptureAllowed(scenario.value("screenCaptureAllowed", true));
        windows.setShareableContentLatency(lumenfly::Seconds(scenario.value("shareableContentLatency", 0.0)));
        context.setModuleHeadless(scenario.value("headless", false));
        for (int space = 1; space < scenario.value("spaces", 1); ++space)
            desktop.addSpace();
        for (const auto& app : scenario.value("apps", json::array()))
            launch(app);
        for (const auto& window : scenario.value("windows", json::array()))
            create(window);

        std::vector<json> actions;
        for (const auto& action : scenario.value("actions", json::array()))
            actions.push_back(action);
        std::ranges::stable_sort(actions, [](const json& a, const json& b) { return a.value("at", 0.0) < b.value("at", 0.0); });
        for (const auto& action : actions) {
            const auto at = lumenfly::Seconds(action.value("at", 0.0));
            if (at > elapsed())
                executor.advance(at - elapsed());
            perform(action);
        }
        return trace.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

private:
    lumenfly::Seconds elapsed() const { return executor.clock().uptime() - start; }

    void line(const QString& text) { trace << QStringLiteral("%1 %2").arg(elapsed().count(), 7, 'f', 3).arg(text); }

    std::int32_t app(const json& value)
    {
        const auto name = text(value, "app");
        const auto found = pids.find(name);
        if (found == pids.end())
            throw ScenarioError {QStringLiteral("no application \"%1\"").arg(name)};
        return found->second;
    }

    std::uint32_t window(const json& value)
    {
        const auto name = text(value, "window");
        const auto found = windowNumbers.find(name);
        if (found == windowNumbers.end())
            throw ScenarioError {QStringLiteral("no window \"%1\"").arg(name)};
        return found->second;
    }

    void launch(const json& value)
    {
        const auto name = text(value, "name");
        lumenfly::SimDesktop::LaunchSpec spec;
        spec.localizedName = name;
        spec.bundleIdentifier = QString::fromStdString(value.value("bundleIdentifier", "com.example." + name.toStdString()));
        const auto pid = desktop.launchApp(spec);
        pids[name] = pid;
        names[pid] = name;
        if (value.value("hidden", false))
            desktop.hideApp(pid);
        if (value.value("hung", false))
            desktop.hangApp(pid);
    }

    void create(const json& value)
    {
        lumenfly::SimDesktop::WindowSpec spec;
        spec.pid = app(value);
        spec.title = text(value, "title");
        if (value.contains("frame"))
            spec.frame = rect(value["frame"]);
        if (value.contains("space"))
            spec.space = value["space"].get<std::uint64_t>();
        spec.isMinimized = value.value("minimized", false);
        spec.isFullScreen = value.value("fullScreen", false);
        spec.isMain = value.value("main", false);
        const auto number = value.value("ghost", false) ? desktop.makeGhostWindow(spec) : desktop.createWindow(spec);
        windowNumbers[value.value("name", spec.title->toStdString()).c_str()] = number;
    }

    void discover(const json& action, bool onlyNew)
    {
        const auto pid = app(action);
        const auto application = *desktop.workspace().runningApplication(pid);
        const auto found = lumenfly::test::store(onlyNew ? discovery.discoverNew(application) : discovery.discoverAll(application));
        executor.runUntil([&found] { return found->has_value(); }, lumenfly::Seconds(3600));
        if (!*found)
            throw ScenarioError {QStringLiteral("discovery of \"%1\" did not end within an hour").arg(names[pid])};
        QStringList described;
        for (const auto& window : **found)
            described << describe(window);
        line(QStringLiteral("%1 %2 -> %3").arg(onlyNew ? QStringLiteral("discoverNew") : QStringLiteral("discoverAll"),
            names[pid], described.isEmpty() ? QStringLiteral("nothing") : described.join(QStringLiteral(", "))));
        const auto report = repository->merge(pid, WindowSet(**found));
        line(QStringLiteral("merge %1: added %2; removed %3; modified %4")
                .arg(names[pid], ids(report.added), ids(report.removed), ids(report.modified)));
    }

    void perform(const json& action)
    {
        const auto verb = text(action, "do");
        if (verb == QLatin1String("discoverAll") || verb == QLatin1String("discoverNew")) {
            discover(action, verb == QLatin1String("discoverNew"));
            return;
        }
        json arguments = action;
        arguments.erase("at");
        arguments.erase("do");
        line(verb + QLatin1Char(' ') + QString::fromStdString(arguments.dump()));
        if (verb == QLatin1String("createWindow"))
            create(action);
        else if (verb == QLatin1String("closeWindow"))
            desktop.closeWindow(window(action));
        else if (verb == QLatin1String("minimize"))
            desktop.minimize(window(action), action.value("minimized", true));
        else if (verb == QLatin1String("move"))
            desktop.move(window(action), rect(action.value("frame", json())));
        else if (verb == QLatin1String("retitle"))
            desktop.retitle(window(action), text(action, "title"));
        else if (verb == QLatin1String("switchSpace"))
            desktop.switchSpace(action.value("space", std::uint64_t(1)));
        else if (verb == QLatin1String("hideApp"))
            desktop.hideApp(app(action));
        else if (verb == QLatin1String("unhideApp"))
            desktop.unhideApp(app(action));
        else if (verb == QLatin1String("hangApp"))
            desktop.hangApp(app(action), action.value("hung", true));
        else if (verb == QLatin1String("quitApp")) {
            const auto pid = app(action);
            desktop.quitApp(pid);
            repository->removeApplication(pid);
        } else if (verb == QLatin1String("purge")) {
            const auto pid = app(action);
            line(QStringLiteral("purge %1: kept %2").arg(names[pid], ids(repository->purgeInvalidWindows(pid))));
        } else
            throw ScenarioError {QStringLiteral("unknown action \"%1\"").arg(verb)};
    }

    const json& scenario;
    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    ModuleContext context {desktop.platform(), executor};
    std::shared_ptr<WindowRepository> repository = std::make_shared<WindowRepository>(context);
    WindowDiscovery discovery {context, repository};
    const lumenfly::Seconds start = executor.clock().uptime();
    std::map<QString, std::int32_t> pids;
    std::map<std::int32_t, QString> names;
    std::map<QString, std::uint32_t> windowNumbers;
    QStringList trace;
};

} // namespace

std::expected<QString, QString> runScenario(const json& scenario)
{
    if (!scenario.is_object())
        return std::unexpected(QStringLiteral("a scenario is a JSON object"));
    try {
        Runner runner(scenario);
        return runner.run();
    } catch (const ScenarioError& error) {
        return std::unexpected(error.message);
    } catch (const json::exception& error) {
        return std::unexpected(QString::fromUtf8(error.what()));
    }
}

} // namespace glassmith::sim
