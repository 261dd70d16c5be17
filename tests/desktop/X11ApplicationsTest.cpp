#include "DesktopTest.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/X11Applications.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 10s;

// An applications folder with one entry found by its GTK application id and one by WM_CLASS. No
// entry names the test client's program, which would claim every client by its executable.
class EntriesFolder {
public:
    EntriesFolder()
    {
        entry("org.example.Notes.desktop", "Name=Notes\nExec=notes-app\n");
        entry("sketcher.desktop", "Name=Sketch Pad\nStartupWMClass=SketchPad\nExec=sketcher\n");
    }

    QTemporaryDir folder;

private:
    void entry(const QString& file, const QByteArray& keys)
    {
        writeFile(QDir(folder.path()).filePath(file), "[Desktop Entry]\nType=Application\n" + keys);
    }
};

class X11ApplicationsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        windows.emplace(server().connection());
        pump.emplace(server().connection());
        picture.emplace(server().connection(), *pump);
        applications.emplace(server().connection(),
            ApplicationIdentity::read(DesktopApplications({entries.folder.path()}), QStringLiteral("en")), &*picture);
    }

    void TearDown() override
    {
        applications.reset();
        picture.reset();
    }

    // Until the picture holds the window, as the server's news of it comes in.
    bool waitUntilPictured(xcb_window_t window) const
    {
        return spinUntil([&] { return picture->state()->find(window) != nullptr; }, patience);
    }

    // A client process with one window open, once the window manager lists the window: it
    // announces a client only after mapping it.
    std::unique_ptr<TestClient> clientWith(const QString& options = {})
    {
        auto client = std::make_unique<TestClient>();
        EXPECT_TRUE(client->open(QStringLiteral("main"), options).has_value());
        EXPECT_TRUE(waitFor(client->pid(), [](const RunningApplication&) { return true; }));
        return client;
    }

    std::optional<RunningApplication> application(qint64 pid) const
    {
        for (const auto& running : applications->runningApplications()) {
            if (running.pid == pid)
                return running;
        }
        return std::nullopt;
    }

    bool waitFor(qint64 pid, const std::function<bool(const RunningApplication&)>& isDone) const
    {
        return spinUntil(
            [&] {
                const auto running = application(pid);
                return running && isDone(*running);
            },
            patience);
    }

    // The pids among `pids` that are listed, in the list's order.
    std::vector<std::int32_t> listed(const std::vector<qint64>& pids) const
    {
        std::vector<std::int32_t> order;
        for (const auto& running : applications->runningApplications()) {
            if (std::ranges::find(pids, running.pid) != pids.end())
                order.push_back(running.pid);
        }
        return order;
    }

    EntriesFolder entries;
    std::optional<XWindows> windows;
    std::optional<XEventPump> pump;
    std::optional<XDesktopPicture> picture;
    std::optional<X11Applications> applications;
};

TEST_F(X11ApplicationsTest, ListsOneApplicationPerProcessInTheOrderTheyStarted)
{
    auto first = std::make_unique<TestClient>();
    ASSERT_TRUE(first->open(QStringLiteral("one")).has_value());
    ASSERT_TRUE(first->open(QStringLiteral("two")).has_value());
    ASSERT_TRUE(waitUntilListed(*first->window(QStringLiteral("one"))));
    ASSERT_TRUE(waitUntilListed(*first->window(QStringLiteral("two"))));
    ASSERT_TRUE(waitUntilPictured(*first->window(QStringLiteral("one"))));
    ASSERT_TRUE(waitUntilPictured(*first->window(QStringLiteral("two"))));
    const auto second = clientWith();
    const std::vector<qint64> pids = {first->pid(), second->pid()};
    const std::int32_t firstPid = std::int32_t(first->pid());
    const std::int32_t secondPid = std::int32_t(second->pid());
    const auto started = std::vector {firstPid, secondPid};

    // Bringing one forward changes the stacking, not the order the user knows them in.
    for (const std::int32_t pid : {firstPid, secondPid, firstPid}) {
        ASSERT_TRUE(applications->activate(pid));
        ASSERT_TRUE(waitFor(pid, [](const RunningApplication& running) { return running.isActive; }));
        EXPECT_EQ(listed(pids), started);
    }

    // A process that quits is no longer listed.
    first.reset();
    EXPECT_TRUE(spinUntil([&] { return listed(pids) == std::vector {secondPid}; }, patience));
}

TEST_F(X11ApplicationsTest, ProcessesOfOneClassAreOneApplication)
{
    // Three copies of one terminal, and another application between them.
    std::vector<std::unique_ptr<TestClient>> terminals;
    for (int copy = 0; copy < 3; ++copy)
        terminals.push_back(clientWith(QStringLiteral("class=term,XTerm")));
    const auto other = clientWith(QStringLiteral("class=other,Other"));
    std::vector<qint64> pids;
    for (const auto& terminal : terminals)
        pids.push_back(terminal->pid());
    const std::int32_t firstPid = std::int32_t(pids.front());
    for (const qint64 pid : pids)
        EXPECT_EQ(application(pid)->bundleIdentifier, QStringLiteral("XTerm"));

    // The second copy's window is the last one used; another application comes in front of it.
    const xcb_window_t lastUsed = *terminals[1]->window(QStringLiteral("main"));
    XWindowCommands(server().connection()).activate(lastUsed);
    ASSERT_TRUE(spinUntil([&] { return picture->state()->active == lastUsed; }, patience));
    ASSERT_TRUE(applications->activate(std::int32_t(other->pid())));
    ASSERT_TRUE(waitFor(other->pid(), [](const RunningApplication& running) { return running.isActive; }));

    // Activating the application through any of its processes brings that window back.
    ASSERT_TRUE(applications->activate(firstPid));
    EXPECT_TRUE(spinUntil([&] { return picture->state()->active == lastUsed; }, patience));
    ASSERT_TRUE(applications->activate(std::int32_t(other->pid())));
    ASSERT_TRUE(waitFor(other->pid(), [](const RunningApplication& running) { return running.isActive; }));
    ASSERT_TRUE(applications->activate(std::int32_t(pids.back())));
    EXPECT_TRUE(spinUntil([&] { return picture->state()->active == lastUsed; }, patience));

    // Quitting it asks every copy, and nothing else.
    ASSERT_TRUE(applications->terminate(firstPid));
    for (const auto& terminal : terminals)
        EXPECT_EQ(terminal->waitForLine(QStringLiteral("deleted main")), QStringLiteral("deleted main"));
    EXPECT_TRUE(spinUntil([&] { return listed(pids).empty(); }, patience));
    EXPECT_TRUE(application(other->pid()).has_value());
}

TEST_F(X11ApplicationsTest, TheIconIsThePictureNearestAboveTheTilesSize)
{
    struct Picture {
        std::uint32_t width;
        std::uint32_t height;
        QRgb colour;
    };
    struct IconCase {
        const char* name;
        std::vector<Picture> pictures;
        // The last picture's pixels stop this many short of its size.
        std::uint32_t shortBy;
        QSize size;
        QRgb colour;
    };
    const QRgb red = qRgba(255, 0, 0, 255);
    const QRgb green = qRgba(0, 255, 0, 255);
    const QRgb blue = qRgba(0, 0, 255, 255);
    const IconCase cases[] = {
        {"the smallest at least as large, drawn at the tile's size", {{16, 16, red}, {128, 128, green}, {96, 96, blue}}, 0,
            QSize(64, 64), blue},
        {"one as large as the tile", {{256, 256, red}, {64, 64, green}}, 0, QSize(64, 64), green},
        {"else the largest, as it is", {{16, 16, red}, {32, 32, green}}, 0, QSize(32, 32), green},
        {"of a set cut short, the pictures read whole", {{48, 48, red}, {128, 128, green}}, 1, QSize(48, 48), red},
    };
    const auto client = clientWith();
    const std::int32_t pid = std::int32_t(client->pid());
    const xcb_window_t window = *client->window(QStringLiteral("main"));
    xcb_connection_t* handle = server().connection().handle();
    const xcb_atom_t netWmIcon = server().connection().atoms().netWmIcon;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> values;
        for (const Picture& picture : c.pictures) {
            values.push_back(picture.width);
            values.push_back(picture.height);
            values.insert(values.end(), std::size_t(picture.width) * picture.height, picture.colour);
        }
        values.resize(values.size() - c.shortBy);
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, window, netWmIcon, XCB_ATOM_CARDINAL, 32, std::uint32_t(values.size()),
            values.data());
        xcb_flush(handle);
        // Each case's answer differs from the last one's, so seeing it shows the change was read. (A
        // set without one whole picture is not tried: the window manager puts its own in its place.)
        EXPECT_TRUE(spinUntil(
            [&] {
                const auto icon = applications->icon(pid);
                return icon && icon->size() == c.size && icon->pixel(icon->width() / 2, icon->height() / 2) == c.colour;
            },
            patience));
    }
}

TEST_F(X11ApplicationsTest, NamesEachApplicationByWhatItsWindowsTell)
{
    struct IdentityCase {
        const char* options;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> localizedName;
    };
    const IdentityCase cases[] = {
        {"gtkid=org.example.Notes class=notes,Unrelated", QStringLiteral("org.example.Notes.desktop"), QStringLiteral("Notes")},
        {"class=sketch,SketchPad", QStringLiteral("sketcher.desktop"), QStringLiteral("Sketch Pad")},
        {"class=loner,Loner", QStringLiteral("Loner"), QStringLiteral("Loner")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const auto client = clientWith(QString::fromUtf8(c.options));
        const auto running = application(client->pid());
        EXPECT_EQ(running->bundleIdentifier, c.bundleIdentifier);
        EXPECT_EQ(running->localizedName, c.localizedName);
        // Reopening a desktop entry would start a second copy.
        EXPECT_EQ(running->bundleURL, std::nullopt);
        EXPECT_TRUE(running->isFinishedLaunching);
    }
}

TEST_F(X11ApplicationsTest, NamesAnApplicationWithoutAClassByItsExecutable)
{
    const std::uint32_t ownPid = std::uint32_t(::getpid());
    XTestWindow::Options options;
    options.pid = ownPid;
    options.wmClass.clear();
    XTestWindow window(server().displayName(), options);
    ASSERT_TRUE(window.mapManaged(*windows) && waitUntilPictured(window.id()));

    const auto running = application(ownPid);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->bundleIdentifier, std::nullopt);
    EXPECT_EQ(running->localizedName, QStringLiteral("desktop_tests"));
}

TEST_F(X11ApplicationsTest, OnlyNormalAndDialogWindowsMakeARegularApplication)
{
    struct PolicyCase {
        const char* type;
        ActivationPolicy policy;
    };
    const PolicyCase cases[] = {
        {"normal", ActivationPolicy::regular},
        {"dialog", ActivationPolicy::regular},
        {"utility", ActivationPolicy::accessory},
        {"dock", ActivationPolicy::accessory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto client = clientWith(QStringLiteral("type=") + QString::fromUtf8(c.type));
        EXPECT_EQ(application(client->pid())->activationPolicy, c.policy);
    }

    // Without a type, a top-level window is a normal one.
    const std::uint32_t ownPid = std::uint32_t(::getpid());
    XTestWindow::Options options;
    options.pid = ownPid;
    XTestWindow untyped(server().displayName(), options);
    // Its number may be that of the last case's window, gone but not yet heard of: what shows it is
    // this process's application.
    ASSERT_TRUE(untyped.mapManaged(*windows) && waitFor(ownPid, [](const RunningApplication&) { return true; }));
    EXPECT_EQ(application(ownPid)->activationPolicy, ActivationPolicy::regular);
}

TEST_F(X11ApplicationsTest, TheActiveApplicationFollowsActivation)
{
    const auto first = clientWith();
    const auto second = clientWith();
    // The window manager focuses a new window some time after listing it; an activation before
    // that would be undone by it.
    ASSERT_TRUE(waitFor(second->pid(), [](const RunningApplication& running) { return running.isActive; }));

    for (const TestClient* client : {first.get(), second.get(), first.get()}) {
        const TestClient* other = client == first.get() ? second.get() : first.get();
        ASSERT_TRUE(applications->activate(std::int32_t(client->pid())));
        EXPECT_TRUE(waitFor(client->pid(), [](const RunningApplication& running) { return running.isActive; }));
        EXPECT_TRUE(waitFor(other->pid(), [](const RunningApplication& running) { return !running.isActive; }));
    }
}

TEST_F(X11ApplicationsTest, HideAndUnhideEveryWindowOfTheProcess)
{
    const auto client = clientWith();
    ASSERT_TRUE(client->open(QStringLiteral("second")).has_value());
    const std::int32_t pid = std::int32_t(client->pid());
    ASSERT_TRUE(waitUntilListed(*client->window(QStringLiteral("second"))));
    ASSERT_TRUE(waitUntilPictured(*client->window(QStringLiteral("second"))));
    ASSERT_TRUE(waitFor(pid, [](const RunningApplication& running) { return !running.isHidden; }));
    const std::vector clientWindows = {*client->window(QStringLiteral("main")), *client->window(QStringLiteral("second"))};
    const xcb_atom_t hidden = server().connection().atoms().netWmStateHidden;
    const auto hiddenOnServer = [&] {
        return std::ranges::count_if(windows->facts(clientWindows), [&](const auto& window) { return window && window->hasState(hidden); });
    };
    const auto hiddenInPicture = [&] {
        const auto state = picture->state();
        return std::ranges::count_if(clientWindows, [&](xcb_window_t window) {
            const XWindowFacts* facts = state->find(window);
            return facts && facts->hasState(hidden);
        });
    };
    // The application is judged from the picture, which hears of a change after the server has
    // made it: until it has caught up, it still shows the state before the last step.
    const auto settlesAt = [&](long count) {
        return spinUntil([&] { return hiddenOnServer() == count && hiddenInPicture() == count; }, patience);
    };

    ASSERT_TRUE(applications->hide(pid));
    EXPECT_TRUE(waitFor(pid, [](const RunningApplication& running) { return running.isHidden; }));
    EXPECT_EQ(hiddenOnServer(), 2);

    ASSERT_TRUE(applications->unhide(pid));
    EXPECT_TRUE(settlesAt(0));

    // Activation brings back one window of a hidden application, or all of them when asked to.
    ASSERT_TRUE(applications->hide(pid));
    ASSERT_TRUE(waitFor(pid, [](const RunningApplication& running) { return running.isHidden; }));
    ASSERT_TRUE(applications->activate(pid));
    EXPECT_TRUE(waitFor(pid, [](const RunningApplication& running) { return !running.isHidden && running.isActive; }));
    // The window manager handles the requests in order, so a window brought back with the other
    // would have been heard of before the activation was.
    EXPECT_EQ(hiddenInPicture(), 1);
    EXPECT_EQ(hiddenOnServer(), 1);
    ASSERT_TRUE(applications->activate(pid, {.activateAllWindows = true}));
    EXPECT_TRUE(settlesAt(0));
}

TEST_F(X11ApplicationsTest, TerminateAsksEveryWindowToClose)
{
    const auto client = clientWith();
    ASSERT_TRUE(client->open(QStringLiteral("second")).has_value());
    ASSERT_TRUE(waitUntilListed(*client->window(QStringLiteral("second"))));
    ASSERT_TRUE(waitUntilPictured(*client->window(QStringLiteral("second"))));

    ASSERT_TRUE(applications->terminate(std::int32_t(client->pid())));
    EXPECT_EQ(client->waitForLine(QStringLiteral("deleted main")), QStringLiteral("deleted main"));
    EXPECT_EQ(client->waitForLine(QStringLiteral("deleted second")), QStringLiteral("deleted second"));
    EXPECT_TRUE(spinUntil([&] { return !application(client->pid()); }, patience));
}

TEST_F(X11ApplicationsTest, ForceTerminateKillsOnlyAProcessWithAWindow)
{
    const auto client = clientWith();
    ASSERT_TRUE(applications->forceTerminate(std::int32_t(client->pid())));
    EXPECT_TRUE(spinUntil([&] { return !client->isRunning(); }, patience));

    // A live process that shows no window is no application of the desktop's.
    TestClient windowless;
    ASSERT_TRUE(windowless.isRunning());
    EXPECT_FALSE(applications->forceTerminate(std::int32_t(windowless.pid())));
    EXPECT_TRUE(windowless.isRunning());

    // A window may name any process as its own; only the server's own record of its client counts.
    TestClient bystander;
    ASSERT_TRUE(bystander.isRunning());
    XTestWindow::Options options;
    options.pid = bystander.pid();
    XTestWindow impostor(server().displayName(), options);
    ASSERT_TRUE(impostor.mapManaged(*windows) && waitUntilPictured(impostor.id()));
    EXPECT_FALSE(application(bystander.pid()).has_value()) << "the window is not the process's it names";
    EXPECT_FALSE(applications->forceTerminate(std::int32_t(bystander.pid())));
    EXPECT_TRUE(bystander.isRunning());
    // Nor does it end the process that runs the panel.
    options.pid = std::uint32_t(::getpid());
    XTestWindow own(server().displayName(), options);
    ASSERT_TRUE(own.mapManaged(*windows) && waitUntilPictured(own.id()));
    EXPECT_FALSE(applications->forceTerminate(::getpid()));
}

TEST_F(X11ApplicationsTest, RefusesEveryActionForAProcessWithoutAWindow)
{
    TestClient windowless;
    ASSERT_TRUE(windowless.isRunning());
    for (const std::int32_t pid : {std::int32_t(windowless.pid()), 0, -1}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(applications->activate(pid));
        EXPECT_FALSE(applications->activate(pid, {.activateAllWindows = true}));
        EXPECT_FALSE(applications->hide(pid));
        EXPECT_FALSE(applications->unhide(pid));
        EXPECT_FALSE(applications->terminate(pid));
        EXPECT_FALSE(applications->forceTerminate(pid));
    }
    EXPECT_TRUE(windowless.isRunning());
}

} // namespace
} // namespace lumenfly::test
