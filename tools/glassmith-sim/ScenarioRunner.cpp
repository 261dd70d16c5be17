/*
 * Plays a JSON scenario on a simulated desktop and returns a text trace of what happened, stamped
 * in simulated seconds. runScenario hands the JSON to a Runner, which sets up the applications and
 * windows, spreads the actions out into steps sorted by time, and looks up each verb in a table of
 * member functions. Discoveries run directly in the runner's turn, while the other actions wait as
 * timers on a manual executor. Log messages, action announcements and results go through one line
 * writer, and window events are held back briefly so that they can be sorted. "discoverAll" and
 * "discoverNew" work only until "start" has created the tracker; "stop", "close" and
 * "quitApplication" work only after it. A mistake in the scenario travels as an exception and
 * comes back as an error text in place of the trace.
 */
#include "ScenarioRunner.h"
#include "support/StoredResult.h"

#include "Glassmith/Logger.h"
#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowDiscovery.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"
#include "runtime/TaskGroup.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>

namespace glassmith::sim {

using nlohmann::json;

namespace {

// The module's lines that explain a discovery or a turn of the tracker; the per-window chatter
// stays out of the trace.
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
    QStringLiteral("Starting window tracking"),
    QStringLiteral("Stopping window tracking"),
    QStringLiteral("Full scan complete"),
    QStringLiteral("App no longer .regular, purging"),
    QStringLiteral("System wake detected, starting canary-gated recovery"),
    QStringLiteral("Suppressing AX event during wake cooldown"),
    QStringLiteral("Destroy burst tapering"),
    QStringLiteral("Skipping destroy — app is hidden"),
    QStringLiteral("Skipping destroy — all windows minimized"),
    QStringLiteral("App terminated or no longer .regular during destroy, purging all"),
    QStringLiteral("App ignored quit request"),
};
// The canary's lines carry their times in the message.
const QString canaryPrefix = QStringLiteral("AX canary ");

// A message counts only when it equals a listed one as a whole; the canary's messages vary, so
// they are matched by their beginning.
bool isTraced(const QString& message)
{
    return tracedMessages.contains(message) || message.startsWith(canaryPrefix);
}

// How long the host took is no part of a scenario's outcome.
QString withoutDuration(const QString& logContext)
{
    // The optional ", " goes with the value, so "pid=4, duration=0.12, count=3" becomes "pid=4,
    // count=3" without a doubled separator.
    static const QRegularExpression duration(QStringLiteral("duration=[^,]*(, )?"));
    return QString(logContext).remove(duration);
}

// A mistake in the scenario itself. The readers below throw it, and its message becomes the error
// that runScenario returns.
struct ScenarioError {
    QString message;
};

QString keyName(const char* key)
{
    return QString::fromLatin1(key);
}

// For keys that must be there: an absent key, null and any other type all end in the same error.
QString text(const json& value, const char* key)
{
    // The contains test has to come first, because operator[] on a const JSON object may not be
    // asked for a key it lacks.
    if (!value.contains(key) || !value[key].is_string())
        throw ScenarioError {QStringLiteral("\"%1\" must be text").arg(keyName(key))};
    return QString::fromStdString(value[key].get<std::string>());
}

// Absent: the fallback; null: no text at all.
std::optional<QString> optionalText(const json& value, const char* key, std::optional<QString> fallback)
{
    if (!value.contains(key))
        return fallback;
    // Null has to be told apart before the string test, which would otherwise reject it.
    if (value[key].is_null())
        return std::nullopt;
    if (!value[key].is_string())
        throw ScenarioError {QStringLiteral("\"%1\" must be text or null").arg(keyName(key))};
    return QString::fromStdString(value[key].get<std::string>());
}

// Only an absent key gives the fallback. Null or a value of another type is an error, so a slip
// such as "hidden": "yes" does not read as false.
bool flag(const json& value, const char* key, bool fallback)
{
    if (!value.contains(key))
        return fallback;
    if (!value[key].is_boolean())
        throw ScenarioError {QStringLiteral("\"%1\" must be true or false").arg(keyName(key))};
    return value[key].get<bool>();
}

// Takes integers as well as fractions, so 2 and 2.0 are the same here.
double number(const json& value, const char* key, double fallback)
{
    if (!value.contains(key))
        return fallback;
    if (!value[key].is_number())
        throw ScenarioError {QStringLiteral("\"%1\" must be a number").arg(keyName(key))};
    return value[key].get<double>();
}

// Goes by how the number was parsed: 2 is accepted, while 2.0 is a floating-point value and is
// rejected.
std::int64_t whole(const json& value, const char* key, std::int64_t fallback)
{
    if (!value.contains(key))
        return fallback;
    if (!value[key].is_number_integer())
        throw ScenarioError {QStringLiteral("\"%1\" must be a whole number").arg(keyName(key))};
    return value[key].get<std::int64_t>();
}

// Callers pass a null value when the key is missing, so an absent frame ends in this error too.
lumenfly::RectF rect(const json& value)
{
    if (!value.is_array() || value.size() != 4 || !std::ranges::all_of(value, [](const json& n) { return n.is_number(); }))
        throw ScenarioError {QStringLiteral("a frame is [x, y, width, height]")};
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

// Typing a key wrong must not pass silently as its default.
void checkKeys(const json& value, const std::vector<const char*>& keys, const QString& what)
{
    // Besides the clear message, this lets the readers that follow rely on having an object to
    // look keys up in.
    if (!value.is_object())
        throw ScenarioError {QStringLiteral("%1 is a JSON object").arg(what)};
    for (const auto& [key, item] : value.items()) {
        if (std::ranges::none_of(keys, [&key](const char* known) { return key == known; }))
            throw ScenarioError {QStringLiteral("unknown key \"%1\" in %2").arg(QString::fromStdString(key), what)};
    }
}

// Maps a word of the scenario to an enumerator, with an exact, case-sensitive match. The same
// table feeds the error message: "policy": "Regular" fails with "policy" is one of regular,
// accessory, prohibited.
template <typename Enum>
Enum named(const json& value, const char* key, Enum fallback, const std::vector<std::pair<const char*, Enum>>& names)
{
    if (!value.contains(key))
        return fallback;
    const auto name = text(value, key);
    for (const auto& [candidate, result] : names) {
        if (name == QLatin1String(candidate))
            return result;
    }
    QStringList known;
    for (const auto& [candidate, result] : names)
        known << QString::fromLatin1(candidate);
    throw ScenarioError {QStringLiteral("\"%1\" is one of %2").arg(keyName(key), known.join(QStringLiteral(", ")))};
}

const std::vector<std::pair<const char*, lumenfly::ActivationPolicy>> policies {
    {"regular", lumenfly::ActivationPolicy::regular},
    {"accessory", lumenfly::ActivationPolicy::accessory},
    {"prohibited", lumenfly::ActivationPolicy::prohibited},
};

// The accessibility errors that injectError can plant, by their scenario names. An action that
// names none gets failure.
const std::vector<std::pair<const char*, lumenfly::AXError>> axErrors {
    {"failure", lumenfly::AXErrorCode::failure},
    {"illegalArgument", lumenfly::AXErrorCode::illegalArgument},
    {"invalidElement", lumenfly::AXErrorCode::invalidElement},
    {"cannotComplete", lumenfly::AXErrorCode::cannotComplete},
    {"attributeUnsupported", lumenfly::AXErrorCode::attributeUnsupported},
    {"actionUnsupported", lumenfly::AXErrorCode::actionUnsupported},
    {"notImplemented", lumenfly::AXErrorCode::notImplemented},
    {"apiDisabled", lumenfly::AXErrorCode::apiDisabled},
    {"noValue", lumenfly::AXErrorCode::noValue},
};

// Outages hit a whole source of windows, unlike the errors above, which are planted on one
// attribute of one element.
enum class Outage { windowList, shareableContent };
const std::vector<std::pair<const char*, Outage>> outages {
    {"windowList", Outage::windowList},
    {"shareableContent", Outage::shareableContent},
};

// Used for the entries of "apps" and for the "launch" action alike; launch() checks against it in
// both cases.
const std::vector<const char*> appKeys {"name", "bundleIdentifier", "policy", "hidden", "hung"};
// Used for the entries of "windows" and for "createWindow". A key that create() reads has to be
// listed here as well, or checkKeys rejects it first.
const std::vector<const char*> windowKeys {"name", "app", "title", "frame", "space", "minimized", "fullScreen", "main",
    "ghost", "role", "subrole", "layer", "level", "alpha", "listed", "closeButton", "minimizeButton", "refusesClose"};
const std::vector<const char*> scenarioKeys {"messagingTimeout", "screenCaptureAllowed", "shareableContentLatency",
    "headless", "spaces", "apps", "windows", "actions", "settle"};
// Every action may carry these besides its verb's own.
const std::vector<const char*> timingKeys {"at", "do", "repeat", "every", "step"};

// Gives for example 12 "Notes" [visible,minimized], or 12 - [] for a window without title and
// flags.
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
    // An absent title is not an empty one.
    const QString title = window.title ? QLatin1Char('"') + *window.title + QLatin1Char('"') : QStringLiteral("-");
    // Title and flags are filled in by one call, so a "%3" inside a title stays plain text and is
    // not taken for the next placeholder.
    return QStringLiteral("%1 %2 [%3]").arg(window.id).arg(title, flags.join(QLatin1Char(',')));
}

// Gives for example 0,25 800x600. QString::number keeps six significant digits by default and
// drops trailing zeros, so whole coordinates print without a fraction.
QString frameText(const lumenfly::RectF& frame)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(QString::number(frame.origin.x), QString::number(frame.origin.y), QString::number(frame.size.width),
            QString::number(frame.size.height));
}

// The set is ordered, so the numbers come out ascending and the trace does not depend on the order
// in which they were found.
QString ids(const std::set<std::uint32_t>& numbers)
{
    QStringList parts;
    for (auto number : numbers)
        parts << QString::number(number);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

// Collects into an ordered set first, so the order in which forEach visits the windows does not
// reach the trace.
QString ids(const WindowSet& windows)
{
    std::set<std::uint32_t> numbers;
    windows.forEach([&numbers](const CapturedWindow& window) { numbers.insert(window.id); });
    return ids(numbers);
}

// Turns the result of a facade action into the words after the arrow in the trace.
QString outcome(const ActionResult<>& result)
{
    if (result)
        return QStringLiteral("done");
    return std::visit(
        [](const auto& error) {
            using Error = std::decay_t<decltype(error)>;
            // The choice has to be made at compile time, since neither branch is written to
            // compile for the other error type.
            if constexpr (std::is_same_v<Error, WindowManipulationError>)
                return QStringLiteral("failed: ") + errorDescription(error);
            else {
                switch (error) {
                case AccessibilityError::operationFailed:
                    return QStringLiteral("failed: operation failed");
                case AccessibilityError::timeout:
                    return QStringLiteral("failed: timed out");
                case AccessibilityError::invalidElement:
                    return QStringLiteral("failed: invalid element");
                }
                // Reached only by a value outside the enumerators above.
                return QStringLiteral("failed");
            }
        },
        result.error());
}

// The action as its repetition n (from 1) performs it: "{n}" in its texts reads n, and its frame
// has moved on by n - 1 steps.
json repetition(const json& action, int n)
{
    // Works on a copy: perform() still needs the action as written to announce it.
    json performed = action;
    // A std::function, because the lambda has to call itself for nested arrays and objects.
    const std::function<void(json&)> substitute = [&](json& item) {
        if (item.is_string()) {
            auto value = item.get<std::string>();
            // The search goes on from the place just replaced. The inserted digits cannot form a
            // new "{n}", so the loop ends. With n = 3, "Tab {n}" becomes "Tab 3".
            for (auto at = value.find("{n}"); at != std::string::npos; at = value.find("{n}", at))
                value.replace(at, 3, std::to_string(n));
            item = value;
        } else if (item.is_structured()) {
            // Visits the values only; an object's keys keep their spelling.
            for (auto& child : item)
                substitute(child);
        }
    };
    substitute(performed);
    if (performed.contains("step")) {
        // A step without a frame has nothing to move; the null passed instead makes rect() throw.
        const auto frame = rect(performed.value("frame", json()));
        const auto step = performed["step"];
        if (!step.is_array() || step.size() != 4 || !std::ranges::all_of(step, [](const json& x) { return x.is_number(); }))
            throw ScenarioError {QStringLiteral("a step is [dx, dy, dwidth, dheight]")};
        // The first repetition keeps the written frame. With frame [0, 0, 400, 300], step [10, 20,
        // 0, 0] and n = 3, moves is 2 and the frame becomes [20, 40, 400, 300].
        const double moves = n - 1;
        performed["frame"] = {frame.origin.x + moves * step[0].get<double>(), frame.origin.y + moves * step[1].get<double>(),
            frame.size.width + moves * step[2].get<double>(), frame.size.height + moves * step[3].get<double>()};
    }
    return performed;
}

// Plays one scenario once. It owns the simulated desktop, the clock and the module's context, and
// gathers the trace. Handlers and timers capture this, so the object has to stay in place while it
// runs.
class Runner {
public:
    explicit Runner(const json& scenario) : scenario(scenario)
    {
        // The constructor body runs after the members are built, so the handler can already use
        // the trace and the clock.
        context.logger.setEnabled(true);
        context.logger.setHandler([this](Logger::Level, const QString& message, const std::optional<QString>& logContext) {
            if (isTraced(message))
                line(QStringLiteral("  log %1%2")
                        .arg(message, logContext ? QStringLiteral(" | ") + withoutDuration(*logContext) : QString()));
        });
    }
    // The trace goes before the context does; nothing may write into it afterwards.
    ~Runner()
    {
        context.logger.setHandler(std::nullopt);
        context.logger.setEnabled(false);
        // Tracking is stopped while the desktop and the executor still exist, also when run() was
        // left by an exception.
        if (facade)
            facade->stop();
    }

    // Sets up the world, performs the steps in the order of their times and returns the trace.
    // Mistakes leave as exceptions, which runScenario turns into messages.
    QString run()
    {
        checkKeys(scenario, scenarioKeys, QStringLiteral("a scenario"));
        auto& windows = desktop.windows();
        // Attached before any application exists, so that the desktop's calls share the runner's
        // clock from the beginning.
        windows.attachExecutor(&executor);
        windows.setCallLogEnabled(false);
        windows.setMessagingTimeout(windows.systemWideElement(), float(number(scenario, "messagingTimeout", 2.0)));
        windows.setScreenCaptureAllowed(flag(scenario, "screenCaptureAllowed", true));
        windows.setShareableContentLatency(lumenfly::Seconds(number(scenario, "shareableContentLatency", 0.0)));
        context.setModuleHeadless(flag(scenario, "headless", false));
        // The count includes one space that the loop does not add: with "spaces": 3 it runs twice,
        // and with 1 or less not at all.
        for (std::int64_t space = 1; space < whole(scenario, "spaces", 1); ++space)
            desktop.addSpace();
        // Applications come before windows, because create() looks up the owner by name. Neither
        // goes through perform(), so the initial setup is not announced in the trace.
        for (const auto& app : scenario.value("apps", json::array()))
            launch(app);
        for (const auto& window : scenario.value("windows", json::array()))
            create(window);

        // Each repetition becomes a step of its own, so a burst can interleave with other actions.
        std::vector<Step> steps;
        for (const auto& action : scenario.value("actions", json::array())) {
            if (!action.is_object())
                throw ScenarioError {QStringLiteral("an action is a JSON object")};
            const auto repeat = whole(action, "repeat", 1);
            const auto every = number(action, "every", 0.0);
            if (repeat < 1)
                throw ScenarioError {QStringLiteral("\"repeat\" must be at least 1")};
            if (every < 0)
                throw ScenarioError {QStringLiteral("\"every\" must not be negative")};
            // With "at": 1, "repeat": 3 and "every": 0.5 the steps fall at 1.0, 1.5 and 2.0. An
            // action without "at" starts at 0.
            for (int n = 1; n <= repeat; ++n)
                steps.push_back({number(action, "at", 0.0) + (n - 1) * every, action, n});
        }
        // The sort is stable, so steps at the same time keep the order in which the scenario lists
        // them.
        std::ranges::stable_sort(steps, {}, &Step::at);
        // The header has no increment: a discovery moves on by one step, any other step by the
        // whole batch up to the next discovery.
        for (std::size_t next = 0; next < steps.size();) {
            // perform() is called directly here, so a mistake in a discovery leaves run() at once
            // without passing through failure.
            if (isDiscovery(steps[next].action)) {
                runUntil(steps[next].at);
                perform(steps[next].action, steps[next].repetition);
                ++next;
                continue;
            }
            // The world acts on its own clock: the actions up to the next discovery wait as timers,
            // so each runs at its time between turns of the module's work, even while that work
            // keeps the runner from its next turn (a hung application's calls move the clock).
            std::size_t end = next;
            for (; end < steps.size() && !isDiscovery(steps[end].action); ++end) {
                // Timers count from now. If the clock has already passed a step's time, say 3.5
                // for a step at 2.0, the difference of -1.5 is raised to 0 and the step is due
                // immediately.
                const auto delay = std::max(lumenfly::Seconds(0), lumenfly::Seconds(steps[end].at) - elapsed());
                executor.main().after(delay, [this, step = steps[end]] {
                    // After the first failed step the remaining timers do nothing, which keeps the
                    // first message and leaves the world as it was.
                    if (failure)
                        return;
                    // The timer runs inside the executor's turn, so the mistake is kept as text
                    // here and thrown again once runUntil() has returned.
                    try {
                        perform(step.action, step.repetition);
                    } catch (const ScenarioError& error) {
                        failure = error.message;
                    } catch (const json::exception& error) {
                        failure = QString::fromUtf8(error.what());
                    }
                });
            }
            // The batch holds at least one step, since the step at next is no discovery, and the
            // sort puts the latest time last. When this returns, the timers of the batch have come
            // due.
            runUntil(steps[end - 1].at);
            if (failure)
                throw ScenarioError {*failure};
            next = end;
        }
        if (facade) {
            // Debounced work and the last quit polls land before the repository is read.
            executor.advance(lumenfly::Seconds(std::max(0.0, number(scenario, "settle", 5.0))));
            printRepository();
        }
        // Writes events that no later line has pushed out, for example when the repository turned
        // out to hold no applications.
        flushEvents();
        return trace.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

private:
    using Perform = void (Runner::*)(const json&);
    // An action's name, the keys it takes besides the timing keys, and the method that performs
    // it.
    struct Verb {
        const char* name;
        std::vector<const char*> keys;
        Perform perform;
    };
    // An event waiting to be sorted. It carries no time, because the waiting events share
    // pendingAt.
    struct PendingEvent {
        std::uint32_t windowID;
        QString text;
    };

    // Older spellings stay, so the scenarios written with them keep their traces.
    static const std::vector<Verb>& verbs()
    {
        // Some verbs look alike but take different ways: "closeWindow" and "quit" change the
        // desktop directly, as if from outside, while "close" and "quitApplication" ask the module
        // to do it through the facade.
        static const std::vector<Verb> table {
            {"discoverAll", {"app"}, &Runner::discoverAll},
            {"discoverNew", {"app"}, &Runner::discoverNew},
            {"purge", {"app"}, &Runner::purge},
            {"start", {}, &Runner::start},
            {"stop", {}, &Runner::stop},
            {"launch", appKeys, &Runner::launch},
            {"quit", {"app"}, &Runner::quit},
            {"quitApp", {"app"}, &Runner::quit},
            {"vanish", {"app"}, &Runner::vanish},
            {"activate", {"app"}, &Runner::activate},
            {"hide", {"app"}, &Runner::hide},
            {"hideApp", {"app"}, &Runner::hide},
            {"unhide", {"app"}, &Runner::unhide},
            {"unhideApp", {"app"}, &Runner::unhide},
            {"hang", {"app"}, &Runner::hang},
            {"hangApp", {"app", "hung"}, &Runner::hang},
            {"unhang", {"app"}, &Runner::unhang},
            {"launchFileManager", {}, &Runner::launchFileManager},
            {"createWindow", windowKeys, &Runner::create},
            {"closeWindow", {"window"}, &Runner::closeWindow},
            {"move", {"window", "frame"}, &Runner::move},
            {"retitle", {"window", "title"}, &Runner::retitle},
            {"minimize", {"window", "minimized"}, &Runner::minimize},
            {"restore", {"window"}, &Runner::restore},
            {"fullScreen", {"window", "fullScreen"}, &Runner::fullScreen},
            {"switchSpace", {"space"}, &Runner::switchSpace},
            {"sleepAndWake", {"observersDie"}, &Runner::sleepAndWake},
            {"injectError", {"app", "window", "attribute", "error", "outage", "clear"}, &Runner::injectError},
            {"close", {"window"}, &Runner::close},
            {"quitApplication", {"window", "force", "timeout"}, &Runner::quitApplication},
        };
        return table;
    }

    // One repetition of an action, at a time in seconds since the start. The action is kept as
    // written; perform() works out the text and frame for its repetition.
    struct Step {
        double at;
        json action;
        int repetition;
    };

    lumenfly::Seconds elapsed() const { return executor.clock().uptime() - origin; }

    // Up to the time, and whatever fell due while a hung call moved the clock past it.
    void runUntil(double at)
    {
        // The clock only moves forward. If a hung call has already carried it past the time, there
        // is nothing to advance.
        if (lumenfly::Seconds(at) > elapsed())
            executor.advance(lumenfly::Seconds(at) - elapsed());
        // Needed even without an advance, since steps that were late were queued with a delay of 0
        // and still have to run.
        executor.runUntilIdle();
    }

    // A discovery waits for its own result, so it runs in the runner's turn.
    static bool isDiscovery(const json& action)
    {
        // A missing "do" gives null, which equals neither name. The action then goes the timer
        // way, and perform() reports the missing key.
        const auto verb = action.value("do", json());
        return verb == "discoverAll" || verb == "discoverNew";
    }

    // Pads the seconds to seven characters with three decimals, so 1.5 is written as "  1.500" and
    // the texts line up.
    static QString stamp(lumenfly::Seconds at, const QString& text)
    {
        return QStringLiteral("%1 %2").arg(at.count(), 7, 'f', 3).arg(text);
    }

    // Writes anything that is not a window event. The waiting events happened earlier, so they are
    // flushed first to keep the trace in order.
    void line(const QString& text)
    {
        flushEvents();
        trace << stamp(elapsed(), text);
    }

    // Events of one instant with nothing else between them come in an order no subscriber may
    // rely on (one change report is a set); they are printed by window, each window's in order.
    void event(std::uint32_t windowID, const QString& text)
    {
        // The waiting events share one time stamp, so those of an earlier instant have to be
        // written before pendingAt changes.
        if (!pendingEvents.empty() && pendingAt != elapsed())
            flushEvents();
        pendingAt = elapsed();
        pendingEvents.push_back({windowID, text});
    }

    void flushEvents()
    {
        // Events of windows 7, 3 and 7 at one instant come out as 3, 7, 7. The stable sort keeps
        // the two events of window 7 in the order they arrived.
        std::ranges::stable_sort(pendingEvents, {}, &PendingEvent::windowID);
        for (const auto& pending : pendingEvents)
            trace << stamp(pendingAt, QStringLiteral("event ") + pending.text);
        pendingEvents.clear();
    }

    // Names are not removed when an application quits, so later lines can still name it. A process
    // the runner has not registered is shown by its number.
    QString appName(std::int32_t pid) const
    {
        const auto found = names.find(pid);
        return found != names.end() ? found->second : QStringLiteral("pid %1").arg(pid);
    }

    QString appNames(const std::vector<lumenfly::RunningApplication>& applications) const
    {
        QStringList named;
        // Told before launch() has learnt the new pid.
        for (const auto& application : applications)
            named << application.localizedName.value_or(appName(application.pid));
        return named.isEmpty() ? QStringLiteral("nothing") : named.join(QStringLiteral(", "));
    }

    QString describeStored(const CapturedWindow& window) const
    {
        return QStringLiteral("%1 (%2) %3").arg(describe(window), appName(window.ownerPID), frameText(window.bounds));
    }

    // Turns a published event into a trace entry, filed under its window's number. The last branch
    // takes whatever is not named before it and uses 0, which sorts ahead of higher window numbers
    // of the same instant.
    void record(const WindowEvent& published)
    {
        std::visit(
            [this](const auto& change) {
                using Change = std::decay_t<decltype(change)>;
                if constexpr (std::is_same_v<Change, WindowEvent::WindowAppeared>)
                    event(change.window.id, QStringLiteral("appeared ") + describeStored(change.window));
                else if constexpr (std::is_same_v<Change, WindowEvent::WindowDisappeared>)
                    event(change.windowID, QStringLiteral("disappeared %1").arg(change.windowID));
                else if constexpr (std::is_same_v<Change, WindowEvent::WindowChanged>)
                    event(change.window.id, QStringLiteral("changed ") + describeStored(change.window));
                else if constexpr (std::is_same_v<Change, WindowEvent::PreviewCaptured>)
                    event(change.windowID, QStringLiteral("preview %1").arg(change.windowID));
                else
                    event(0, QStringLiteral("banner"));
            },
            published.event);
    }

    // Reads the repository held by the facade's tracker, whereas the discovery actions and "purge"
    // work on the runner's own member. It therefore needs a facade, which run() checks.
    void printRepository()
    {
        const auto& repository = facade->tracker->repository;
        for (auto pid : repository->storedPIDs()) {
            auto windows = repository->windowsForPID(pid);
            // Sorted by number, so the line does not depend on the order in which the repository
            // hands out its windows.
            std::ranges::sort(windows, {}, &CapturedWindow::id);
            QStringList described;
            for (const auto& window : windows)
                described << QStringLiteral("%1 %2").arg(describe(window), frameText(window.bounds));
            line(QStringLiteral("final %1: %2")
                    .arg(appName(pid), described.isEmpty() ? QStringLiteral("nothing") : described.join(QStringLiteral(", "))));
        }
    }

    // Finds the process by the name used at launch. If a name was launched twice, the later
    // process is meant; quitting does not remove the entry.
    std::int32_t app(const json& value)
    {
        const auto name = text(value, "app");
        const auto found = pids.find(name);
        if (found == pids.end())
            throw ScenarioError {QStringLiteral("no application \"%1\"").arg(name)};
        return found->second;
    }

    // Finds a window by the name it was created under. That name stays valid after "retitle", and
    // if two windows share it, the later one is meant.
    std::uint32_t window(const json& value)
    {
        const auto name = text(value, "window");
        const auto found = windowNumbers.find(name);
        if (found == windowNumbers.end())
            throw ScenarioError {QStringLiteral("no window \"%1\"").arg(name)};
        return found->second;
    }

    void requireTracking(const char* verb) const
    {
        if (!facade)
            throw ScenarioError {QStringLiteral("\"%1\" needs \"start\" first").arg(keyName(verb))};
    }

    // Serves both the "apps" entries and the "launch" action, and registers the process under its
    // name for later actions.
    void launch(const json& value)
    {
        checkKeys(value, appKeys, QStringLiteral("an application"));
        const auto name = text(value, "name");
        lumenfly::SimDesktop::LaunchSpec spec;
        spec.localizedName = name;
        // An application called Notes gets com.example.Notes unless the scenario says otherwise. A
        // value that is not text makes the JSON library throw, which also ends the scenario with a
        // message.
        spec.bundleIdentifier = QString::fromStdString(value.value("bundleIdentifier", "com.example." + name.toStdString()));
        spec.activationPolicy = named(value, "policy", lumenfly::ActivationPolicy::regular, policies);
        const auto pid = desktop.launchApp(spec);
        // Both directions are kept: actions look up a process by name, and trace lines look up a
        // name by process.
        pids[name] = pid;
        names[pid] = name;
        // Hiding and hanging need the process number, so they can only follow the launch.
        if (flag(value, "hidden", false))
            desktop.hideApp(pid);
        if (flag(value, "hung", false))
            desktop.hangApp(pid);
    }

    // Serves both the "windows" entries and the "createWindow" action. Most keys that are left out
    // keep the default of the simulator's WindowSpec.
    void create(const json& value)
    {
        checkKeys(value, windowKeys, QStringLiteral("a window"));
        lumenfly::SimDesktop::WindowSpec spec;
        spec.pid = app(value);
        // The key has to be written even for an untitled window, because an absent title and a
        // null one would otherwise look the same.
        if (!value.contains("title"))
            throw ScenarioError {QStringLiteral("\"title\" must be text or null")};
        spec.title = optionalText(value, "title", std::nullopt);
        if (value.contains("frame"))
            spec.frame = rect(value["frame"]);
        if (value.contains("space"))
            spec.space = std::uint64_t(whole(value, "space", 0));
        spec.isMinimized = flag(value, "minimized", false);
        spec.isFullScreen = flag(value, "fullScreen", false);
        spec.isMain = flag(value, "main", false);
        if (value.contains("role"))
            spec.role = text(value, "role");
        // Three cases: absent keeps the default, null removes the subrole, and text replaces it.
        spec.subrole = optionalText(value, "subrole", spec.subrole);
        spec.layer = std::int32_t(whole(value, "layer", spec.layer));
        spec.level = std::int32_t(whole(value, "level", spec.level));
        spec.alpha = number(value, "alpha", spec.alpha);
        spec.isListedInAXWindows = flag(value, "listed", spec.isListedInAXWindows);
        spec.hasCloseButton = flag(value, "closeButton", spec.hasCloseButton);
        spec.hasMinimizeButton = flag(value, "minimizeButton", spec.hasMinimizeButton);
        if (!spec.title && !value.contains("name"))
            throw ScenarioError {QStringLiteral("a window without a title needs a \"name\"")};
        // The name is only the handle for later actions. An explicit "name" wins over the title,
        // which lets two windows with equal titles be told apart.
        const auto name = value.contains("name") ? text(value, "name") : *spec.title;
        const auto windowID = flag(value, "ghost", false) ? desktop.makeGhostWindow(spec) : desktop.createWindow(spec);
        if (flag(value, "refusesClose", false))
            desktop.windows().setRefusesClose(windowID, true);
        windowNumbers[name] = windowID;
    }

    // Runs a discovery by hand, prints what it found, then merges that into the runner's
    // repository and prints the difference.
    void discover(const json& action, bool onlyNew)
    {
        if (facade)
            throw ScenarioError {QStringLiteral("discovery is driven by the tracker once \"start\" has run")};
        const auto pid = app(action);
        const auto application = *desktop.workspace().runningApplication(pid);
        // The discovery is asynchronous: found points to a place that stays empty until the result
        // arrives.
        const auto found = lumenfly::test::store(onlyNew ? discovery.discoverNew(application) : discovery.discoverAll(application));
        // Turns the executor until the result is there, for at most 3600 simulated seconds. That
        // time shows in the trace, since the lines below are stamped with the clock after it.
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

    void discoverAll(const json& action) { discover(action, false); }
    void discoverNew(const json& action) { discover(action, true); }

    // Works on the runner's own repository, which the discovery actions fill.
    void purge(const json& action)
    {
        const auto pid = app(action);
        line(QStringLiteral("purge %1: kept %2").arg(names[pid], ids(repository->purgeInvalidWindows(pid))));
    }

    void start(const json&)
    {
        // The facade and its subscriptions are made once. A "start" after a "stop" uses them
        // again, so events are not recorded twice.
        if (!facade) {
            facade = Glassmith::create(context);
            published = facade->windowEvents().subscribe([this](const WindowEvent& event) { record(event); });
            using Applications = std::vector<lumenfly::RunningApplication>;
            launching = facade->launchingApplications.observe(
                [this](const Applications& applications) { line(QStringLiteral("launching ") + appNames(applications)); });
            tracked = facade->trackedApplications.observe(
                [this](const Applications& applications) { line(QStringLiteral("tracked ") + appNames(applications)); });
        }
        // Comes after the subscriptions, so that what happens during the start itself reaches the
        // trace.
        facade->start();
    }

    void stop(const json&)
    {
        requireTracking("stop");
        facade->stop();
    }

    void quit(const json& action)
    {
        const auto pid = app(action);
        desktop.quitApp(pid);
        // The runner's repository is also told, so that a later manual discovery does not build on
        // the windows of a process that has quit. "vanish" changes the desktop only.
        repository->removeApplication(pid);
    }

    void vanish(const json& action) { desktop.vanish(app(action)); }
    void activate(const json& action) { desktop.activateApp(app(action)); }
    void hide(const json& action) { desktop.hideApp(app(action)); }
    void unhide(const json& action) { desktop.unhideApp(app(action)); }
    // "hang" does not accept the key "hung" and so relies on the default; "hangApp" can pass false
    // and then does the same as "unhang".
    void hang(const json& action) { desktop.hangApp(app(action), flag(action, "hung", true)); }
    void unhang(const json& action) { desktop.hangApp(app(action), false); }

    void launchFileManager(const json&)
    {
        const auto pid = desktop.launchFileManager();
        // Registered under a fixed name, so later actions can refer to it with "app": "Finder".
        pids[QStringLiteral("Finder")] = pid;
        names[pid] = QStringLiteral("Finder");
    }

    void closeWindow(const json& action) { desktop.closeWindow(window(action)); }
    // A missing frame is passed on as null and ends in rect()'s error.
    void move(const json& action) { desktop.move(window(action), rect(action.value("frame", json()))); }

    void retitle(const json& action)
    {
        if (!action.contains("title"))
            throw ScenarioError {QStringLiteral("\"title\" must be text or null")};
        desktop.retitle(window(action), optionalText(action, "title", std::nullopt));
    }

    // With "minimized": false this does the same as "restore".
    void minimize(const json& action) { desktop.minimize(window(action), flag(action, "minimized", true)); }
    void restore(const json& action) { desktop.minimize(window(action), false); }
    void fullScreen(const json& action) { desktop.windows().setFullScreen(window(action), flag(action, "fullScreen", true)); }
    void switchSpace(const json& action) { desktop.switchSpace(std::uint64_t(whole(action, "space", 1))); }
    void sleepAndWake(const json& action) { desktop.sleepAndWake({.observersDie = flag(action, "observersDie", false)}); }

    // Takes three forms, tried in this order: "clear" undoes the injections and both outages,
    // "outage" fails a whole source of windows, and otherwise one attribute of a window or an
    // application gets an error. Once a form applies, the keys of the later ones are ignored.
    void injectError(const json& action)
    {
        auto& windows = desktop.windows();
        if (flag(action, "clear", false)) {
            windows.clearInjections();
            windows.setWindowListAvailable(true);
            windows.setShareableContentError(std::nullopt);
            return;
        }
        if (action.contains("outage")) {
            if (named(action, "outage", Outage::windowList, outages) == Outage::windowList)
                windows.setWindowListAvailable(false);
            else
                windows.setShareableContentError(QStringLiteral("The shareable content is unavailable"));
            return;
        }
        const auto error = named(action, "error", lumenfly::AXErrorCode::failure, axErrors);
        const auto attribute = text(action, "attribute");
        // "window" goes before "app" when both are given.
        if (action.contains("window")) {
            const auto element = windows.windowElement(window(action));
            // The name outlives the window, so it may lead to a number that no longer has an
            // element.
            if (!element)
                throw ScenarioError {QStringLiteral("window \"%1\" is closed").arg(text(action, "window"))};
            windows.injectError(*element, attribute, error);
        } else
            windows.injectError(windows.applicationElement(app(action)), attribute, error);
    }

    // Asks the module to close the window. It has to be in the tracker's store, so a window the
    // module has not taken in only yields a "not stored" line.
    void close(const json& action)
    {
        requireTracking("close");
        const auto windowID = window(action);
        const auto stored = facade->windowWithID(windowID);
        if (!stored) {
            line(QStringLiteral("close %1 -> not stored").arg(windowID));
            return;
        }
        // The result comes later, so the action runs as a task and the clock goes on meanwhile.
        // The task captures its own copy of the stored window, since the local one ends with this
        // call.
        tasks.start([this, stored = *stored](lumenfly::CancellationToken cancellation) -> QCoro::Task<> {
            auto closing = facade->close(stored);
            const auto result = co_await std::move(closing);
            // A cancelled task ends without writing to the trace.
            if (cancellation.isCancelled())
                co_return;
            line(QStringLiteral("close %1 -> %2").arg(stored.id).arg(outcome(result)));
        });
    }

    // Prints no result of its own when the window is stored; what follows shows up through the
    // events and the lists of applications.
    void quitApplication(const json& action)
    {
        requireTracking("quitApplication");
        const auto windowID = window(action);
        const auto stored = facade->windowWithID(windowID);
        if (!stored) {
            line(QStringLiteral("quitApplication %1 -> not stored").arg(windowID));
            return;
        }
        facade->quitApplication(*stored, flag(action, "force", false), number(action, "timeout", 5.0));
    }

    // Performs one repetition: finds the verb, checks the keys, works out this repetition's values
    // and calls the method.
    void perform(const json& given, int n)
    {
        const auto verbName = text(given, "do");
        const auto verb = std::ranges::find_if(verbs(),
            [&verbName](const Verb& candidate) { return verbName == QLatin1String(candidate.name); });
        if (verb == verbs().end())
            throw ScenarioError {QStringLiteral("unknown action \"%1\"").arg(verbName)};
        auto keys = verb->keys;
        keys.insert(keys.end(), timingKeys.begin(), timingKeys.end());
        // Checks the action as written, while the timing keys are still in it, so a misspelt one
        // is reported as well.
        checkKeys(given, keys, QStringLiteral("\"%1\"").arg(verbName));
        auto action = repetition(given, n);
        // The methods get only their verb's own keys. launch() and create() check their keys once
        // more and would reject "at" or "do".
        for (const char* key : timingKeys)
            action.erase(key);
        // A burst is announced once, as written.
        if (!isDiscovery(given) && n == 1) {
            // Keeps "repeat", "every", "step" and any "{n}" as written. Hiding Notes at 1 gives "
            // 1.000 hide {"app":"Notes"}". The line is written before the method runs, so its
            // effects follow it.
            json arguments = given;
            arguments.erase("at");
            arguments.erase("do");
            line(arguments.empty() ? verbName : verbName + QLatin1Char(' ') + QString::fromStdString(arguments.dump()));
        }
        (this->*verb->perform)(action);
    }

    // Only a reference, so the JSON has to outlive the runner.
    const json& scenario;
    // The order of the members matters from here on: the context is built from the desktop and the
    // executor, and the repository and the discovery from the context.
    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    ModuleContext context {desktop.platform(), executor};
    std::shared_ptr<WindowRepository> repository = std::make_shared<WindowRepository>(context);
    WindowDiscovery discovery {context, repository};
    // The clock need not start at 0, so times in the scenario and the trace are measured from this
    // reading.
    const lumenfly::Seconds origin = executor.clock().uptime();
    std::map<QString, std::int32_t> pids;
    std::map<std::int32_t, QString> names;
    std::map<QString, std::uint32_t> windowNumbers;
    QStringList trace;
    std::vector<PendingEvent> pendingEvents;
    // The first mistake made by a step that ran as a timer; run() throws it again after the batch.
    std::optional<QString> failure;
    lumenfly::Seconds pendingAt {0};
    // Empty until the first "start". Its presence also bars the manual discoveries, and it stays
    // set after "stop".
    std::shared_ptr<Glassmith> facade;
    // Declared after the facade and so destroyed before it, which ends the subscriptions while
    // their source still exists.
    lumenfly::Subscription published;
    lumenfly::Subscription launching;
    lumenfly::Subscription tracked;
    // Declared last and so destroyed first, while the facade and the trace that its tasks use are
    // still there.
    lumenfly::TaskGroup tasks;
};

} // namespace

// Returns the trace, or the message of the first mistake. In that case the lines gathered so far
// are dropped with the runner. Exceptions of other kinds pass through to the caller.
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
