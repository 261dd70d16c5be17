// start-driver: how long a program takes from its start to its tray icon, and what it weighs
// idle, measured from outside on the X server of $DISPLAY. The driver is the screen's system tray
// (it owns _NET_SYSTEM_TRAY_S<screen>, as a panel's tray area does); the icon counts as shown when
// its window asks to dock there. Then, with the program left alone for SETTLE_SECONDS (3), its
// resident memory and the CPU it uses over IDLE_SECONDS (60; 0 skips it). The program is ended at
// the end.
// Usage: start-driver PROGRAM [ARGUMENT...]
#include "ProcessTimes.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string statusLine(pid_t pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return line;
    return {};
}

double megabytes(const std::string& line)
{
    const auto colon = line.find(':');
    return colon == std::string::npos ? 0 : std::stod(line.substr(colon + 1)) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: start-driver PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const char* idleVariable = std::getenv("IDLE_SECONDS");
    const int idleSeconds = idleVariable ? std::atoi(idleVariable) : 60;
    const char* settleVariable = std::getenv("SETTLE_SECONDS");
    const int settleSeconds = settleVariable ? std::atoi(settleVariable) : 3;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "start-driver: no X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber; ++index)
        xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;

    // The tray: a window that owns the selection and tells the screen so.
    const xcb_window_t tray = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t opcode = atom(connection, "_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(connection, tray, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager {};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = atom(connection, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = tray;
    xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    xcb_flush(connection);

    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (pid < 0) {
        std::perror("start-driver");
        return 1;
    }

    std::optional<Clock::duration> toTray;
    const auto limit = started + std::chrono::seconds(30);
    const int descriptor = xcb_get_file_descriptor(connection);
    while (!toTray && Clock::now() < limit) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // SYSTEM_TRAY_REQUEST_DOCK
                if (message->type == opcode && message->data.data32[1] == 0 && !toTray)
                    toTray = Clock::now() - started;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection) || waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        pollfd waiting {descriptor, POLLIN, 0};
        poll(&waiting, 1, 100);
    }
    int code = 0;
    if (!toTray) {
        std::fprintf(stderr, "start-driver: %s showed no tray icon\n", argv[1]);
        code = 1;
    } else {
        std::printf("start to tray icon:        %7.1f ms\n", std::chrono::duration<double, std::milli>(*toTray).count());
        std::printf("resident at the tray icon: %7.1f MB\n", megabytes(statusLine(pid, "VmRSS:")));
        if (idleSeconds > 0) {
            // What the start left to do in the background.
            std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));
            const auto before = cpuSeconds(pid);
            std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
            const auto after = cpuSeconds(pid);
            if (before && after)
                std::printf("idle CPU over %d s:         %7.3f %% of one core\n", idleSeconds, (*after - *before) / idleSeconds * 100.0);
            std::printf("resident when idle:        %7.1f MB (private %.1f, files %.1f)\n", megabytes(statusLine(pid, "VmRSS:")),
                megabytes(statusLine(pid, "RssAnon:")), megabytes(statusLine(pid, "RssFile:")));
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(connection);
    return code;
}
