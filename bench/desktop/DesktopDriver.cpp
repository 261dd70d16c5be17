// desktop-driver <pid> [x11-test-client]: measures a running lumenfly on $DISPLAY from outside, as a
// user meets it, and rofi beside it on the same server when rofi is installed.
//   - idle CPU over IDLE_SECONDS (60 unless told; 0 skips it) with the panel closed, among no client
//     windows and again once the 200 are open, before their openings;
//   - resident memory after opening and closing the panel 20 times (Escape closes it);
//   - with 0, 28 and 200 client windows open (made by the x11 test client, ten to a process):
//     the time from the shortcut's key press (Alt+Tab through XTest) to the panel's first frame as
//     the server sees it (the first Damage event on one of the application's windows), and the
//     same for `rofi -show window` and `rofi -show drun` started from a key the driver grabs, as
//     a hot-key daemon would start them; the three are measured in turn, OPENINGS (20) times each;
//   - type-to-search: from a letter's key press to the next frame, for the first letter of a query
//     and for the ones after it, ours against `rofi -show drun`, measured in turn the same way;
//     SEARCH_ONLY=1 measures this alone, in max(4, OPENINGS / 2) queries each.
// Prints medians and 90th percentiles with their targets; exits non-zero only when it cannot measure.

#include "ProcessTimes.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr xcb_keysym_t altKey = 0xffe9;
constexpr xcb_keysym_t tabKey = 0xff09;
constexpr xcb_keysym_t escapeKey = 0xff1b;
// The key the driver grabs to start rofi, as a hot-key daemon would.
constexpr xcb_keysym_t launchKey = 0xffc9; // F12

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Summary {
    double median = 0;
    double p90 = 0;
};

// Nearest rank, so that a figure is always one that was measured.
Summary summarize(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::ranges::sort(samples);
    const auto rank = [&](double fraction) {
        const auto index = std::size_t(std::ceil(fraction * double(samples.size()))) - 1;
        return samples[std::min(index, samples.size() - 1)];
    };
    return {rank(0.5), rank(0.9)};
}

// A child process with its stdin and stdout on pipes; what it prints is read line by line.
struct Child {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;

    static std::optional<Child> spawn(const std::vector<std::string>& arguments, bool talks)
    {
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (talks) {
            if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
                return std::nullopt;
            posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        Child child;
        const int failed = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (talks) {
            close(toChild[0]);
            close(fromChild[1]);
            child.input = toChild[1];
            child.output = fromChild[0];
        }
        if (failed != 0)
            return std::nullopt;
        return child;
    }

    void say(const std::string& line) const
    {
        const std::string text = line + '\n';
        [[maybe_unused]] const auto written = write(input, text.data(), text.size());
    }

    std::optional<std::string> readLine(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            if (const auto end = pending.find('\n'); end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd source {output, POLLIN, 0};
            if (left <= 0 || poll(&source, 1, int(left)) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t count = read(output, buffer, sizeof buffer);
            if (count <= 0)
                return std::nullopt;
            pending.append(buffer, std::size_t(count));
        }
    }

    bool hasExited(Clock::duration limit) const
    {
        for (const auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return true;
        }
        return false;
    }

    void end()
    {
        if (input >= 0)
            close(input);
        if (output >= 0)
            close(output);
        if (pid > 0 && !hasExited(2s)) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        input = output = -1;
    }
};

struct Driver {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    std::uint8_t damageEvent = 0;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    std::uint32_t pid = 0;
    // Every window on the server, each with its damage object.
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    // The windows made since the last call of `startCountingNewWindows`: rofi's.
    std::set<xcb_window_t> newWindows;
    xcb_keycode_t launchKeycode = 0;

    bool open(std::uint32_t applicationPid)
    {
        pid = applicationPid;
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        symbols = xcb_key_symbols_alloc(connection);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return false;
        damageEvent = damage->first_event;
        std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
        pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        // Windows made before the driver started.
        if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int index = 0; index < xcb_query_tree_children_length(tree); ++index)
                watch(children[index]);
            std::free(tree);
        }
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, launchKey)) {
            launchKeycode = codes[0];
            std::free(codes);
        }
        xcb_grab_key(connection, 1, root, 0, launchKeycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_flush(connection);
        return true;
    }

    void watch(xcb_window_t window)
    {
        if (watched.contains(window))
            return;
        newWindows.insert(window);
        const xcb_damage_damage_t damage = xcb_generate_id(connection);
        xcb_damage_create(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection);
        watched[window] = damage;
    }

    bool isApplications(xcb_window_t window)
    {
        auto* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool matches = reply && xcb_get_property_value_length(reply) == 4
            && *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == pid;
        std::free(reply);
        return matches;
    }

    bool isViewable(xcb_window_t window)
    {
        auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    void fake(std::uint8_t type, xcb_keysym_t keysym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        if (codes && codes[0] != XCB_NO_SYMBOL)
            xcb_test_fake_input(connection, type, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(codes);
        xcb_flush(connection);
    }

    void tap(xcb_keysym_t keysym)
    {
        fake(XCB_KEY_PRESS, keysym);
        fake(XCB_KEY_RELEASE, keysym);
    }

    // Forgets what was drawn so far, so the next Damage event is a new frame.
    void resetDamage()
    {
        for (const auto& [window, damage] : watched)
            xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
        xcb_flush(connection);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            handleCreation(*event);
            std::free(event);
        }
    }

    // A destroyed window's damage object went with it, and a new client may be given its id.
    void handleCreation(const xcb_generic_event_t& event)
    {
        if ((event.response_type & 0x7f) == XCB_CREATE_NOTIFY)
            watch(reinterpret_cast<const xcb_create_notify_event_t&>(event).window);
        if ((event.response_type & 0x7f) == XCB_DESTROY_NOTIFY)
            watched.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
    }

    // The first window `isMeasured` accepts that drew, once `limit` has not passed; `onEvent` sees
    // every other event on the way.
    std::optional<xcb_window_t> waitForFrame(Clock::duration limit, const std::function<bool(xcb_window_t)>& isMeasured,
        const std::function<void(const xcb_generic_event_t&)>& onEvent = {})
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                pollfd source {xcb_get_file_descriptor(connection), POLLIN, 0};
                poll(&source, 1, 5);
                continue;
            }
            std::optional<xcb_window_t> drawn;
            handleCreation(*event);
            if ((event->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto& notify = *reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                xcb_damage_subtract(connection, notify.damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection);
                if (isMeasured(notify.drawable) && isViewable(notify.drawable))
                    drawn = notify.drawable;
            } else if (onEvent) {
                onEvent(*event);
            }
            std::free(event);
            if (drawn)
                return drawn;
        }
        return std::nullopt;
    }

    std::function<bool(xcb_window_t)> ours()
    {
        return [this](xcb_window_t window) { return isApplications(window); };
    }

    std::function<bool(xcb_window_t)> madeSinceLaunch()
    {
        return [this](xcb_window_t window) { return newWindows.contains(window); };
    }

    bool waitUntilHidden(xcb_window_t window, Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (!isViewable(window))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // One opening of ours: the key press to the first frame in milliseconds; else what failed.
    // `whileOpen` runs on the open panel before Escape closes it.
    std::expected<double, const char*> openOurs(const std::function<bool(xcb_window_t)>& whileOpen = {})
    {
        resetDamage();
        fake(XCB_KEY_PRESS, altKey);
        const auto pressed = Clock::now();
        tap(tabKey);
        const auto panel = waitForFrame(5s, ours());
        const auto drawn = Clock::now();
        fake(XCB_KEY_RELEASE, altKey);
        if (!panel)
            return std::unexpected("no frame of the panel came");
        const bool wentWell = !whileOpen || whileOpen(*panel);
        std::this_thread::sleep_for(100ms);
        // During a search the first Escape only ends the search.
        bool isHidden = false;
        for (int escapes = 0; escapes < 3 && !isHidden; ++escapes) {
            tap(escapeKey);
            isHidden = waitUntilHidden(*panel, 2s);
        }
        if (!isHidden)
            return std::unexpected("Escape left the panel open");
        std::this_thread::sleep_for(200ms);
        if (!wentWell)
            return std::unexpected("a letter typed into the panel drew nothing");
        return milliseconds(drawn - pressed);
    }

    // One opening of `rofi -show <mode>`, started when the server delivers the grabbed key's press.
    std::expected<double, const char*> openRofi(const std::string& mode, const std::function<bool(xcb_window_t)>& whileOpen = {})
    {
        resetDamage();
        newWindows.clear();
        std::optional<Child> rofi;
        bool failedToStart = false;
        const auto onEvent = [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_KEY_PRESS || rofi || failedToStart)
                return;
            rofi = Child::spawn({"rofi", "-show", mode}, false);
            failedToStart = !rofi;
        };
        const auto pressed = Clock::now();
        tap(launchKey);
        const auto window = waitForFrame(5s, madeSinceLaunch(), onEvent);
        const auto drawn = Clock::now();
        if (!rofi) {
            return std::unexpected(failedToStart ? "rofi did not start" : "the grabbed key never came");
        }
        if (!window) {
            rofi->end();
            return std::unexpected("no frame of rofi came");
        }
        const bool wentWell = !whileOpen || whileOpen(*window);
        std::this_thread::sleep_for(100ms);
        tap(escapeKey);
        const bool hasExited = rofi->hasExited(5s);
        rofi->end();
        std::this_thread::sleep_for(200ms);
        if (!hasExited)
            return std::unexpected("Escape left rofi open");
        if (!wentWell)
            return std::unexpected("a letter typed into rofi drew nothing");
        return milliseconds(drawn - pressed);
    }

    // Types `letters` into what is open, one at a time once the last one's frame is drawn and the
    // view has settled; each one's key press to its first frame goes into `times`.
    bool type(const std::string& letters, const std::function<bool(xcb_window_t)>& isMeasured, std::vector<double>& times)
    {
        std::this_thread::sleep_for(300ms);
        for (const char letter : letters) {
            resetDamage();
            const auto pressed = Clock::now();
            tap(xcb_keysym_t(letter));
            if (!waitForFrame(2s, isMeasured))
                return false;
            times.push_back(milliseconds(Clock::now() - pressed));
            std::this_thread::sleep_for(150ms);
        }
        return true;
    }
};

// Client windows on the server, ten to a test client process, each process an application.
class ClientWindows {
public:
    explicit ClientWindows(std::string program) : program(std::move(program)) {}
    ~ClientWindows()
    {
        for (Child& client : clients) {
            client.say("quit");
            client.end();
        }
    }

    int count() const { return opened; }

    bool growTo(int wanted)
    {
        static const char* const colours[] = {"#3465a4", "#cc0000", "#73d216", "#edd400", "#75507b", "#f57900", "#c17d11", "#555753"};
        while (opened < wanted) {
            if (opened % perClient == 0) {
                auto client = Child::spawn({program}, true);
                if (!client)
                    return false;
                clients.push_back(std::move(*client));
            }
            Child& client = clients.back();
            const int application = int(clients.size());
            const int document = opened % perClient + 1;
            char line[256];
            std::snprintf(line, sizeof line, "open w%d title=Document %d - Application %d width=%d height=%d colour=%s class=app%d,Application%d",
                opened, document, application, 320 + opened % 7 * 60, 240 + opened % 5 * 50, colours[opened % 8], application,
                application);
            client.say(line);
            // Key presses the focused window got are said unasked in between.
            auto answer = client.readLine(10s);
            while (answer && answer->rfind("key ", 0) == 0)
                answer = client.readLine(10s);
            if (!answer || answer->rfind("opened ", 0) != 0) {
                std::fprintf(stderr, "desktop-driver: the test client said \"%s\" to: %s\n", answer.value_or("nothing").c_str(), line);
                return false;
            }
            ++opened;
        }
        return true;
    }

private:
    static constexpr int perClient = 10;
    std::string program;
    std::vector<Child> clients;
    int opened = 0;
};

std::optional<double> residentMegabytes(std::uint32_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return std::nullopt;
}

bool hasRofi()
{
    auto probe = Child::spawn({"rofi", "-v"}, false);
    if (!probe)
        return false;
    int status = 0;
    waitpid(probe->pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Percent of one core the process used while the driver slept for `seconds`.
std::optional<double> idleCpuPercent(std::uint32_t pid, int seconds)
{
    const auto before = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = cpuSeconds(pid);
    if (!before || !after)
        return std::nullopt;
    return (*after - *before) / seconds * 100.0;
}

int environmentNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

void printFigure(const char* what, const std::vector<double>& samples)
{
    const Summary summary = summarize(samples);
    std::printf("  %-34s median %7.1f ms   p90 %7.1f ms\n", what, summary.median, summary.p90);
}

void printRatio(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, const char* target)
{
    if (ours.empty() || theirs.empty())
        return;
    const Summary mine = summarize(ours), other = summarize(theirs);
    std::printf("  %-34s median %7.2f       p90 %7.2f     %s\n", what, mine.median / other.median, mine.p90 / other.p90, target);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: desktop-driver <pid> [x11-test-client]\n");
        return 2;
    }
    // Each figure shows as it is measured, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto pid = std::uint32_t(std::strtoul(argv[1], nullptr, 10));
    const int idleSeconds = environmentNumber("IDLE_SECONDS", 60);
    const int openings = std::max(1, environmentNumber("OPENINGS", 20));
    const bool searchOnly = environmentNumber("SEARCH_ONLY", 0) != 0;
    Driver driver;
    if (!driver.open(pid)) {
        std::fprintf(stderr, "desktop-driver: no X display with XTest and Damage\n");
        return 1;
    }
    const bool withRofi = hasRofi();

    // The first opening also tells that the application is up and holds its shortcut.
    bool isUp = false;
    for (const auto deadline = Clock::now() + 30s; !isUp && Clock::now() < deadline;)
        isUp = driver.openOurs().has_value();
    if (!isUp) {
        std::fprintf(stderr, "desktop-driver: Alt+Tab never opened the panel\n");
        return 1;
    }

    if (idleSeconds > 0 && !searchOnly) {
        std::this_thread::sleep_for(2s);
        const auto idle = idleCpuPercent(pid, idleSeconds);
        if (!idle)
            return 1;
        std::printf("idle CPU over %d s, panel closed:        %.3f %% of one core (target < 0.5 %%)\n", idleSeconds, *idle);
    }

    for (int opening = 0; opening < (searchOnly ? 0 : 20); ++opening) {
        if (const auto latency = driver.openOurs(); !latency) {
            std::fprintf(stderr, "desktop-driver: opening %d: %s\n", opening + 1, latency.error());
            return 1;
        }
    }
    std::this_thread::sleep_for(1s);
    if (const auto resident = residentMegabytes(pid); resident && !searchOnly)
        std::printf("resident memory after 20 openings:      %.1f MB (target < 80 MB)\n", *resident);

    if (argc < 3) {
        std::printf("(no x11 test client given: the openings among client windows are not measured)\n");
        return 0;
    }
    if (!withRofi)
        std::printf("(rofi is not installed: `scripts/install-deps.sh bench` adds it; only our figures follow)\n");
    ClientWindows clients(argv[2]);
    if (!searchOnly)
        std::printf("key press to first frame, %d openings each, in turn:\n", openings);
    std::vector<double> ourKeystrokes[2], rofiKeystrokes[2];
    for (const int windows : {0, 28, 200}) {
        if (searchOnly && windows != 28)
            continue;
        if (!clients.growTo(windows)) {
            std::fprintf(stderr, "desktop-driver: the test client could not open %d windows\n", windows);
            return 1;
        }
        std::this_thread::sleep_for(2s);
        if (windows == 200 && idleSeconds > 0 && !searchOnly) {
            // On a loaded machine the application may still be reading the new windows after 2 s.
            std::this_thread::sleep_for(10s);
            const auto idle = idleCpuPercent(pid, idleSeconds);
            if (!idle)
                return 1;
            std::printf("idle CPU over %d s among 200 client windows, panel closed: %.3f %% of one core (target < 0.1 %%)\n",
                idleSeconds, *idle);
        }
        // The first opening among the new windows is measured too: it is the one a user meets.
        std::vector<double> ours, rofiWindow, rofiApplications;
        for (int opening = 0; opening < (searchOnly ? 0 : openings); ++opening) {
            const auto mine = driver.openOurs();
            if (!mine) {
                std::fprintf(stderr, "desktop-driver: %d windows, opening %d: %s\n", windows, opening + 1, mine.error());
                return 1;
            }
            ours.push_back(*mine);
            if (!withRofi)
                continue;
            for (const auto& [mode, samples] : {std::pair {"window", &rofiWindow}, std::pair {"drun", &rofiApplications}}) {
                const auto theirs = driver.openRofi(mode);
                if (!theirs) {
                    std::fprintf(stderr, "desktop-driver: %d windows, rofi -show %s: %s\n", windows, mode, theirs.error());
                    return 1;
                }
                samples->push_back(*theirs);
            }
        }
        if (!searchOnly) {
            std::printf(" %d client windows:\n", windows);
            printFigure("lumenfly, Alt+Tab", ours);
        }
        if (withRofi && !searchOnly) {
            printFigure("rofi -show window", rofiWindow);
            printFigure("rofi -show drun", rofiApplications);
            printRatio("lumenfly / rofi -show window", ours, rofiWindow, windows > 0 ? "(target < 0.6)" : "");
        }
        if (windows == 200 && !searchOnly)
            std::printf("  %-34s %s\n", "", summarize(ours).p90 < 100 ? "p90 under 100 ms: met" : "p90 under 100 ms: NOT met");

        // Type-to-search among the windows, once the openings are measured.
        if (windows != 28)
            continue;
        const std::string query = "term";
        for (int round = 0; round < std::max(4, openings / 2); ++round) {
            std::vector<double> times;
            const auto typeInto = [&](const std::function<bool(xcb_window_t)>& isMeasured) {
                return [&, isMeasured](xcb_window_t) { return driver.type(query, isMeasured, times); };
            };
            if (const auto mine = driver.openOurs(typeInto(driver.ours())); !mine) {
                std::fprintf(stderr, "desktop-driver: typing into the panel: %s\n", mine.error());
                return 1;
            }
            ourKeystrokes[0].push_back(times.front());
            ourKeystrokes[1].insert(ourKeystrokes[1].end(), times.begin() + 1, times.end());
            if (!withRofi)
                continue;
            times.clear();
            if (const auto theirs = driver.openRofi("drun", typeInto(driver.madeSinceLaunch())); !theirs) {
                std::fprintf(stderr, "desktop-driver: typing into rofi -show drun: %s\n", theirs.error());
                return 1;
            }
            rofiKeystrokes[0].push_back(times.front());
            rofiKeystrokes[1].insert(rofiKeystrokes[1].end(), times.begin() + 1, times.end());
        }
    }
    std::printf("type-to-search, key press to the next frame (query \"term\", among 28 windows), in turn:\n");
    printFigure("lumenfly, first letter", ourKeystrokes[0]);
    printFigure("lumenfly, each next letter", ourKeystrokes[1]);
    if (withRofi) {
        printFigure("rofi -show drun, first letter", rofiKeystrokes[0]);
        printFigure("rofi -show drun, each next letter", rofiKeystrokes[1]);
        printRatio("lumenfly / rofi, first letter", ourKeystrokes[0], rofiKeystrokes[0], "(target < 1)");
        printRatio("lumenfly / rofi, each next letter", ourKeystrokes[1], rofiKeystrokes[1], "(target < 1)");
    }
    return 0;
}
