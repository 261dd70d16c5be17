// desktop-driver <pid>: measures a running lumenfly on $DISPLAY from outside, as a user meets it.
//   - idle CPU over 60 s with the panel closed (from /proc/<pid>/stat);
//   - the time from the shortcut's key press (Alt+Tab through XTest) to the panel's first frame
//     as the server sees it (the first Damage event on one of the application's windows);
//   - resident memory after opening and closing the panel 20 times (Escape closes it).
// Prints the figures and their targets; exits non-zero only when it cannot measure.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr xcb_keysym_t altKey = 0xffe9;
constexpr xcb_keysym_t tabKey = 0xff09;
constexpr xcb_keysym_t escapeKey = 0xff1b;

struct Driver {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    std::uint8_t damageEvent = 0;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    std::uint32_t pid = 0;
    // Every window the application made, each with its damage object.
    std::set<xcb_window_t> watched;
    std::vector<xcb_damage_damage_t> damages;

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
        xcb_flush(connection);
        return true;
    }

    void watch(xcb_window_t window)
    {
        if (!watched.insert(window).second)
            return;
        const xcb_damage_damage_t damage = xcb_generate_id(connection);
        xcb_damage_create(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection);
        damages.push_back(damage);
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
        for (xcb_damage_damage_t damage : damages)
            xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
        xcb_flush(connection);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            handleCreation(*event);
            std::free(event);
        }
    }

    void handleCreation(const xcb_generic_event_t& event)
    {
        if ((event.response_type & 0x7f) == XCB_CREATE_NOTIFY)
            watch(reinterpret_cast<const xcb_create_notify_event_t&>(event).window);
    }

    // The application's window that drew first, once `limit` has not passed.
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
            handleCreation(*event);
            if ((event->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto& notify = *reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                xcb_damage_subtract(connection, notify.damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection);
                if (isApplications(notify.drawable) && isViewable(notify.drawable))
                    drawn = notify.drawable;
            }
            std::free(event);
            if (drawn)
                return drawn;
        }
        return std::nullopt;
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

    // One opening: the key press to the first frame in milliseconds, then Escape; else what failed.
    std::expected<double, const char*> openAndClose()
    {
        resetDamage();
        fake(XCB_KEY_PRESS, altKey);
        const auto pressed = Clock::now();
        tap(tabKey);
        const auto panel = waitForFrame(5s);
        const auto drawn = Clock::now();
        fake(XCB_KEY_RELEASE, altKey);
        if (!panel)
            return std::unexpected("no frame of the panel came");
        std::this_thread::sleep_for(100ms);
        tap(escapeKey);
        if (!waitUntilHidden(*panel, 5s))
            return std::unexpected("Escape left the panel open");
        std::this_thread::sleep_for(200ms);
        return std::chrono::duration<double, std::milli>(drawn - pressed).count();
    }
};

std::optional<double> cpuSeconds(std::uint32_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The fields after the command name, which may hold spaces, start after its ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

std::optional<double> residentMegabytes(std::uint32_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktop-driver <pid>\n");
        return 2;
    }
    const auto pid = std::uint32_t(std::strtoul(argv[1], nullptr, 10));
    const int idleSeconds = std::getenv("IDLE_SECONDS") ? std::atoi(std::getenv("IDLE_SECONDS")) : 60;
    Driver driver;
    if (!driver.open(pid)) {
        std::fprintf(stderr, "desktop-driver: no X display with XTest and Damage\n");
        return 1;
    }

    // The first opening also tells that the application is up and holds its shortcut.
    bool isUp = false;
    for (const auto deadline = Clock::now() + 30s; !isUp && Clock::now() < deadline;)
        isUp = driver.openAndClose().has_value();
    if (!isUp) {
        std::fprintf(stderr, "desktop-driver: Alt+Tab never opened the panel\n");
        return 1;
    }

    std::this_thread::sleep_for(2s);
    const auto cpuBefore = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const auto cpuAfter = cpuSeconds(pid);
    if (!cpuBefore || !cpuAfter)
        return 1;
    const double idlePercent = (*cpuAfter - *cpuBefore) / idleSeconds * 100.0;

    std::vector<double> latencies;
    for (int opening = 0; opening < 20; ++opening) {
        const auto latency = driver.openAndClose();
        if (!latency) {
            std::fprintf(stderr, "desktop-driver: opening %d: %s\n", opening + 1, latency.error());
            return 1;
        }
        latencies.push_back(*latency);
    }
    std::this_thread::sleep_for(1s);
    const auto resident = residentMegabytes(pid);
    if (!resident)
        return 1;
    std::ranges::sort(latencies);

    std::printf("idle CPU over %d s, panel closed:        %.3f %% of one core (target < 0.5 %%)\n", idleSeconds, idlePercent);
    std::printf("resident memory after 20 openings:      %.1f MB (target < 80 MB)\n", *resident);
    std::printf("key press to first frame, 20 openings:  median %.1f ms, min %.1f ms, max %.1f ms (target < 50 ms)\n",
        latencies[latencies.size() / 2], latencies.front(), latencies.back());
    return 0;
}
