#pragma once

#include "platform/Accessibility.h"
#include "platform/PrivateLibraries.h"
#include "platform/ScreenCaptureContent.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "runtime/Subscription.h"

#include <QImage>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace lumenfly {

class Executor;
class ManualExecutor;
class SimScreens;
class SimWorkspace;

// The windows of the simulated desktop, seen through the accessibility API, the window server and
// the screen-capture service at once. Writes and presses through the accessibility API change the
// world through the same helpers a test calls, so they post the same notifications.
//
// Elements: an application is element 0 of its pid; a window is the element number its remote
// token carries; its buttons are numbered above 2^32.
//
// Threads: every public function may be called from any thread. One lock guards the world; it is
// never held while a call hook, an observer callback, a window-list edit, a shareable-content edit,
// a completion or a workspace subscriber runs, so each of those may call back in. What a change
// tells others goes out once the outermost call has let go of the lock, in the order it happened.
// Observers hear on the attached executor's main queue (at once on the calling thread without
// one). The accessors that answer a list answer a copy.
class SimWindowSystem final : public Accessibility, public WindowServer, public ScreenCaptureContent {
public:
    struct WindowSpec {
        std::int32_t pid = 0;
        std::optional<QString> title = QStringLiteral("Untitled");
        // In the window server's coordinates.
        RectF frame {100, 100, 800, 600};
        QString role = QStringLiteral("AXWindow");
        std::optional<QString> subrole = QStringLiteral("AXStandardWindow");
        std::int32_t layer = 0;
        double alpha = 1;
        std::int32_t level = 0;
        bool hasCloseButton = true;
        bool hasMinimizeButton = true;
        // Whether the application lists it in "AXWindows" while it is on the shown Space.
        bool isListedInAXWindows = true;
        // The current Space when absent; 0 puts it on no Space at all.
        std::optional<std::uint64_t> space;
        bool isMinimized = false;
        bool isFullScreen = false;
        bool isMain = false;
        // The element number of its remote token; the next free one when absent.
        std::optional<std::uint64_t> elementNumber;
    };

    // One accessibility call, as an application saw it. attribute is the attribute, action or
    // notification named; for the calls without one it is empty.
    struct AXCall {
        QString call;
        AXElement element;
        QString attribute;
        // The executor queue it ran on; empty without an executor or off its queues.
        QString queue;
    };

    static constexpr double defaultMessagingTimeout = 6.0;
    static constexpr std::uint64_t firstSpace = 1;

    SimWindowSystem(SimWorkspace& workspace, SimScreens& screens);
    ~SimWindowSystem() override;
    SimWindowSystem(const SimWindowSystem&) = delete;
    SimWindowSystem& operator=(const SimWindowSystem&) = delete;

    // Calls then log their queue, the screen-capture service answers through its pool, and, when it
    // is a ManualExecutor, a hung application's calls cost virtual time on it.
    void attachExecutor(Executor* executor);

    // World.
    std::uint32_t createWindow(const WindowSpec& spec);
    // Listed, on the shown Space, but never drawn: the window server reports it off screen.
    std::uint32_t makeGhostWindow(const WindowSpec& spec);
    void closeWindow(std::uint32_t window);
    void minimize(std::uint32_t window, bool isMinimized = true);
    // Entering moves the window to a Space of its own, added after the others and shown, and
    // gives it its display's frame; leaving gives back its frame and Space and removes that Space.
    void setFullScreen(std::uint32_t window, bool isFullScreen);
    void move(std::uint32_t window, const RectF& frame);
    void retitle(std::uint32_t window, std::optional<QString> title);
    // Makes it the main and focused window of its application and brings it to the front.
    void setMain(std::uint32_t window);
    // Pressing its close button then leaves it open, as a save sheet or a refusal would, and still
    // answers success.
    void setRefusesClose(std::uint32_t window, bool refuses = true);
    std::uint64_t addSpace();
    void switchSpace(std::uint64_t space);
    std::uint64_t currentSpace() const;
    void moveToSpace(std::uint32_t window, std::uint64_t space);
    // Every call to the application answers cannotComplete after its messaging time-out.
    void hangApp(std::int32_t pid, bool isHung = true);
    void removeWindowsOf(std::int32_t pid);
    // Every observer made so far stops delivering for good, as after a wake from sleep that the
    // accessibility service did not survive; its calls still answer as before.
    void silenceObservers();

    std::optional<AXElement> windowElement(std::uint32_t window) const;
    std::optional<AXElement> closeButtonElement(std::uint32_t window) const;
    bool hasWindow(std::uint32_t window) const;
    bool isOnScreen(std::uint32_t window) const;

    // Faults. An injected error or value answers in place of the element's own; calls without an
    // attribute are named "#pid" and "#window".
    void injectError(const AXElement& element, const QString& attribute, AXError error);
    void injectValue(const AXElement& element, const QString& attribute, AXAttributeValue value);
    void clearInjections();
    // Changes the window-list entry of a window each time the list is built.
    void editWindowInfo(std::uint32_t window, std::function<void(PValue::Dictionary&)> edit);
    void setWindowListAvailable(bool isAvailable);

    void setTrusted(bool isTrusted);
    // As on X11: neither the trust nor screen capture's access is said to change while the process runs.
    void setPermissionsFixed(bool isFixed);
    // Without them, as on X11, every remote token makes nothing.
    void setRemoteTokensAvailable(bool isAvailable);

    // Screen capture.
    void setScreenCaptureAllowed(bool isAllowed);
    void setShareableContentLatency(Seconds latency);
    void setShareableContentError(std::optional<QString> error);
    void editShareableContent(std::function<void(ShareableContent&)> edit);
    int shareableContentRequests() const;
    std::vector<std::vector<std::uint32_t>> captureRequests() const;
    int screenCaptureRegistrations() const;
    int trustPrompts() const;
    // The deterministic picture of a window: its number in the colour of every pixel.
    static QImage imageFor(std::uint32_t window);
    static std::optional<std::uint32_t> windowNumberIn(const QImage& image);

    std::vector<AXCall> callLog() const;
    void clearCallLog();
    void setCallLogEnabled(bool isEnabled);
    // Runs at every accessibility call, before it is answered, so a test can act while one is in flight.
    void setCallHook(std::function<void(const AXCall&)> hook);

    // Accessibility
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt(bool prompt) override;
    bool isTrustFixed() const override;
    AXElement applicationElement(std::int32_t pid) override { return {pid, 0}; }
    AXElement systemWideElement() override { return {-1, 0}; }
    std::optional<AXElement> createWithRemoteToken(const QByteArray& token) override;
    bool hasRemoteTokens() const override;
    AXAnswer copyAttributeValue(const AXElement& element, const QString& attribute) override;
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXAttributeValue& value) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    std::pair<AXError, std::int32_t> getPid(const AXElement& element) override;
    std::pair<AXError, std::uint32_t> getWindow(const AXElement& element) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    std::pair<AXError, AXObserverID> createObserver(std::int32_t pid, AXObserverCallback callback) override;
    AXError addNotification(AXObserverID observer, const AXElement& element, const QString& notification) override;
    AXError removeNotification(AXObserverID observer, const AXElement& element, const QString& notification) override;
    void destroyObserver(AXObserverID observer) override;

    // WindowServer
    WindowList copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) override;
    std::int32_t windowLevelForKey(std::int32_t key) override;
    std::int32_t mainConnectionID() override { return 0x5e55; }
    std::optional<PValue> copySpacesForWindows(std::int32_t connection, std::uint32_t mask, const PValue& windows) override;
    std::optional<PValue> copyManagedDisplaySpaces(std::int32_t connection) override;
    std::pair<CGError, std::int32_t> getWindowLevel(std::int32_t connection, std::uint32_t window) override;
    std::pair<CGError, PValue> copyWindowProperty(std::int32_t connection, std::uint32_t window, const QString& key) override;
    std::optional<std::vector<QImage>> hardwareCaptureWindowList(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, std::uint32_t options) override;
    // The window's picture, whatever the rectangle and options ask.
    std::optional<QImage> createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
        std::uint32_t window, std::uint32_t imageOption) override;
    std::pair<CGError, std::vector<std::uint32_t>> getDisplaysWithRect(const RectF& rect, std::uint32_t maxDisplays) override;
    std::pair<std::int32_t, ProcessSerialNumber> getProcessForPID(std::int32_t pid) override;
    bool preflightScreenCaptureAccess() override;
    bool isScreenCaptureAccessFixed() const override;
    void registerForScreenCapture() override;

    // ScreenCaptureContent
    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ContentCompletion completion) override;
    void captureWindowImage(std::uint32_t windowID, ImageCompletion completion) override;

private:
    // Where a window full screen gave a Space of its own goes back to.
    struct FullScreenReturn {
        RectF frame;
        std::uint64_t space = 0;
        std::uint64_t ownSpace = 0;
    };
    struct Window {
        std::uint32_t number = 0;
        WindowSpec spec;
        std::uint64_t space = 0;
        bool isGhost = false;
        bool refusesClose = false;
        std::optional<FullScreenReturn> fullScreenReturn;
    };
    struct Observer {
        std::int32_t pid;
        AXObserverCallback callback;
        std::set<std::pair<std::uint64_t, QString>> registrations;
        bool isSilenced = false;
    };
    using InjectionKey = std::tuple<std::int32_t, std::uint64_t, QString>;
    class Access;

    enum class ElementKind { application, systemWide, window, closeButton, minimizeButton, zoomButton, unknown };

    ElementKind kindOf(const AXElement& element, const Window** window) const;
    const Window* windowByElement(std::int32_t pid, std::uint64_t number) const;
    Window* find(std::uint32_t window);
    // The running applications by pid, read once per listing rather than once per window.
    std::map<std::int32_t, RunningApplication> applicationsByPid() const;
    bool isOnScreen(const Window& window, const std::map<std::int32_t, RunningApplication>& applications) const;
    bool isListed(const Window& window) const;
    std::vector<const Window*> windowsInOrder() const;
    // Logs the call and runs the hook, without the lock.
    void record(const char* call, const AXElement& element, const QString& attribute);
    // Runs once the outermost call holding the lock has let go of it.
    void defer(std::function<void()> call);
    // Tells the observers registered for the element, or for its application, on the main queue.
    void notify(const AXElement& element, const QString& notification);
    void onWorkspaceEvent(const WorkspaceEvent& event);
    // The world changed: window lists built before no longer hold.
    void invalidate();
    void changeFrame(Window& window, const RectF& frame);
    void showSpace(std::uint64_t space, bool announces);
    // Takes the window off the Space full screen gave it and removes that Space; answers the Space
    // to show instead.
    std::uint64_t leaveFullScreenSpace(Window& window);
    // As the window goes: its Space goes too, and the earlier one shows if its own was shown.
    void dropFullScreenSpace(Window& window, bool announces);
    void forget(std::uint32_t window);
    void forgetWindowsOf(std::int32_t pid);
    // The answer of a hung application or an injected fault, when there is one.
    std::optional<AXError> fault(const AXElement& element, const QString& attribute);
    AXAttributeValue attributeOf(const AXElement& element, const QString& attribute, AXError& error) const;
    RectF displayFrame(std::size_t index) const;
    std::size_t displayCount() const;
    // The display the frame overlaps most; the main one when it overlaps none.
    std::size_t displayIndexOf(const RectF& frame) const;

    mutable std::recursive_mutex mutex;
    // How deeply the calls holding the lock nest on its thread, and what they tell others once the
    // outermost has let go.
    mutable int depth = 0;
    mutable std::vector<std::function<void()>> deferred;

    SimWorkspace& workspace;
    SimScreens& screens;
    Executor* attached = nullptr;
    ManualExecutor* virtualTime = nullptr;

    std::map<std::uint32_t, Window> windows;
    // (pid, element number) to window number.
    std::map<std::pair<std::int32_t, std::uint64_t>, std::uint32_t> byElement;
    // Front to back.
    std::vector<std::uint32_t> stacking;
    std::uint32_t nextWindow = 101;
    std::map<std::int32_t, std::uint64_t> nextElement;
    std::vector<std::uint64_t> spaces {firstSpace};
    std::uint64_t nextSpace = firstSpace + 1;
    std::uint64_t shownSpace = firstSpace;

    std::set<std::int32_t> hung;
    std::optional<double> processTimeout;
    std::map<std::pair<std::int32_t, std::uint64_t>, double> elementTimeouts;
    std::map<InjectionKey, AXError> injectedErrors;
    std::map<InjectionKey, AXAttributeValue> injectedValues;
    std::map<std::uint32_t, std::function<void(PValue::Dictionary&)>> infoEdits;
    bool isWindowListAvailable = true;
    // Lists already built, by options, until the world changes; a list built while it changed is
    // not kept.
    std::map<std::uint32_t, WindowList> listCache;
    std::uint64_t worldVersion = 0;
    bool trusted = true;
    bool permissionsFixed = false;
    int prompts = 0;
    bool remoteTokens = true;

    std::map<AXObserverID, Observer> observers;
    AXObserverID nextObserver = 1;

    bool captureAllowed = true;
    Seconds contentLatency {0};
    std::optional<QString> contentError;
    std::function<void(ShareableContent&)> contentEdit;
    int contentRequests = 0;
    int captureRegistrations = 0;
    std::vector<std::vector<std::uint32_t>> captures;

    std::vector<AXCall> calls;
    bool isLogging = true;
    std::function<void(const AXCall&)> callHook;

    // Last, so they end before the world they change goes.
    Subscription workspaceEvents;
    Subscription vanishings;
};

// Private libraries the test declares, with the symbols each one exports. Safe to call from any
// thread.
class SimPrivateLibraries final : public PrivateLibraries {
public:
    void addLibrary(const QString& path);
    void addSymbol(const QString& path, const QString& symbol, std::any function);
    // Opening fails this many more times first.
    void failNextOpens(int count);
    int openAttempts() const;

    std::optional<Handle> open(const QString& path, int mode) override;
    std::any lookup(Handle library, const QString& symbol) override;

private:
    mutable std::recursive_mutex mutex;
    std::map<QString, std::map<QString, std::any>> libraries;
    std::vector<QString> opened;
    int failuresLeft = 0;
    int attempts = 0;
};

} // namespace lumenfly
