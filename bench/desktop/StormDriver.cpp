// desktop-storm <pid> <x11-test-client>: measures a running lumenfly on $DISPLAY from outside while
// the desktop fills up and empties in storms, as a busy user's desktop does:
//   - the CPU lumenfly spends per window added, for each hundred from 0 to WINDOWS (1,000), each
//     client process opening ten;
//   - key press (Alt+Tab through XTest) to the panel's first frame, OPENINGS (20) times at 300 and
//     at WINDOWS windows, with their 90th percentiles;
//   - closing all but a fifth one by one, then after WAIT_SECONDS (10) one client opening and
//     closing WINDOWS windows as fast as the server takes them: key press to first frame during the
//     burst and at moments after it, beside how long the window manager then took to show a plain
//     window mapped at the key press, the CPU the storm cost, and resident memory as it comes back;
//   - throughout, the main loop's longest gap: the longest stretch in which the main thread never
//     went idle (see LoopWatch).
// Prints the figures with their targets; exits non-zero only when it cannot measure.

#include "ProcessTimes.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Nearest rank, so that a figure is always one that was measured.
double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::ranges::sort(samples);
    const auto index = std::size_t(std::ceil(fraction * double(samples.size()))) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

int environmentNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

double residentMegabytes(std::uint32_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The CPU the process spent from `before` until it has been quiet for half a second (at most 60 s).
double cpuUntilQuiet(std::uint32_t pid, double before)
{
    double last = cpuSeconds(pid).value_or(before);
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;) {
        std::this_thread::sleep_for(500ms);
        const double now = cpuSeconds(pid).value_or(last);
        if (now == last)
            break;
        last = now;
    }
    return last - before;
}

// A test client process, told what to do one line at a time.
class Client {
public:
    static std::optional<Client> spawn(const std::string& program)
    {
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        Client client;
        const int failed = posix_spawn(&client.pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        client.input = toChild[1];
        client.output = fromChild[0];
        if (failed != 0)
            return std::nullopt;
        return client;
    }

    Client() = default;
    Client(Client&& other) noexcept
        : pid(std::exchange(other.pid, -1)), input(std::exchange(other.input, -1)), output(std::exchange(other.output, -1)),
          pending(std::move(other.pending))
    {
    }
    Client& operator=(Client&&) = delete;
    ~Client()
    {
        if (pid <= 0)
            return;
        say("quit");
        close(input);
        close(output);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    void say(const std::string& line) const
    {
        const std::string text = line + '\n';
        [[maybe_unused]] const auto written = write(input, text.data(), text.size());
    }

    // The next line that starts with `prefix`; key presses the client reports on the way are skipped.
    std::optional<std::string> answer(const std::string& prefix, Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            if (const auto end = pending.find('\n'); end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line;
                if (line.rfind("key ", 0) == 0)
                    continue;
                std::fprintf(stderr, "desktop-storm: the test client said \"%s\"\n", line.c_str());
                return std::nullopt;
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

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;
};

// Windows of test clients, ten to a process as applications have them, opened and closed by name.
class Windows {
public:
    explicit Windows(std::string program) : program(std::move(program)) {}

    int count() const { return int(open.size()); }

    bool growTo(int wanted)
    {
        while (count() < wanted) {
            const int index = made++;
            if (index % perClient == 0) {
                auto client = Client::spawn(program);
                if (!client)
                    return false;
                clients.push_back(std::move(*client));
            }
            Client& client = clients[std::size_t(index / perClient)];
            const int application = index / perClient + 1;
            char line[256];
            std::snprintf(line, sizeof line, "open w%d title=Document %d - Application %d width=%d height=%d class=app%d,Application%d", index,
                index % perClient + 1, application, 320 + index % 7 * 60, 240 + index % 5 * 50, application, application);
            client.say(line);
            if (!client.answer("opened ", 10s))
                return false;
            open.push_back(index);
        }
        return true;
    }

    // Closes the most recently opened ones first, each once the last is gone.
    bool shrinkTo(int wanted)
    {
        while (count() > wanted) {
            const int index = open.back();
            open.pop_back();
            Client& client = clients[std::size_t(index / perClient)];
            client.say("close w" + std::to_string(index));
            if (!client.answer("closed ", 10s))
                return false;
        }
        return true;
    }

private:
    static constexpr int perClient = 10;
    std::string program;
    std::vector<Client> clients;
    std::vector<int> open;
    int made = 0;
};

// The main loop's longest stretch without going idle: the main thread's state and voluntary
// context switches, read every millisecond from a thread of its own, say when it was last asleep
// or waited for anything (the loop's poll, mostly); a stretch in which it never did is one in which
// the loop took no turn to wait for input, an upper bound of how long a key press may have waited.
// Its windows come and go with the panel, so a ping to one of them could not always be answered.
class LoopWatch {
public:
    bool start(std::uint32_t pid)
    {
        path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status";
        if (!status())
            return false;
        thread = std::thread([this] { run(); });
        return true;
    }

    ~LoopWatch()
    {
        isRunning = false;
        if (thread.joinable())
            thread.join();
    }

    // The longest stretch since the last call, counting the one still going on.
    double take()
    {
        std::lock_guard lock(mutex);
        const double ongoing = milliseconds(Clock::now() - lastIdle);
        return std::max(std::exchange(longestMs, 0), ongoing);
    }

private:
    struct Status {
        long long switches = 0;
        bool isAsleep = false;
    };

    std::optional<Status> status() const
    {
        std::ifstream file(path);
        Status read;
        bool hasSwitches = false;
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("State:", 0) == 0)
                read.isAsleep = line.find_first_of("SDI", 6) != std::string::npos && line.find('R', 6) == std::string::npos;
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                read.switches = std::stoll(line.substr(24));
                hasSwitches = true;
            }
        }
        return hasSwitches ? std::optional(read) : std::nullopt;
    }

    void run()
    {
        long long last = status().value_or(Status {}).switches;
        {
            std::lock_guard lock(mutex);
            lastIdle = Clock::now();
        }
        while (isRunning) {
            std::this_thread::sleep_for(1ms);
            const auto now = Clock::now();
            const auto seen = status();
            if (!seen)
                return;
            std::lock_guard lock(mutex);
            // Asleep now, or it waited since the last look: the loop was free to take input.
            if (seen->isAsleep || seen->switches != last) {
                longestMs = std::max(longestMs, milliseconds(now - lastIdle));
                lastIdle = now;
                last = seen->switches;
            }
        }
    }

    std::string path;
    std::atomic<bool> isRunning {true};
    std::thread thread;
    std::mutex mutex;
    Clock::time_point lastIdle = Clock::now();
    double longestMs = 0;
};

// Presses the panel's shortcut and watches the server for the application's first frame.
class Panel {
public:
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
        atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 17, "_NET_WM_USER_TIME"), nullptr);
        userTimeAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int index = 0; index < xcb_query_tree_children_length(tree); ++index)
                watch(children[index]);
            std::free(tree);
        }
        xcb_flush(connection);
        return true;
    }

    // Key press to the first frame in milliseconds; nothing when no frame came within `limit`.
    // The panel is closed again before this returns. With `probesWindowManager`, a plain window
    // of the driver's own is mapped at the key press, and windowManagerDelay() says when the window
    // manager showed it: what it lets any managed window have at that moment.
    std::optional<double> measureOpening(Clock::duration limit = 8s, bool probesWindowManager = false)
    {
        drain();
        for (const auto& [window, damage] : watched)
            xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
        probeShown.reset();
        if (probesWindowManager)
            makeProbe();
        fake(XCB_KEY_PRESS, altKey);
        const auto pressed = Clock::now();
        if (probe != XCB_WINDOW_NONE) {
            xcb_map_window(connection, probe);
            xcb_flush(connection);
        }
        tap(tabKey);
        const auto panel = waitForFrame(limit);
        const auto drawn = Clock::now();
        probeDelay.reset();
        if (probe != XCB_WINDOW_NONE) {
            waitForProbe(pressed + limit);
            if (probeShown)
                probeDelay = milliseconds(*probeShown - pressed);
            xcb_destroy_window(connection, std::exchange(probe, XCB_WINDOW_NONE));
            xcb_flush(connection);
        }
        fake(XCB_KEY_RELEASE, altKey);
        std::this_thread::sleep_for(100ms);
        tap(escapeKey);
        if (panel)
            waitUntilHidden(*panel, 10s);
        std::this_thread::sleep_for(100ms);
        if (!panel)
            return std::nullopt;
        return milliseconds(drawn - pressed);
    }

    // Of the last opening that probed the window manager; nothing when its window never showed.
    std::optional<double> windowManagerDelay() const { return probeDelay; }

private:
    void makeProbe()
    {
        probe = xcb_generate_id(connection);
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 120, 90, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // It must not take the keyboard from the panel: no input, and no user action behind it.
        const std::uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        const std::uint32_t never = 0;
        if (userTimeAtom != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, probe, userTimeAtom, XCB_ATOM_CARDINAL, 32, 1, &never);
    }

    void waitForProbe(Clock::time_point deadline)
    {
        while (!probeShown && Clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                pollfd source {xcb_get_file_descriptor(connection), POLLIN, 0};
                poll(&source, 1, 5);
                continue;
            }
            handle(*event);
            std::free(event);
        }
    }

    void watch(xcb_window_t window)
    {
        if (watched.contains(window))
            return;
        const xcb_damage_damage_t damage = xcb_generate_id(connection);
        xcb_damage_create(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        watched[window] = damage;
    }

    void handle(const xcb_generic_event_t& event)
    {
        if ((event.response_type & 0x7f) == XCB_CREATE_NOTIFY)
            watch(reinterpret_cast<const xcb_create_notify_event_t&>(event).window);
        if ((event.response_type & 0x7f) == XCB_DESTROY_NOTIFY)
            watched.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
        // The window manager maps a managed window itself, once it has framed it.
        if ((event.response_type & 0x7f) == XCB_MAP_NOTIFY && probe != XCB_WINDOW_NONE && !probeShown
            && reinterpret_cast<const xcb_map_notify_event_t&>(event).window == probe)
            probeShown = Clock::now();
    }

    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            handle(*event);
            std::free(event);
        }
        xcb_flush(connection);
    }

    bool isOurs(xcb_window_t window)
    {
        if (const auto known = owners.find(window); known != owners.end())
            return known->second;
        auto* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool matches = reply && xcb_get_property_value_length(reply) == 4
            && *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == pid;
        std::free(reply);
        // Another client's window that drew before it had its pid may be asked again.
        if (matches)
            owners[window] = true;
        return matches;
    }

    bool isViewable(xcb_window_t window)
    {
        auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    std::optional<xcb_window_t> waitForFrame(Clock::duration limit)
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
            handle(*event);
            if ((event->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto& notify = *reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                xcb_damage_subtract(connection, notify.damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection);
                if (isOurs(notify.drawable) && isViewable(notify.drawable))
                    drawn = notify.drawable;
            }
            std::free(event);
            if (drawn)
                return drawn;
        }
        return std::nullopt;
    }

    void waitUntilHidden(xcb_window_t window, Clock::duration limit)
    {
        for (const auto deadline = Clock::now() + limit; Clock::now() < deadline && isViewable(window);)
            std::this_thread::sleep_for(5ms);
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

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    std::uint8_t damageEvent = 0;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    xcb_atom_t userTimeAtom = XCB_ATOM_NONE;
    std::uint32_t pid = 0;
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    std::map<xcb_window_t, bool> owners;
    xcb_window_t probe = XCB_WINDOW_NONE;
    std::optional<Clock::time_point> probeShown;
    std::optional<double> probeDelay;
};

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

std::string formatOpening(const std::optional<double>& opening, const std::optional<double>& windowManager)
{
    char text[128];
    if (opening)
        std::snprintf(text, sizeof text, "%.1f ms", *opening);
    else
        std::snprintf(text, sizeof text, "no frame within 8 s");
    std::string formatted = text;
    if (windowManager)
        std::snprintf(text, sizeof text, " (plain window %.0f ms)", *windowManager);
    else
        std::snprintf(text, sizeof text, " (plain window not shown within 8 s)");
    return formatted + text;
}

// The openings at the current number of windows; false when one drew nothing.
bool measureOpenings(Panel& panel, LoopWatch& loop, int windows, int openings)
{
    std::vector<double> samples;
    for (int opening = 0; opening < openings; ++opening) {
        const auto latency = panel.measureOpening();
        if (!latency) {
            std::fprintf(stderr, "desktop-storm: %d windows, opening %d drew nothing\n", windows, opening + 1);
            return false;
        }
        samples.push_back(*latency);
    }
    const double p90 = percentile(samples, 0.9);
    std::printf("  openings among %4d windows: median %6.1f ms   p90 %6.1f ms   (target p90 < 100 ms: %s); loop gap while open %.0f ms\n",
        windows, percentile(samples, 0.5), p90, verdict(p90 < 100), loop.take());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop-storm <pid> <x11-test-client>\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto pid = std::uint32_t(std::strtoul(argv[1], nullptr, 10));
    const int total = std::max(100, environmentNumber("WINDOWS", 1000)) / 100 * 100;
    const int openings = std::max(1, environmentNumber("OPENINGS", 20));
    const int waitSeconds = environmentNumber("WAIT_SECONDS", 10);

    Panel panel;
    if (!panel.open(pid)) {
        std::fprintf(stderr, "desktop-storm: no X display with XTest and Damage\n");
        return 1;
    }
    // The first opening also tells that the application is up.
    bool isUp = false;
    for (const auto deadline = Clock::now() + 30s; !isUp && Clock::now() < deadline;)
        isUp = panel.measureOpening(2s).has_value();
    if (!isUp) {
        std::fprintf(stderr, "desktop-storm: Alt+Tab never opened the panel\n");
        return 1;
    }
    LoopWatch loop;
    if (!loop.start(pid)) {
        std::fprintf(stderr, "desktop-storm: cannot read the main thread's status\n");
        return 1;
    }

    Windows windows(argv[2]);
    std::printf("CPU per window added (each hundred, until lumenfly is quiet):\n");
    std::vector<double> perWindow;
    for (int hundred = 100; hundred <= total; hundred += 100) {
        loop.take();
        const double before = cpuSeconds(pid).value_or(0);
        if (!windows.growTo(hundred)) {
            std::fprintf(stderr, "desktop-storm: the test clients could not open %d windows\n", hundred);
            return 1;
        }
        const double spent = cpuUntilQuiet(pid, before);
        perWindow.push_back(spent * 1000.0 / 100);
        std::printf("  %4d to %4d windows: %6.2f ms per window; longest loop gap %.0f ms\n", hundred - 100, hundred, perWindow.back(),
            loop.take());
        if (hundred == 300 && !measureOpenings(panel, loop, 300, openings))
            return 1;
    }
    const double ratio = perWindow.back() / perWindow.front();
    std::printf("  at %d windows %.2f ms per window, %.2fx that at 100 (target < 1.5x and < 10 ms: %s)\n", total, perWindow.back(), ratio,
        verdict(ratio < 1.5 && perWindow.back() < 10));
    if (!measureOpenings(panel, loop, total, openings))
        return 1;

    std::printf("storm:\n");
    const int kept = total / 5;
    const double residentFull = residentMegabytes(pid);
    double cpuBefore = cpuSeconds(pid).value_or(0);
    loop.take();
    if (!windows.shrinkTo(kept)) {
        std::fprintf(stderr, "desktop-storm: the test clients could not close their windows\n");
        return 1;
    }
    std::printf("  closed %d one by one: CPU %.2f s, longest loop gap %.0f ms\n", total - kept, cpuUntilQuiet(pid, cpuBefore), loop.take());
    std::printf("  resident memory: %.1f MB among %d windows, after closing %d:", residentFull, total, total - kept);
    for (int second = 0; second <= waitSeconds; ++second) {
        if (second == 0 || second == 1 || second == 5 || second == waitSeconds)
            std::printf(" %.1f MB at %d s,", residentMegabytes(pid), second);
        if (second < waitSeconds)
            std::this_thread::sleep_for(1s);
    }
    std::printf("\n");

    auto stormer = Client::spawn(argv[2]);
    if (!stormer) {
        std::fprintf(stderr, "desktop-storm: the test client did not start\n");
        return 1;
    }
    cpuBefore = cpuSeconds(pid).value_or(0);
    loop.take();
    const auto stormStart = Clock::now();
    stormer->say("burst s " + std::to_string(total) + " 0");
    // Pressed while the burst is on its way: the panel must answer a user in the middle of it.
    const auto during = panel.measureOpening(8s, true);
    const auto windowManagerDuring = panel.windowManagerDelay();
    if (!stormer->answer("burst s done", 60s)) {
        std::fprintf(stderr, "desktop-storm: the burst did not end\n");
        return 1;
    }
    const double burstSeconds = milliseconds(Clock::now() - stormStart) / 1000;
    std::printf("  %d windows opened and closed by one client in %.2f s (asked: within 1.2 s)\n", total, burstSeconds);
    std::vector<double> after;
    double worst = during.value_or(1e9);
    std::printf("  key press to first frame (target < 150 ms; in brackets when the window manager showed a plain window mapped at the key"
                " press): during the burst %s;",
        formatOpening(during, windowManagerDuring).c_str());
    for (const double at : {0.5, 3.5, 6.0, 12.5, 21.0}) {
        std::this_thread::sleep_until(stormStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
        const auto opening = panel.measureOpening(8s, true);
        worst = std::max(worst, opening.value_or(1e9));
        std::printf(" at %.1f s %s;", at, formatOpening(opening, panel.windowManagerDelay()).c_str());
    }
    std::printf(" %s\n", verdict(worst < 150));
    const double gap = loop.take();
    std::printf("  storm CPU %.2f s; longest loop gap %.0f ms (target < 50 ms: %s); resident memory %.1f MB\n", cpuUntilQuiet(pid, cpuBefore),
        gap, verdict(gap < 50), residentMegabytes(pid));
    return 0;
}
