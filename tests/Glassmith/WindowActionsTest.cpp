/*
 * Runs window actions such as focus, close, minimise, hide and move against a simulated desktop,
 * then compares the exact order of their system calls, their result and the state left on the
 * window value. ActionWorld builds the module's context over two recorders, one for accessibility
 * and one for the workspace, which note a step in one shared trace before they forward it. The
 * fake SkyLight functions write to that trace too, so steps from all three sources appear in call
 * order. A test creates its window first, because that names the elements and clears the
 * simulation's log, then adds faults, starts the action on the main queue and compares.
 */
#include "GlassmithWorld.h"

#include "Glassmith/CapturedWindow.h"
#include "Glassmith/actions/OffMain.h"
#include "Glassmith/discovery/SkyLight.h"

#include <gtest/gtest.h>

#include <limits>

using namespace glassmith;
using namespace glassmith::test;

using lumenfly::AXAttributeValue;
using lumenfly::AXElement;
using lumenfly::AXError;
using lumenfly::ProcessSerialNumber;
namespace AXErrorCode = lumenfly::AXErrorCode;

namespace {

// Compared as text with the name of the running queue, so it has to match the name the module
// gives its queue. With any other spelling, the steps made there would gain a "[...]" prefix and
// the expected lists would no longer match.
const QString manipulation = QStringLiteral("com.glassmith.axManipulation");
// Where focus runs its steps.
const QString blocking = QStringLiteral("blocking");
// Held in the common error type, so the case tables can put it in one column with
// WindowManipulationError values and std::nullopt.
const WindowActionError operationFailed = AccessibilityError::operationFailed;

// What the actions asked of the system, in order. A step made on the manipulation queue, or by
// focus beside it, reads "write Inbox.AXMain=true"; one made elsewhere carries its queue:
// "[main] activate Mail".
class Trace {
public:
    explicit Trace(lumenfly::Executor& executor) : executor(executor) {}

    // Looks up the current queue at the moment of the call, so it has to be called from within the
    // step being noted and not afterwards. Outside any queue the name is empty and the step reads
    // "[] ...".
    void note(const QString& what)
    {
        const lumenfly::Queue* queue = executor.currentQueue();
        const QString name = queue ? queue->name() : QString();
        // The two-argument form of arg fills both places in one pass, so a "%" sequence inside the
        // step's own text is not taken for a placeholder.
        steps.push_back(name == manipulation || name == blocking ? what : QStringLiteral("[%1] %2").arg(name, what));
    }

    // Appends without looking for an earlier entry. Since nameOf returns the first match, an
    // element keeps the first name it was given.
    void name(const AXElement& element, const QString& name) { elementNames.push_back({element, name}); }
    // Searches by equality, so any handle equal to the registered one finds the name, whichever
    // call produced it.
    QString nameOf(const AXElement& element) const
    {
        for (const auto& [known, name] : elementNames) {
            if (known == element)
                return name;
        }
        // An element without a name still gets a readable text, so an unexpected call shows up in
        // a failed comparison and can be traced to its process.
        return QStringLiteral("element %1/%2").arg(element.pid).arg(element.id);
    }
    // Falls back to the decimal number. A test that changes the id of its window value therefore
    // sees that number: 0x0A0B0C0D is noted as "front 168496141" and not as "front Inbox".
    QString nameOfWindow(std::uint32_t number) const
    {
        const auto found = windowNames.find(number);
        return found == windowNames.end() ? QString::number(number) : found->second;
    }
    QString nameOfProcess(std::int32_t pid) const
    {
        const auto found = processNames.find(pid);
        return found == processNames.end() ? QString::number(pid) : found->second;
    }

    // Grows in call order and is not cleared by ActionWorld. Tests mostly compare the whole list,
    // so an extra call fails them just as a missing one does.
    QStringList steps;
    std::map<std::uint32_t, QString> windowNames;
    std::map<std::int32_t, QString> processNames;

private:
    // Held by reference, so the executor has to outlive the trace.
    lumenfly::Executor& executor;
    std::vector<std::pair<AXElement, QString>> elementNames;
};

// Gives the text that follows "=" in a noted write. It does not return an empty string, which
// RecordingAccessibility::note would take to mean that there is no value.
QString describe(const AXAttributeValue& value)
{
    // The condition asks whether the plain value holds a boolean at all, not whether it is true;
    // the second toBool reads the boolean itself. A false value therefore gives "false" and does
    // not fall through to "?".
    if (const auto* plain = value.plain(); plain && plain->toBool())
        return *plain->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Reads the first two numbers, which suits a point or a size. Whole numbers print without a
    // decimal point, so a position of 10 and 20 gives "(10, 20)", the text the move test expects.
    if (const auto* wrapped = value.value())
        return QStringLiteral("(%1, %2)").arg(wrapped->values[0]).arg(wrapped->values[1]);
    return QStringLiteral("?");
}

// Passes every call on to the simulated desktop and notes those a window action makes, with the
// value written. Its faults tell a read from a write of the same attribute, which the
// simulation's own faults do not.
class RecordingAccessibility final : public lumenfly::Accessibility {
public:
    RecordingAccessibility(lumenfly::Accessibility& target, Trace& trace) : target(target), trace(trace) {}

    // Keyed by the step as the trace writes it without a value: "read Inbox.AXZoomButton".
    std::map<QString, AXError> faults;

    // Forwarded without a note, like the other calls up to the attribute reads, so they may happen
    // during an action without changing the expected steps.
    bool isProcessTrusted() override { return target.isProcessTrusted(); }
    bool isProcessTrustedWithPrompt(bool prompt) override { return target.isProcessTrustedWithPrompt(prompt); }
    AXElement applicationElement(std::int32_t pid) override { return target.applicationElement(pid); }
    AXElement systemWideElement() override { return target.systemWideElement(); }
    std::optional<AXElement> createWithRemoteToken(const QByteArray& token) override { return target.createWithRemoteToken(token); }
    bool hasRemoteTokens() const override { return target.hasRemoteTokens(); }

    // The step is noted before the fault is looked up, so a read that is made to fail still
    // appears in the trace. A faulted read returns at once and does not reach the simulation, nor
    // its call log.
    lumenfly::AXAnswer copyAttributeValue(const AXElement& element, const QString& attribute) override
    {
        const auto step = note(QStringLiteral("read"), element, attribute);
        if (const auto fault = faults.find(step); fault != faults.end())
            return {fault->second, {}};
        return target.copyAttributeValue(element, attribute);
    }
    // The value goes into the trace but not into the key: a fault on "write Inbox.AXMinimized"
    // hits the writes of true and false alike. A faulted write leaves the simulated window as it
    // was.
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXAttributeValue& value) override
    {
        const auto step = note(QStringLiteral("write"), element, attribute, describe(value));
        if (const auto fault = faults.find(step); fault != faults.end())
            return fault->second;
        return target.setAttributeValue(element, attribute, value);
    }
    // The key uses the name given to the element, so pressing the close button of Inbox is
    // "perform Inbox.close.AXPress". An action has no value, hence its key and its noted text are
    // the same apart from a queue prefix.
    AXError performAction(const AXElement& element, const QString& action) override
    {
        const auto step = note(QStringLiteral("perform"), element, action);
        if (const auto fault = faults.find(step); fault != faults.end())
            return fault->second;
        return target.performAction(element, action);
    }

    // From here on calls pass unnoted again. An action may look up a window or set a messaging
    // time-out without a test having to list it.
    std::pair<AXError, std::int32_t> getPid(const AXElement& element) override { return target.getPid(element); }
    std::pair<AXError, std::uint32_t> getWindow(const AXElement& element) override { return target.getWindow(element); }
    AXError setMessagingTimeout(const AXElement& element, float seconds) override { return target.setMessagingTimeout(element, seconds); }
    std::pair<AXError, lumenfly::AXObserverID> createObserver(std::int32_t pid, lumenfly::AXObserverCallback callback) override
    {
        return target.createObserver(pid, std::move(callback));
    }
    AXError addNotification(lumenfly::AXObserverID observer, const AXElement& element, const QString& notification) override
    {
        return target.addNotification(observer, element, notification);
    }
    AXError removeNotification(lumenfly::AXObserverID observer, const AXElement& element, const QString& notification) override
    {
        return target.removeNotification(observer, element, notification);
    }
    void destroyObserver(lumenfly::AXObserverID observer) override { target.destroyObserver(observer); }

private:
    // Writes one text and returns another. For a write of true to AXMain the trace receives "write
    // Inbox.AXMain=true", while the caller gets "write Inbox.AXMain" to look up in faults. The
    // queue prefix is added by the trace later, so it is not part of the key either.
    QString note(const QString& verb, const AXElement& element, const QString& attribute, const QString& value = {})
    {
        const QString step = QStringLiteral("%1 %2.%3").arg(verb, trace.nameOf(element), attribute);
        trace.note(value.isEmpty() ? step : step + QLatin1Char('=') + value);
        return step;
    }

    lumenfly::Accessibility& target;
    Trace& trace;
};

// Passes everything on to the simulated workspace and notes the requests made of an application.
class RecordingWorkspace final : public lumenfly::Workspace {
public:
    RecordingWorkspace(lumenfly::Workspace& target, Trace& trace) : target(target), trace(trace) {}

    std::vector<lumenfly::RunningApplication> runningApplications() const override { return target.runningApplications(); }
    std::optional<lumenfly::RunningApplication> frontmostApplication() const override { return target.frontmostApplication(); }
    // Tells a plain activation from one with options by comparing with the empty set. An action
    // that began to pass options would read "activate all windows of Mail" and fail the tests that
    // expect "activate Mail".
    bool activate(std::int32_t pid, lumenfly::ActivationOptions options) override
    {
        note(options == lumenfly::ActivationOptions {} ? QStringLiteral("activate") : QStringLiteral("activate all windows of"), pid);
        return target.activate(pid, options);
    }
    bool hide(std::int32_t pid) override
    {
        note(QStringLiteral("hide"), pid);
        return target.hide(pid);
    }
    bool unhide(std::int32_t pid) override
    {
        note(QStringLiteral("unhide"), pid);
        return target.unhide(pid);
    }
    // Both noted and passed on, so a test can check the trace against the termination requests the
    // simulated workspace has counted.
    bool terminate(std::int32_t pid) override
    {
        note(QStringLiteral("terminate"), pid);
        return target.terminate(pid);
    }
    bool forceTerminate(std::int32_t pid) override
    {
        note(QStringLiteral("force terminate"), pid);
        return target.forceTerminate(pid);
    }
    // Opening, revealing and launching are forwarded without a note.
    bool open(const QUrl& url) override { return target.open(url); }
    bool reveal(const QList<QUrl>& urls) override { return target.reveal(urls); }
    void openApplication(const QUrl& applicationURL, lumenfly::OpenConfiguration configuration, OpenCompletion completion) override
    {
        target.openApplication(applicationURL, configuration, std::move(completion));
    }
    // Hands out the simulation's own subject, so whoever subscribes through the recorder hears the
    // events of the simulated workspace.
    lumenfly::Subject<lumenfly::WorkspaceEvent>& notifications() override { return target.notifications(); }

private:
    // The text is the request and the application's name, as in "unhide Mail"; a process not
    // started through ActionWorld::launch shows its number.
    void note(const QString& request, std::int32_t pid) { trace.note(request + QLatin1Char(' ') + trace.nameOfProcess(pid)); }

    lumenfly::Workspace& target;
    Trace& trace;
};

// The arguments of one call to the fake front function. The process is copied out of the pointer
// the caller passes, so the entry stays valid after the call returns.
struct FrontRequest {
    ProcessSerialNumber process;
    std::uint32_t window;
    std::uint32_t options;
};

// The arguments of one posted event record, with the bytes copied for the same reason.
struct PostedRecord {
    ProcessSerialNumber process;
    std::vector<std::uint8_t> bytes;
};

// The defaults describe a shown window with its buttons. Tests set the fields they need by
// designated initialisers, which C++ requires to follow the order of declaration here.
struct WindowOptions {
    bool isMinimized = false;
    // Sets the flag on the window value alone. The simulated application stays shown unless the
    // test also calls hideApp, which lets a test make the two disagree.
    bool isOwnerHidden = false;
    bool hasCloseButton = true;
    bool hasMinimizeButton = true;
    // Whether the value carries the close button, as discovery leaves it when it found one.
    bool knowsCloseButton = true;
};

// The simulated desktop seen through the recorders; the module's context is made over them, and
// actions are started from the main queue, as the application starts them.
class ActionWorld {
public:
    // Element id 0 is the application's own element; window() builds the owner's handle from the
    // same pair. Naming it here is what makes a write on the application read "write
    // Mail.AXHidden=true".
    std::int32_t launch(const QString& name)
    {
        const auto pid = world.launch(name);
        trace.processNames[pid] = name;
        trace.name(AXElement {pid, 0}, name);
        return pid;
    }

    // Creates a simulated window and the captured value that refers to it. The handles in the
    // value are made over the recording accessibility and not over the simulation, otherwise the
    // actions' calls would bypass the trace and the faults. The title becomes the name of the
    // element and the stem of its buttons' names, so two windows in one test need different
    // titles.
    CapturedWindow window(std::int32_t pid, const QString& title, WindowOptions options = {})
    {
        auto windowShape = GlassmithWorld::spec(pid, title);
        windowShape.isMinimized = options.isMinimized;
        windowShape.hasCloseButton = options.hasCloseButton;
        windowShape.hasMinimizeButton = options.hasMinimizeButton;
        const auto number = world.desktop.createWindow(windowShape);
        const auto element = *world.sim().windowElement(number);
        trace.windowNames[number] = title;
        trace.name(element, title);
        std::optional<AXUIElement> closeButton;
        // The button is named even if the value is not to carry it. An action that then finds it
        // by reading the attribute still gets a press noted as "Inbox.close" and not as a bare
        // element number.
        if (const auto close = world.sim().closeButtonElement(number)) {
            trace.name(*close, title + QStringLiteral(".close"));
            if (options.knowsCloseButton)
                closeButton = AXUIElement(&accessibility, *close);
        }
        // These two are looked up through their attributes, directly on the simulation, so the
        // preparation leaves nothing in the trace.
        const std::pair<QString, QString> buttons[] = {
            {QStringLiteral("AXMinimizeButton"), QStringLiteral(".minimize")},
            {QStringLiteral("AXZoomButton"), QStringLiteral(".zoom")},
        };
        for (const auto& [attribute, suffix] : buttons) {
            // A window created without the button answers with no element, and then there is
            // nothing to name.
            const auto answer = world.sim().copyAttributeValue(element, attribute);
            if (answer.value.element())
                trace.name(*answer.value.element(), title + suffix);
        }
        // The lookups above were made outside the action's queue. Left in the log, they would fail
        // the tests which check that every logged call ran on one particular queue.
        world.sim().clearCallLog();
        // The minimised flag and the frame repeat what the simulated window was created with. They
        // are copies: a later change to the desktop does not reach the value.
        return CapturedWindow(number, title, std::nullopt, pid, windowShape.frame, options.isMinimized, false,
            options.isOwnerHidden, true, std::nullopt, std::nullopt, {}, {}, AXUIElement(&accessibility, element),
            AXUIElement(&accessibility, AXElement {pid, 0}), closeButton, QStringLiteral("AXStandardWindow"));
    }

    // Registers a fake library with either, both or none of its two functions. Without this call
    // there is no library at all, and focus goes through its plain steps. The functions capture
    // this object, so they may be called only while it exists.
    void installSkyLight(bool hasFrontProcess = true, bool hasPostEventRecord = true)
    {
        auto& libraries = world.desktop.privateLibraries();
        libraries.addLibrary(SkyLight::path);
        if (hasFrontProcess) {
            libraries.addSymbol(SkyLight::path, QStringLiteral("_SLPSSetFrontProcessWithOptions"),
                SkyLight::SetFrontProcessWithOptions(
                    [this](const ProcessSerialNumber* process, std::uint32_t window, std::uint32_t options) {
                        fronts.push_back({*process, window, options});
                        trace.note(QStringLiteral("front ") + trace.nameOfWindow(window));
                        return 0;
                    }));
        }
        if (hasPostEventRecord) {
            libraries.addSymbol(SkyLight::path, QStringLiteral("SLPSPostEventRecordTo"),
                SkyLight::PostEventRecordTo([this](const ProcessSerialNumber* process, const std::uint8_t* record) {
                    // The function receives a bare pointer with no length, so the size is fixed at
                    // 248 bytes by agreement. A shorter record from the module would be read past
                    // its end.
                    records.push_back({*process, std::vector<std::uint8_t>(record, record + 248)});
                    // Byte 8 holds the kind of event, so the pair of records that focus sends
                    // reads "post 1" and "post 2".
                    trace.note(QStringLiteral("post %1").arg(record[8]));
                    return 0;
                }));
        }
    }

    // Starts the action in a turn of the main queue and runs virtual time until it ends.
    template <typename Start>
    auto run(Start start)
    {
        using Result = typename decltype(start())::value_type;
        // Null until the posted turn has run, then a holder that stays empty until the task ends.
        // The condition below has to test both stages in that order.
        std::shared_ptr<std::optional<Result>> result;
        // The action is started inside the turn, so whatever it does before it changes queue is
        // noted with the prefix "[main]".
        world.executor.main().post([&] { result = lumenfly::test::store(start()); });
        // The limit is virtual time, so a long wait costs the test nothing. It also keeps an
        // action that does not end from hanging the run.
        world.executor.runUntil([&result] { return result && result->has_value(); }, lumenfly::Seconds(600));
        // An empty optional means the action did not end. Tests therefore assert the outer result
        // first and then look inside it for success or the error.
        return result ? *result : std::optional<Result>();
    }

    lumenfly::SimDesktop& desktop() { return world.desktop; }
    lumenfly::SimWindowSystem& sim() { return world.sim(); }
    lumenfly::ManualExecutor& executor() { return world.executor; }

    // For work that gives no task to wait for: runs until nothing is left to do, so whatever the
    // work queued has also happened when this returns.
    void onMain(std::function<void()> work)
    {
        world.executor.main().post(std::move(work));
        world.executor.runUntilIdle();
    }

    // The order of these members matters. The trace needs the executor, the recorders need the
    // desktop and the trace, and recordingPlatform, which builds the context, binds both
    // recorders. Destruction goes the other way, so the context is gone before the things it
    // refers to.
    GlassmithWorld world;
    Trace trace {world.executor};
    RecordingAccessibility accessibility {world.desktop.windows(), trace};
    RecordingWorkspace workspace {world.desktop.workspace(), trace};
    ModuleContext context {recordingPlatform(), world.executor};
    std::vector<FrontRequest> fronts;
    std::vector<PostedRecord> records;

private:
    // The simulated platform with the workspace and the accessibility replaced by the recorders.
    // The list is positional and has to follow the order of the members of lumenfly::Platform.
    lumenfly::Platform recordingPlatform()
    {
        const lumenfly::Platform& base = world.desktop.platform();
        return {workspace, base.pasteboard, base.keyStrokes, base.screens, base.fileWatcher, base.defaults, base.locale,
            accessibility, base.windowServer, base.privateLibraries, base.screenCapture, base.processLauncher,
            base.distributedNotifications, base.fileThumbnailer, base.pinnedApplications, base.launcherEntries};
    }
};

// Lets one comparison cover both flags, so a test for one of them also notices an unwanted change
// to the other.
struct Flags {
    bool isMinimized;
    bool isOwnerHidden;
    bool operator==(const Flags&) const = default;
};

// Success without an error.
ActionResult<> outcome(std::optional<WindowActionError> error = std::nullopt)
{
    // Takes an optional so that a table's error column can be passed straight in: std::nullopt
    // becomes success.
    if (error)
        return std::unexpected(*error);
    return {};
}

Flags flagsOf(const CapturedWindow& window)
{
    return {window.isMinimized, window.isOwnerHidden};
}

// What focus does for a shown window of a shown application when there is no SkyLight library. The
// first read finds the window not minimised, so no write follows. Restoring and unhiding end in a
// focus, which is why their tests append this whole list to their own steps.
const QStringList focusOfPlainWindow {
    QStringLiteral("read Inbox.AXMinimized"),
    QStringLiteral("perform Inbox.AXRaise"),
    QStringLiteral("write Inbox.AXMain=true"),
    QStringLiteral("activate Mail"),
};

TEST(WindowManipulationErrorTest, DescribesEachCase)
{
    const std::pair<WindowManipulationError, const char*> cases[] = {
        {WindowManipulationError::applicationNotFound, "The owning application could not be found"},
        {WindowManipulationError::closeButtonNotFound, "The window's close button could not be found"},
        {WindowManipulationError::invalidValue, "Could not create AXValue for the given value"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(errorDescription(error), QString::fromLatin1(text));
}

// The caller waits on a queue that is neither the main queue nor the manipulation queue. Resuming
// on either of those by mistake would therefore show.
TEST(OffMainTest, RunsOnTheManipulationQueueAndResumesTheCallerWhereItWaited)
{
    GlassmithWorld world;
    auto& caller = world.executor.serialQueue(QStringLiteral("test.caller"));
    QString ranOn;
    QString resumedOn;
    std::shared_ptr<std::optional<int>> result;
    // The closure needs a name here: a coroutine lambda reads its captures from the closure
    // object, which has to live until the coroutine has finished.
    auto wait = [&]() -> QCoro::Task<int> {
        auto pending = offMain(world.context, [&] {
            ranOn = world.executor.currentQueue()->name();
            return 7;
        });
        const int value = co_await std::move(pending);
        // Taken after the wait, so it names the queue on which the coroutine was resumed and not
        // the one where the work ran.
        resumedOn = world.executor.currentQueue()->name();
        co_return value;
    };
    caller.post([&] { result = lumenfly::test::store(wait()); });
    world.executor.runUntilIdle();
    // There are three layers to open: the holder, the optional that is filled at the end of the
    // task, and the value. The assertion covers the first two, which makes the double dereference
    // below valid.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, 7);
    EXPECT_EQ(ranOn, manipulation);
    EXPECT_EQ(resumedOn, QStringLiteral("test.caller"));
}

// Covers the longest path of focus. The application is unhidden and the window restored before it
// is brought to the front, and the activation comes last. SkyLight's calls fall between the
// restoring write and the raise.
TEST(WindowActionsTest, FocusOfAMinimisedWindowOfAHiddenApplicationGoesThroughEveryStep)
{
    ActionWorld world;
    world.installSkyLight();
    const auto pid = world.launch(QStringLiteral("Mail"));
    auto inbox = world.window(pid, QStringLiteral("Inbox"), {.isMinimized = true, .isOwnerHidden = true});
    // The option above sets just the flag of the value; hiding the application in the simulation
    // is what gives focus something to unhide.
    world.desktop().hideApp(pid);

    const auto result = world.run([&] { return inbox.focus(world.context); });

    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_EQ(world.trace.steps, (QStringList {
        QStringLiteral("unhide Mail"),
        QStringLiteral("read Inbox.AXMinimized"),
        QStringLiteral("write Inbox.AXMinimized=false"),
        QStringLiteral("front Inbox"),
        QStringLiteral("post 1"),
        QStringLiteral("post 2"),
        QStringLiteral("perform Inbox.AXRaise"),
        QStringLiteral("write Inbox.AXMain=true"),
        QStringLiteral("activate Mail"),
    }));
    // The trace leaves out the prefix for two queues and so cannot tell them apart. The
    // simulation's log names the queue, which shows that focus made its accessibility calls on the
    // blocking one.
    for (const auto& call : world.sim().callLog())
        EXPECT_EQ(call.queue, blocking) << call.call.toStdString() << " " << call.attribute.toStdString();
    EXPECT_EQ(flagsOf(inbox), (Flags {false, false}));
}

// The trace shows just that SkyLight was called and in which order; this test checks the arguments
// and the full content of the records.
TEST(WindowActionsTest, FocusPassesTheProcessAndWindowToSkyLight)
{
    ActionWorld world;
    world.installSkyLight();
    const auto pid = world.launch(QStringLiteral("Mail"));
    auto inbox = world.window(pid, QStringLiteral("Inbox"));
    // A number whose four bytes all differ shows their order in the record.
    inbox.id = 0x0A0B0C0D;

    ASSERT_TRUE(world.run([&] { return inbox.focus(world.context); }));

    const ProcessSerialNumber process = world.sim().getProcessForPID(pid).second;
    ASSERT_EQ(world.fronts.size(), 1u);
    EXPECT_EQ(world.fronts[0].process, process);
    EXPECT_EQ(world.fronts[0].window, 0x0A0B0C0Du);
    EXPECT_EQ(world.fronts[0].options, 0x200u);

    // The record is compared whole, so a byte set anywhere else fails the test as well.
    std::vector<std::uint8_t> expected(248, 0);
    expected[4] = 0xF8;
    // Both ends are included, which makes sixteen bytes.
    for (int offset = 32; offset <= 47; ++offset)
        expected[offset] = 0xFF;
    expected[58] = 0x10;
    // The window number is stored with its lowest byte first: 0x0A0B0C0D puts 0D at offset 60 and
    // 0A at offset 63.
    expected[60] = 0x0D;
    expected[61] = 0x0C;
    expected[62] = 0x0B;
    expected[63] = 0x0A;
    ASSERT_EQ(world.records.size(), 2u);
    // Two records are posted, kind 1 before kind 2, and they differ in byte 8 alone. The same
    // expected bytes are reused with that one overwritten on each pass.
    for (int eventKind : {1, 2}) {
        SCOPED_TRACE(eventKind);
        const auto& posted = world.records[std::size_t(eventKind - 1)];
        expected[8] = std::uint8_t(eventKind);
        EXPECT_EQ(posted.process, process);
        EXPECT_EQ(posted.bytes, expected);
    }
}

// The two functions are looked up independently: if one is missing the other is still used, and
// focus succeeds without either.
TEST(WindowActionsTest, FocusSkipsOnlyTheSkyLightCallsItCannotFind)
{
    struct Case {
        const char* name;
        bool hasLibrary;
        bool hasFrontProcess;
        bool hasPostEventRecord;
        QStringList skyLightSteps;
    };
    const Case cases[] = {
        {"no library", false, false, false, {}},
        {"no symbols", true, false, false, {}},
        {"front process only", true, true, false, {QStringLiteral("front Inbox")}},
        {"event records only", true, false, true, {QStringLiteral("post 1"), QStringLiteral("post 2")}},
        {"both", true, true, true, {QStringLiteral("front Inbox"), QStringLiteral("post 1"), QStringLiteral("post 2")}},
    };
    // Every case gets a world of its own, so that libraries, names and noted steps do not carry
    // over into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        if (c.hasLibrary)
            world.installSkyLight(c.hasFrontProcess, c.hasPostEventRecord);
        const auto pid = world.launch(QStringLiteral("Mail"));
        auto inbox = world.window(pid, QStringLiteral("Inbox"));

        const auto result = world.run([&] { return inbox.focus(world.context); });

        ASSERT_TRUE(result);
        EXPECT_TRUE(*result);
        QStringList expected = focusOfPlainWindow;
        // The SkyLight steps belong after the minimised read, which is at index 0, and before the
        // raise. With both functions present the list becomes read, front, post 1, post 2, raise
        // and so on.
        for (qsizetype i = 0; i < c.skyLightSteps.size(); ++i)
            expected.insert(1 + i, c.skyLightSteps[i]);
        EXPECT_EQ(world.trace.steps, expected);
    }
}

// Sorts failures into those that end the focus and those it passes over. A raise or a main write
// that cannot complete or is refused ends it, and no activation follows. An unsupported raise or
// another error from the main write is ignored. A failed un-minimising write ends it, whereas a
// failed read of the minimised state counts as not minimised and the focus goes on.
TEST(WindowActionsTest, FocusFailsOnlyWhenAStepCannotComplete)
{
    struct Case {
        const char* name;
        bool isMinimized;
        // Injected through the simulation, for reads and writes of the attribute alike.
        QString simAttribute;
        // Injected through the recorder, for one step.
        QString step;
        AXError error;
        bool succeeds;
        // For a failing case the list ends with the step that failed, which shows that nothing was
        // attempted after it.
        QStringList steps;
    };
    const QString minimizedRead = QStringLiteral("read Inbox.AXMinimized");
    const QString minimizedWrite = QStringLiteral("write Inbox.AXMinimized=false");
    const QString raise = QStringLiteral("perform Inbox.AXRaise");
    const QString mainWrite = QStringLiteral("write Inbox.AXMain=true");
    const QString activate = QStringLiteral("activate Mail");
    const Case cases[] = {
        {"raise cannot complete", false, QStringLiteral("AXRaise"), {}, AXErrorCode::cannotComplete, false,
            {minimizedRead, raise}},
        {"raise refused", false, QStringLiteral("AXRaise"), {}, AXErrorCode::failure, false, {minimizedRead, raise}},
        {"raise unsupported", false, QStringLiteral("AXRaise"), {}, AXErrorCode::actionUnsupported, true,
            {minimizedRead, raise, mainWrite, activate}},
        {"un-minimising cannot complete", true, {}, QStringLiteral("write Inbox.AXMinimized"), AXErrorCode::cannotComplete,
            false, {minimizedRead, minimizedWrite}},
        {"minimised state cannot be read", true, {}, QStringLiteral("read Inbox.AXMinimized"), AXErrorCode::cannotComplete,
            true, {minimizedRead, raise, mainWrite, activate}},
        {"main cannot complete", false, {}, QStringLiteral("write Inbox.AXMain"), AXErrorCode::cannotComplete, false,
            {minimizedRead, raise, mainWrite}},
        {"main refused", false, {}, QStringLiteral("write Inbox.AXMain"), AXErrorCode::failure, false,
            {minimizedRead, raise, mainWrite}},
        {"main fails otherwise", false, {}, QStringLiteral("write Inbox.AXMain"), AXErrorCode::illegalArgument, true,
            {minimizedRead, raise, mainWrite, activate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        // The value says its owner is hidden while the simulated application is shown. No "unhide
        // Mail" is expected in any case, so focus goes by the running application and not by the
        // flag.
        auto inbox = world.window(pid, QStringLiteral("Inbox"), {.isMinimized = c.isMinimized, .isOwnerHidden = true});
        if (!c.simAttribute.isEmpty())
            world.sim().injectError(*world.sim().windowElement(inbox.id), c.simAttribute, c.error);
        if (!c.step.isEmpty())
            world.accessibility.faults[c.step] = c.error;

        const auto result = world.run([&] { return inbox.focus(world.context); });

        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.succeeds ? outcome() : outcome(operationFailed));
        EXPECT_EQ(world.trace.steps, c.steps);
        // The flags are written together at the end: a success clears both, and a failure leaves
        // both as they were. That holds for the unreadable case too, where the flag is cleared
        // although no write was made.
        EXPECT_EQ(flagsOf(inbox), c.succeeds ? (Flags {false, false}) : (Flags {c.isMinimized, true}));
    }
}

// The missing application is noticed before the first call to the system, so the error comes with
// an empty trace, SkyLight is left alone and the flags keep their old values.
TEST(WindowActionsTest, FocusOfAWindowWhoseApplicationQuitMakesNoCall)
{
    ActionWorld world;
    world.installSkyLight();
    const auto pid = world.launch(QStringLiteral("Mail"));
    auto inbox = world.window(pid, QStringLiteral("Inbox"), {.isMinimized = true, .isOwnerHidden = true});
    world.desktop().quitApp(pid);
    // Drops anything the quit itself may have logged, so that the check for an empty log below
    // speaks of the action alone.
    world.sim().clearCallLog();

    const auto result = world.run([&] { return inbox.focus(world.context); });

    ASSERT_TRUE(result);
    EXPECT_EQ(*result, outcome(WindowManipulationError::applicationNotFound));
    EXPECT_TRUE(world.trace.steps.isEmpty());
    EXPECT_TRUE(world.sim().callLog().empty());
    EXPECT_TRUE(world.fronts.empty());
    EXPECT_TRUE(world.records.empty());
    EXPECT_EQ(flagsOf(inbox), (Flags {true, true}));
}

// A button carried by the value is pressed directly. Otherwise the attribute is read first, on the
// main queue, and the press follows off it. A missing button and a failed read both end as
// closeButtonNotFound, so the read's own error is not passed on; a failed press gives
// operationFailed.
TEST(WindowActionsTest, CloseFindsTheButtonOrFails)
{
    struct Case {
        const char* name;
        bool hasCloseButton;
        bool knowsCloseButton;
        QString fault;
        std::optional<WindowActionError> error;
        QStringList steps;
    };
    // The expected step carries its queue, but the fault for the same read in the table does not,
    // because fault keys are made before the trace adds a prefix.
    const QString read = QStringLiteral("[main] read Inbox.AXCloseButton");
    const QString press = QStringLiteral("perform Inbox.close.AXPress");
    const Case cases[] = {
        {"button known", true, true, {}, std::nullopt, {press}},
        {"button read", true, false, {}, std::nullopt, {read, press}},
        {"no button", false, false, {}, WindowManipulationError::closeButtonNotFound, {read}},
        {"button unreadable", true, false, QStringLiteral("read Inbox.AXCloseButton"),
            WindowManipulationError::closeButtonNotFound, {read}},
        {"press cannot complete", true, true, QStringLiteral("perform Inbox.close.AXPress"), operationFailed, {press}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        // The value is const, since closing changes nothing on it.
        const auto inbox = world.window(pid, QStringLiteral("Inbox"),
            {.hasCloseButton = c.hasCloseButton, .knowsCloseButton = c.knowsCloseButton});
        if (!c.fault.isEmpty())
            world.accessibility.faults[c.fault] = AXErrorCode::cannotComplete;

        const auto result = world.run([&] { return inbox.close(world.context); });

        ASSERT_TRUE(result);
        EXPECT_EQ(*result, outcome(c.error));
        EXPECT_EQ(world.trace.steps, c.steps);
    }
}

// Minimising prefers the window's button and writes the attribute just when the button is missing
// or cannot be read; a press that fails is not followed by a write. An action whose state is
// already reached succeeds without a call. Restoring writes the attribute, activates the
// application from the main queue and then runs a whole focus, and the flag changes after all of
// that has succeeded.
TEST(WindowActionsTest, MinimiseAndRestoreChangeTheFlagOnlyOnceDone)
{
    enum class Action { minimize, restore, toggle };
    struct Case {
        const char* name;
        Action action;
        bool isMinimized;
        bool hasMinimizeButton;
        // The key of the step that is to fail with cannotComplete, without value or queue; empty
        // when nothing fails.
        QString fault;
        // The application quits after the window was captured. Restoring still attempts its write
        // and reports the missing application afterwards, unlike focus, which checks first.
        bool hasQuit;
        std::optional<WindowActionError> error;
        QStringList steps;
        bool isMinimizedAfter;
    };
    const QString buttonRead = QStringLiteral("read Inbox.AXMinimizeButton");
    const QString buttonPress = QStringLiteral("perform Inbox.minimize.AXPress");
    const QString minimizedWrite = QStringLiteral("write Inbox.AXMinimized=true");
    const QString restoredWrite = QStringLiteral("write Inbox.AXMinimized=false");
    const QString activate = QStringLiteral("[main] activate Mail");
    // Six steps in all: the write, the activation and the four of the focus. The case whose raise
    // fails takes the first four, which end with that raise.
    QStringList restoreSteps {restoredWrite, activate};
    restoreSteps += focusOfPlainWindow;
    const Case cases[] = {
        {"minimise with the button", Action::minimize, false, true, {}, false, std::nullopt, {buttonRead, buttonPress}, true},
        {"minimise without a button", Action::minimize, false, false, {}, false, std::nullopt, {buttonRead, minimizedWrite}, true},
        {"minimise with an unreadable button", Action::minimize, false, true, buttonRead, false, std::nullopt,
            {buttonRead, minimizedWrite}, true},
        {"minimise cannot complete", Action::minimize, false, true, buttonPress, false, operationFailed,
            {buttonRead, buttonPress}, false},
        {"minimise when minimised", Action::minimize, true, true, {}, false, std::nullopt, {}, true},
        {"restore", Action::restore, true, true, {}, false, std::nullopt, restoreSteps, false},
        {"restore cannot complete", Action::restore, true, true, QStringLiteral("write Inbox.AXMinimized"), false,
            operationFailed, {restoredWrite}, true},
        {"restore whose focus cannot complete", Action::restore, true, true, QStringLiteral("perform Inbox.AXRaise"), false,
            operationFailed, restoreSteps.mid(0, 4), true},
        {"restore after the application quit", Action::restore, true, true, {}, true,
            WindowManipulationError::applicationNotFound, {restoredWrite}, true},
        {"restore when not minimised", Action::restore, false, true, {}, false, std::nullopt, {}, false},
        {"toggle a shown window", Action::toggle, false, true, {}, false, std::nullopt, {buttonRead, buttonPress}, true},
        {"toggle a minimised window", Action::toggle, true, true, {}, false, std::nullopt, restoreSteps, false},
        {"toggle cannot complete", Action::toggle, false, true, buttonPress, false, operationFailed,
            {buttonRead, buttonPress}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        auto inbox = world.window(pid, QStringLiteral("Inbox"),
            {.isMinimized = c.isMinimized, .hasMinimizeButton = c.hasMinimizeButton});
        // By the time the focus looks, the window has come back, whatever the simulation makes of
        // the write.
        world.sim().injectValue(*world.sim().windowElement(inbox.id), QStringLiteral("AXMinimized"), false);
        if (!c.fault.isEmpty())
            world.accessibility.faults[c.fault] = AXErrorCode::cannotComplete;
        if (c.hasQuit)
            world.desktop().quitApp(pid);

        // Collected here because the actions differ in type: toggling returns the new state on
        // success while the other two return nothing. The error can then be compared in one place.
        std::optional<WindowActionError> error;
        switch (c.action) {
        case Action::minimize:
        case Action::restore: {
            const auto result = world.run([&] {
                return c.action == Action::minimize ? inbox.minimize(world.context) : inbox.restore(world.context);
            });
            ASSERT_TRUE(result);
            if (!*result)
                error = result->error();
            break;
        }
        case Action::toggle: {
            const auto result = world.run([&] { return inbox.toggleMinimize(world.context); });
            ASSERT_TRUE(result);
            // Toggling reports the state it has reached, so a window that was shown gives true.
            if (*result) {
                EXPECT_EQ(**result, !c.isMinimized);
            } else {
                error = result->error();
            }
            break;
        }
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(world.trace.steps, c.steps);
        // A failed action has to leave the flag as it was, even when earlier steps had gone
        // through, as in the restore whose focus fails.
        EXPECT_EQ(inbox.isMinimized, c.isMinimizedAfter);
    }
}

// The value does not know that its application is hidden, yet the unhide comes first. Restoring
// therefore asks the workspace and does not rely on the flag.
TEST(WindowActionsTest, RestoreUnhidesAHiddenApplicationFirst)
{
    ActionWorld world;
    const auto pid = world.launch(QStringLiteral("Mail"));
    auto inbox = world.window(pid, QStringLiteral("Inbox"), {.isMinimized = true});
    // Makes the focus at the end read the window as restored, so it does not add a write of its
    // own.
    world.sim().injectValue(*world.sim().windowElement(inbox.id), QStringLiteral("AXMinimized"), false);
    world.desktop().hideApp(pid);

    const auto result = world.run([&] { return inbox.restore(world.context); });

    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    ASSERT_FALSE(world.trace.steps.isEmpty());
    EXPECT_EQ(world.trace.steps.front(), QStringLiteral("[main] unhide Mail"));
    // Looks at the two steps after the unhide; the focus that follows them is covered by the other
    // restore cases.
    EXPECT_EQ(world.trace.steps.mid(1, 2),
        (QStringList {QStringLiteral("write Inbox.AXMinimized=false"), QStringLiteral("[main] activate Mail")}));
    EXPECT_FALSE(inbox.isMinimized);
}

// Hiding and unhiding write AXHidden on the application's element, and neither goes through the
// workspace's hide or unhide. They decide by the value's flag: hiding a value already marked
// hidden makes no call, although the simulated application is shown here. Unhiding goes on to
// activate and focus, and the flag is cleared after the focus has succeeded.
TEST(WindowActionsTest, HidingTheApplicationChangesTheFlagOnlyOnceDone)
{
    enum class Action { hide, unhide, toggle };
    struct Case {
        const char* name;
        Action action;
        bool isOwnerHidden;
        QString fault;
        std::optional<WindowActionError> error;
        QStringList steps;
        bool isOwnerHiddenAfter;
    };
    const QString hiddenWrite = QStringLiteral("write Mail.AXHidden=true");
    const QString shownWrite = QStringLiteral("write Mail.AXHidden=false");
    // Six steps, as for restoring. The first five end with the write of AXMain and the first four
    // with the raise, which is where the two cases with a failing focus stop.
    QStringList unhideSteps {shownWrite, QStringLiteral("[main] activate Mail")};
    unhideSteps += focusOfPlainWindow;
    const Case cases[] = {
        {"hide", Action::hide, false, {}, std::nullopt, {hiddenWrite}, true},
        {"hide when hidden", Action::hide, true, {}, std::nullopt, {}, true},
        {"hide cannot complete", Action::hide, false, QStringLiteral("write Mail.AXHidden"), operationFailed, {hiddenWrite}, false},
        {"unhide", Action::unhide, true, {}, std::nullopt, unhideSteps, false},
        {"unhide when shown", Action::unhide, false, {}, std::nullopt, {}, false},
        {"unhide cannot complete", Action::unhide, true, QStringLiteral("write Mail.AXHidden"), operationFailed, {shownWrite}, true},
        {"unhide whose focus cannot complete", Action::unhide, true, QStringLiteral("write Inbox.AXMain"), operationFailed,
            unhideSteps.mid(0, 5), true},
        {"toggle a shown application", Action::toggle, false, {}, std::nullopt, {hiddenWrite}, true},
        {"toggle a hidden application", Action::toggle, true, {}, std::nullopt, unhideSteps, false},
        {"toggle cannot complete", Action::toggle, false, QStringLiteral("write Mail.AXHidden"), operationFailed,
            {hiddenWrite}, false},
        {"toggle whose focus cannot complete", Action::toggle, true, QStringLiteral("perform Inbox.AXRaise"), operationFailed,
            unhideSteps.mid(0, 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        // The simulated application is not hidden, so the focus at the end of unhiding finds
        // nothing to unhide and adds no step for it.
        auto inbox = world.window(pid, QStringLiteral("Inbox"), {.isOwnerHidden = c.isOwnerHidden});
        if (!c.fault.isEmpty())
            world.accessibility.faults[c.fault] = AXErrorCode::cannotComplete;

        std::optional<WindowActionError> error;
        switch (c.action) {
        case Action::hide:
        case Action::unhide: {
            const auto result = world.run([&] {
                return c.action == Action::hide ? inbox.hideApplication(world.context) : inbox.unhideApplication(world.context);
            });
            ASSERT_TRUE(result);
            if (!*result)
                error = result->error();
            break;
        }
        case Action::toggle: {
            const auto result = world.run([&] { return inbox.toggleApplicationHidden(world.context); });
            ASSERT_TRUE(result);
            // On success the toggle returns the new hidden state, the opposite of the flag it
            // started from.
            if (*result) {
                EXPECT_EQ(**result, !c.isOwnerHidden);
            } else {
                error = result->error();
            }
            break;
        }
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(world.trace.steps, c.steps);
        EXPECT_EQ(inbox.isOwnerHidden, c.isOwnerHiddenAfter);
    }
}

// With a zoom button, toggling presses it without reading the state. Entering and leaving read the
// state first and press when it differs from the one wanted; otherwise they write the wanted
// state. Without a button, entering and leaving write at once, while toggling reads the state and
// writes its opposite. A state that is missing or unreadable counts as off, so entering presses
// and leaving writes false.
TEST(WindowActionsTest, FullScreenPressesTheZoomButtonOrWritesTheState)
{
    enum class Action { toggle, enter, exit };
    // A button that is absent and one that cannot be read come from different errors, but the
    // actions are expected to treat them alike.
    enum class Zoom { present, none, unreadable };
    enum class State { on, off, none, unreadable };
    struct Case {
        const char* name;
        Action action;
        Zoom zoom;
        State state;
        QStringList steps;
        // Has a default so that the rows without a failure can leave it out.
        QString fault = {};
    };
    const QString zoomRead = QStringLiteral("read Inbox.AXZoomButton");
    const QString stateRead = QStringLiteral("read Inbox.AXFullScreen");
    const QString press = QStringLiteral("perform Inbox.zoom.AXPress");
    const QString writeOn = QStringLiteral("write Inbox.AXFullScreen=true");
    const QString writeOff = QStringLiteral("write Inbox.AXFullScreen=false");
    const Case cases[] = {
        {"toggle with a button", Action::toggle, Zoom::present, State::on, {zoomRead, press}},
        {"toggle without a button, on", Action::toggle, Zoom::none, State::on, {zoomRead, stateRead, writeOff}},
        {"toggle without a button, off", Action::toggle, Zoom::unreadable, State::off, {zoomRead, stateRead, writeOn}},
        {"toggle without a button, no state", Action::toggle, Zoom::none, State::none, {zoomRead, stateRead, writeOn}},
        {"toggle without a button, unreadable", Action::toggle, Zoom::none, State::unreadable, {zoomRead, stateRead, writeOn}},
        {"enter with a button, on", Action::enter, Zoom::present, State::on, {zoomRead, stateRead, writeOn}},
        {"enter with a button, off", Action::enter, Zoom::present, State::off, {zoomRead, stateRead, press}},
        {"enter with a button, unreadable", Action::enter, Zoom::present, State::unreadable, {zoomRead, stateRead, press}},
        {"enter without a button", Action::enter, Zoom::none, State::off, {zoomRead, writeOn}},
        {"enter with an unreadable button", Action::enter, Zoom::unreadable, State::on, {zoomRead, writeOn}},
        {"exit with a button, on", Action::exit, Zoom::present, State::on, {zoomRead, stateRead, press}},
        {"exit with a button, off", Action::exit, Zoom::present, State::off, {zoomRead, stateRead, writeOff}},
        {"exit with a button, no state", Action::exit, Zoom::present, State::none, {zoomRead, stateRead, writeOff}},
        {"exit without a button", Action::exit, Zoom::none, State::on, {zoomRead, writeOff}},
        {"exit with an unreadable button", Action::exit, Zoom::unreadable, State::off, {zoomRead, writeOff}},
        {"press cannot complete", Action::enter, Zoom::present, State::off, {zoomRead, stateRead, press}, press},
        {"write cannot complete", Action::toggle, Zoom::none, State::off, {zoomRead, stateRead, writeOn},
            QStringLiteral("write Inbox.AXFullScreen")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        auto inbox = world.window(pid, QStringLiteral("Inbox"));
        // The simulated window does have a zoom button; its absence is played by failing the read.
        // The read is noted all the same, which is why every expected list begins with it.
        if (c.zoom != Zoom::present)
            world.accessibility.faults[zoomRead] = c.zoom == Zoom::none ? AXErrorCode::noValue : AXErrorCode::cannotComplete;
        // Off needs no preparation, since a new simulated window is not in full screen.
        if (c.state == State::on)
            world.sim().setFullScreen(inbox.id, true);
        if (c.state == State::none || c.state == State::unreadable)
            world.accessibility.faults[stateRead] = c.state == State::none ? AXErrorCode::noValue : AXErrorCode::cannotComplete;
        if (!c.fault.isEmpty())
            world.accessibility.faults[c.fault] = AXErrorCode::cannotComplete;

        // Leaving full screen breaks out to the final return, so the lambda returns a task on
        // every path.
        const auto result = world.run([&] {
            switch (c.action) {
            case Action::toggle:
                return inbox.toggleFullScreen(world.context);
            case Action::enter:
                return inbox.enterFullScreen(world.context);
            case Action::exit:
                break;
            }
            return inbox.exitFullScreen(world.context);
        });

        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.fault.isEmpty() ? outcome() : outcome(operationFailed));
        EXPECT_EQ(world.trace.steps, c.steps);
        // Full-screen actions do not touch the flag on the value, even after success. This differs
        // from minimising and hiding, which update theirs.
        EXPECT_FALSE(inbox.isFullscreen);
    }
}

// A coordinate or length that is NaN or infinite is refused before the write it belongs to.
// Setting a frame moves first and resizes second, and a failed move stops it. The size is checked
// after the move has been made, so an infinite width is reported as invalid with the position
// already written.
TEST(WindowActionsTest, MoveAndResizeWriteTheValueAndRefuseOnesThatAreNotNumbers)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    enum class Action { move, resize, setFrame };
    struct Case {
        const char* name;
        Action action;
        // Moving uses the origin and resizing the size; the rows leave the unused half at zero.
        lumenfly::RectF frame;
        QString fault;
        std::optional<WindowActionError> error;
        QStringList steps;
    };
    const QString position = QStringLiteral("write Inbox.AXPosition=(10, 20)");
    const QString size = QStringLiteral("write Inbox.AXSize=(300, 200)");
    const Case cases[] = {
        {"move", Action::move, {10, 20, 0, 0}, {}, std::nullopt, {position}},
        {"move to no number", Action::move, {nan, 20, 0, 0}, {}, WindowManipulationError::invalidValue, {}},
        {"move to infinity", Action::move, {10, -infinity, 0, 0}, {}, WindowManipulationError::invalidValue, {}},
        {"move cannot complete", Action::move, {10, 20, 0, 0}, QStringLiteral("write Inbox.AXPosition"), operationFailed,
            {position}},
        {"resize", Action::resize, {0, 0, 300, 200}, {}, std::nullopt, {size}},
        {"resize to no number", Action::resize, {0, 0, 300, nan}, {}, WindowManipulationError::invalidValue, {}},
        {"set frame", Action::setFrame, {10, 20, 300, 200}, {}, std::nullopt, {position, size}},
        {"set frame whose move cannot complete", Action::setFrame, {10, 20, 300, 200},
            QStringLiteral("write Inbox.AXPosition"), operationFailed, {position}},
        {"set frame at no number", Action::setFrame, {nan, 20, 300, 200}, {}, WindowManipulationError::invalidValue, {}},
        {"set frame of no size", Action::setFrame, {10, 20, infinity, 200}, {}, WindowManipulationError::invalidValue,
            {position}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        const auto inbox = world.window(pid, QStringLiteral("Inbox"));
        // Copied before the action, to show at the end that a successful move or resize leaves the
        // bounds on the value as they were captured.
        const auto bounds = inbox.bounds;
        if (!c.fault.isEmpty())
            world.accessibility.faults[c.fault] = AXErrorCode::cannotComplete;

        const auto result = world.run([&] {
            switch (c.action) {
            case Action::move:
                return inbox.move(world.context, c.frame.origin);
            case Action::resize:
                return inbox.resize(world.context, c.frame.size);
            case Action::setFrame:
                break;
            }
            return inbox.setFrame(world.context, c.frame);
        });

        ASSERT_TRUE(result);
        EXPECT_EQ(*result, outcome(c.error));
        EXPECT_EQ(world.trace.steps, c.steps);
        EXPECT_EQ(inbox.bounds, bounds);
    }
}

// Terminating gives no result to wait for, so the trace and the simulation's count of requests are
// the evidence. For an application that has ended, neither a normal nor a forced request is made.
TEST(WindowActionsTest, TerminateAsksARunningApplicationOnly)
{
    struct Case {
        const char* name;
        bool force;
        bool hasQuit;
        QStringList steps;
    };
    const Case cases[] = {
        {"terminate", false, false, {QStringLiteral("[main] terminate Mail")}},
        {"force", true, false, {QStringLiteral("[main] force terminate Mail")}},
        {"ended", false, true, {}},
        {"ended, force", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld world;
        const auto pid = world.launch(QStringLiteral("Mail"));
        const auto inbox = world.window(pid, QStringLiteral("Inbox"));
        if (c.hasQuit)
            world.desktop().quitApp(pid);
        world.onMain([&] { inbox.terminateApplication(world.context, c.force); });
        EXPECT_EQ(world.trace.steps, c.steps);
        // The table lists one step or none, and the simulation has to have received just as many
        // requests. The cast avoids comparing a signed size with an unsigned one.
        EXPECT_EQ(world.desktop().workspace().terminationRequests().size(), std::size_t(c.steps.size()));
    }
}

// Both toggles are started in one turn of the main queue and do their work on the serial
// manipulation queue. The second action's calls wait until all of the first one's are done, even
// though those time out. For Mail, the failed reads count as no button and no state, so it tries
// to write true and fails.
TEST(WindowActionsTest, ActionsStartedTogetherRunTheirStepsInTheOrderStarted)
{
    ActionWorld world;
    const auto mail = world.launch(QStringLiteral("Mail"));
    const auto notes = world.launch(QStringLiteral("Notes"));
    auto inbox = world.window(mail, QStringLiteral("Inbox"));
    const auto note = world.window(notes, QStringLiteral("Note"));
    // Mail answers nothing: each of its calls waits out the messaging time-out, and Notes waits
    // behind it.
    world.sim().hangApp(mail);

    std::shared_ptr<std::optional<ActionResult<>>> first;
    std::shared_ptr<std::optional<ActionResult<>>> zoomed;
    world.executor().main().post([&] {
        first = lumenfly::test::store(inbox.toggleFullScreen(world.context));
        zoomed = lumenfly::test::store(note.toggleFullScreen(world.context));
    });
    // The condition waits for both results. The limit is virtual time, so waiting out the
    // time-outs does not slow the test.
    world.executor().runUntil([&] { return first && *first && zoomed && *zoomed; }, lumenfly::Seconds(600));

    ASSERT_TRUE(first && *first && zoomed && *zoomed);
    EXPECT_EQ(**first, outcome(operationFailed));
    EXPECT_TRUE(**zoomed);
    EXPECT_EQ(world.trace.steps, (QStringList {
        QStringLiteral("read Inbox.AXZoomButton"),
        QStringLiteral("read Inbox.AXFullScreen"),
        QStringLiteral("write Inbox.AXFullScreen=true"),
        QStringLiteral("read Note.AXZoomButton"),
        QStringLiteral("perform Note.zoom.AXPress"),
    }));
    // Full-screen actions work on the manipulation queue, while focus uses the blocking one. The
    // trace writes both without a prefix, so the log has to tell them apart.
    for (const auto& call : world.sim().callLog())
        EXPECT_EQ(call.queue, manipulation);
}

} // namespace

namespace {

// Covers the gap between finding the application and using it. By the time the focus's block runs,
// the process has gone, and neither SkyLight function may be called for it. Whether the focus
// succeeds is left open: the test asserts just that it ends.
TEST(WindowActionsTest, FocusLeavesSkyLightAloneForAProcessThatCannotBeNamed)
{
    ActionWorld world;
    world.installSkyLight();
    const auto pid = world.launch(QStringLiteral("Mail"));
    auto inbox = world.window(pid, QStringLiteral("Inbox"));
    std::shared_ptr<std::optional<ActionResult<>>> result;
    // Posted by hand and not through run(), because the quit has to be queued in the same turn,
    // right after the focus has started.
    world.executor().main().post([&] {
        result = lumenfly::test::store(inbox.focus(world.context));
        // The application ends after the focus found it and before its block runs.
        world.executor().main().post([&] { world.desktop().quitApp(pid); });
    });
    world.executor().runUntil([&result] { return result && result->has_value(); }, lumenfly::Seconds(60));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_TRUE(world.fronts.empty());
    EXPECT_TRUE(world.records.empty());
}

} // namespace
