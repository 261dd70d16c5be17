// x11-test-client: an X client the desktop tests drive through stdin and stdout, one line each way.
//
//   open <name> [title=<text>] [width=<n>] [height=<n>] [type=normal|dialog|utility|dock]
//        [colour=#rrggbb] [class=<instance>,<class>] [gtkid=<id>]
//        [pid=<n>|none] [machine=<host>]  (by default its own pid and host, and a class of
//                                   its own: processes of one class are one application)
//        [content=ticking]          (its colour changes every second, as a clock's face does)
//        [focus=refused]            (WM_HINTS input False and no WM_TAKE_FOCUS: it never takes
//                                   the keyboard focus)
//                                   -> "opened <name> <xid>" once the window is mapped
//   title <name> <text>             -> "titled <name>"
//   close <name>                    -> "closed <name>", the window destroyed
//   pings on|off                    -> "pings on|off"; off leaves _NET_WM_PING unanswered
//   copy <text>                     -> "copied", the text on the CLIPBOARD selection; "served <text>"
//                                      each time a reader is given it
//   copy-incr stall|endless         -> "copied", the CLIPBOARD selection owned with UTF8_STRING only,
//                                      sent piece by piece in a transfer that never ends: "stall"
//                                      writes one piece and then nothing, "endless" writes another
//                                      each time the last is taken
//   quit                            -> "bye"
// A command it cannot carry out answers "error <why>". Said unasked: "key <name> <keysym in hex>
// <modifiers>" (keysym "keycode:<n>" for a key without one; modifiers the press's state as
// "shift+control+mod1"..., or "none") on a key press, "deleted <name>" once a window the window
// manager asked to close is destroyed, and "pasted <name> <text>" once Ctrl+V in a window has read
// the CLIPBOARD selection (as UTF-8), and "transfer ended <requestor> <property> <bytes written>"
// once the window that asked for a never-ending transfer is destroyed. A value runs to the next known "key=", so a title may
// hold spaces.

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// Indexes both atomNames and Client::atoms, so the order here must match the names below.
// atomCount has to stay last, as it sizes both arrays; a name left out below would leave a null
// entry that connect() passes to strlen().
enum Atom {
    netWmName, utf8String, netWmPid, netWmWindowType, typeNormal, typeDialog, typeUtility, typeDock,
    gtkApplicationId, wmProtocols, wmDeleteWindow, netWmPing, clipboard, targets, pasted, incr, atomCount
};
const char* const atomNames[atomCount] = {
    "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_DOCK",
    "_GTK_APPLICATION_ID", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "CLIPBOARD", "TARGETS",
    "X11_TEST_CLIENT_PASTED", "INCR",
};
// parseOptions() starts a new value only at one of these keys. An option that open() reads but
// that is missing here would be taken as more text of the value before it.
const char* const optionKeys[] = {
    "title", "width", "height", "type", "colour", "class", "gtkid", "pid", "machine", "content", "focus"};
// How far the green of a ticking window moves each second: any two of its faces up to 16 s apart differ.
constexpr unsigned tickStep = 16;

// Flushed line by line because stdout is fully buffered on a pipe, and the program driving this
// one waits for each answer before it goes on.
void say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string ownClass()
{
    return "X11TestClient" + std::to_string(getpid());
}

// Never returns an empty list: an empty text gives one empty part, so the caller may take front().
// Separators in a row give empty parts, "a  b" becoming "a", "" and "b", which lets parseOptions()
// put double spaces back when it joins the words of a value.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// "title=Two words width=3" -> {title: "Two words", width: "3"}; nothing for a stray word up front.
std::optional<std::map<std::string, std::string>> parseOptions(const std::vector<std::string>& words)
{
    std::map<std::string, std::string> options;
    // Points at the value being extended inside the map. std::map keeps its nodes in place, so
    // adding further keys does not invalidate it.
    std::string* value = nullptr;
    for (const std::string& word : words) {
        // Without a '=' the key is the whole word, and the size check below then rejects it: a
        // bare "title" is text, while "title=" is a key with an empty value.
        const std::string key = word.substr(0, word.find('='));
        bool isKey = false;
        for (const char* known : optionKeys)
            isKey = isKey || (key == known && word.size() > key.size());
        if (isKey)
            value = &(options[key] = word.substr(key.size() + 1));
        else if (value)
            *value += ' ' + word;
        else
            return std::nullopt;
    }
    return options;
}

// X keeps window sizes in 16 bits and refuses a size of zero. The whole text must be a number, so
// "12px" fails at the end pointer, and "-1" wraps to a huge value and fails the range.
std::optional<std::uint16_t> parseSize(const std::string& text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

// A never-ending transfer of the clipboard to one requestor.
struct Transfer {
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    // Counts the bytes of the pieces, without the announcement. Zero means the first piece is
    // still due, which is how continueTransfer() lets a stalling transfer write once.
    std::size_t written = 0;
};

// What is kept for a window made by open(); its name is the key in Client::windows. The burst
// windows have no such record.
struct Window {
    xcb_window_t id = 0;
    xcb_gcontext_t context = 0;
    // Set at the first MapNotify, so a window that is unmapped and mapped again is not announced
    // twice.
    bool isAnnounced = false;
    bool isTicking = false;
    // The colour it was opened with, 0 to 255 a channel. tick() computes each face from this and
    // `ticks` and leaves the base unchanged.
    unsigned red = 0, green = 0, blue = 0;
    unsigned ticks = 0;
    std::uint16_t width = 0, height = 0;
};

using Clock = std::chrono::steady_clock;

// Everything runs on one thread: run() handles X events, repaints ticking windows, waits, and then
// carries out the commands read. Replies awaited inside a command can leave events in xcb's queue,
// but these are handled only after the commands already read are done, so no handler interrupts a
// command. The connection is a plain pointer that copies along with the object, hence no
// destructor closes it; run() does after "quit" or the end of input.
class Client {
public:
    // Nothing when there is no display to talk to.
    static std::optional<Client> connect();
    int run();

private:
    void handleLine(const std::string& line);
    // The error to say, or nothing.
    std::string open(const std::string& name, const std::map<std::string, std::string>& options);
    std::string setTitle(const std::string& name, const std::string& title);
    void burst(const std::string& prefix, int count, int retitles);
    bool destroy(const std::string& name);
    void handleEvent(const xcb_generic_event_t& event);
    // Repaints every ticking window whose second has come; the milliseconds to the next one, or -1.
    int tick();
    void reportKey(const std::string& name, const xcb_key_press_event_t& press);
    bool copy(const std::string& text);
    void answerSelectionRequest(const xcb_selection_request_event_t& request);
    void startTransfer(xcb_window_t requestor, xcb_atom_t property);
    void continueTransfer(const xcb_property_notify_event_t& notify);
    void endTransfer(xcb_window_t requestor);
    void reportPaste(const xcb_selection_notify_event_t& notify);

    bool succeeded(xcb_void_cookie_t cookie) const;
    bool setProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format, std::uint32_t count, const void* data) const;
    bool setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text) const;
    std::map<std::string, Window>::iterator find(xcb_window_t id);

    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;
    xcb_atom_t atoms[atomCount] {};
    // Keyed by the name used in commands; find() searches it by window id for events.
    std::map<std::string, Window> windows;
    bool answersPings = true;
    bool isQuitting = false;
    // One deadline shared by all ticking windows, so they change colour together.
    Clock::time_point nextTick = Clock::now();
    static constexpr std::size_t pieceLength = 65536;
    // An unmapped window that owns the CLIPBOARD selection while `copied` is on it.
    xcb_window_t selectionWindow = XCB_WINDOW_NONE;
    // Holding a value, even an empty string, means the clipboard is ours. copy() sets it once
    // ownership is confirmed, and SelectionClear resets it when another client takes over.
    std::optional<std::string> copied;
    // "stall" or "endless" while the clipboard is owned with a transfer that never ends.
    std::optional<std::string> endlessTransfer;
    // Entries outlive the ownership of the clipboard: losing it or copying anew leaves them, and
    // endTransfer() removes them when the requestor's window is destroyed.
    std::vector<Transfer> transfers;
};

std::optional<Client> Client::connect()
{
    Client client;
    int screenNumber = 0;
    // xcb_connect() returns an object even when it fails, so the failure has to be asked for
    // separately.
    client.connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(client.connection))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(client.connection));
    // The display string may name a screen other than the first; the iterator is stepped to that
    // one, and running out of screens counts as a failure.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return std::nullopt;
    client.screen = screens.data;

    // All requests are sent before the first reply is awaited, so interning the names costs about
    // one round trip instead of one for each name.
    xcb_intern_atom_cookie_t cookies[atomCount];
    for (int index = 0; index < atomCount; ++index)
        cookies[index] = xcb_intern_atom(client.connection, 0, std::uint16_t(std::strlen(atomNames[index])), atomNames[index]);
    // The loop goes on after a missing reply so that each cookie is collected and each reply
    // freed; the failure is acted on afterwards.
    bool hasAll = true;
    for (int index = 0; index < atomCount; ++index) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(client.connection, cookies[index], nullptr);
        hasAll = hasAll && reply;
        client.atoms[index] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    if (!hasAll)
        return std::nullopt;
    return client;
}

// Each turn empties the event queue, repaints what is due, flushes and only then sleeps. The order
// matters: handling events and ticking both queue requests, and those must leave before poll()
// blocks. Returns 0 after "quit" or the end of input and 1 when the connection or the wait fails.
int Client::run()
{
    // Keeps an unfinished line between reads, as a read may end in the middle of a command or
    // bring several at once.
    std::string pending;
    while (!isQuitting) {
        // Round trips for commands leave events in xcb's queue, where poll() would not see them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            handleEvent(*event);
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) {
            std::fputs("x11-test-client: lost the X connection\n", stderr);
            return 1;
        }
        const int wait = tick();
        // xcb buffers requests on this side. Without the flush, the server would not see them
        // while the client sleeps, and the replies or events they cause would not come.
        xcb_flush(connection);
        pollfd sources[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}};
        if (poll(sources, 2, wait) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        // Activity on the X connection alone needs nothing here: the next turn's event loop reads
        // it.
        if (sources[0].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // The end of input stops the client like "quit" but without a "bye", so it does not
        // outlive a test that has gone.
        if (count <= 0)
            break;
        pending.append(buffer, std::size_t(count));
        // Runs each complete line in order. After "quit" the loop stops, and lines that came in
        // the same read are not carried out.
        for (std::size_t end; !isQuitting && (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            handleLine(line);
        }
    }
    xcb_disconnect(connection);
    return 0;
}

// Commands without free text need their exact number of words, so an extra word makes them
// unknown. The ones that take text cut it out of the line itself and not out of the words.
void Client::handleLine(const std::string& line)
{
    std::vector<std::string> words = split(line, ' ');
    const std::string command = words.front();
    if (command == "quit" && words.size() == 1) {
        isQuitting = true;
        say("bye");
    } else if (command == "pings" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        answersPings = words[1] == "on";
        say(line);
    } else if (command == "open" && words.size() >= 2) {
        // Said on MapNotify when all went well.
        const auto options = parseOptions({words.begin() + 2, words.end()});
        const std::string failure = options ? open(words[1], *options) : "error unreadable options: " + line;
        if (!failure.empty())
            say(failure);
    } else if (command == "title" && words.size() >= 3) {
        // Skips the command, the name and a space after each: for "title ab Hi" that is 5 + 2 + 2
        // = 9, where "Hi" begins.
        say(setTitle(words[1], line.substr(command.size() + words[1].size() + 2)));
    } else if (command == "copy" && words.size() >= 2) {
        const bool owns = copy(line.substr(command.size() + 1));
        endlessTransfer.reset();
        say(owns ? "copied" : "error cannot own the clipboard");
    } else if (command == "copy-incr" && words.size() == 2 && (words[1] == "stall" || words[1] == "endless")) {
        // The empty text still gives `copied` a value, which marks the clipboard as owned. A
        // reader cannot be answered before the mode is set on the next line, since requests wait
        // for run() to handle them.
        const bool owns = copy({});
        endlessTransfer = words[1];
        say(owns ? "copied" : "error cannot own the clipboard");
    } else if (command == "burst" && words.size() == 4) {
        // Opens, retitles and closes windows as fast as the connection takes it, retitling the
        // windows already open along with them; the last title of each is "<name> final".
        const int count = std::atoi(words[2].c_str());
        const int retitles = std::atoi(words[3].c_str());
        burst(words[1], count, retitles);
        say("burst " + words[1] + " done");
    } else if (command == "close" && words.size() == 2) {
        say(destroy(words[1]) ? "closed " + words[1] : "error cannot close " + words[1]);
    } else {
        say("error unknown command: " + line);
    }
}

// Checks the size, colour, type, class, content and focus before asking the server for anything.
// Then it creates the window, sets its properties and maps it, returning the error or an empty
// string. Success is not said here, because the window is on screen only once MapNotify arrives.
std::string Client::open(const std::string& name, const std::map<std::string, std::string>& options)
{
    if (windows.contains(name))
        return "error " + name + " is open already";
    // Returns a copy, so a fallback built just for the call may be a temporary.
    const auto option = [&](const std::string& key, const std::string& fallback) {
        const auto found = options.find(key);
        return found == options.end() ? fallback : found->second;
    };
    const auto width = parseSize(option("width", "400"));
    const auto height = parseSize(option("height", "300"));
    const std::string colour = option("colour", "#808080");
    unsigned red = 0, green = 0, blue = 0;
    // The length check is needed beside sscanf(), which would accept fewer digits for a channel
    // and ignore text after the last one.
    if (!width || !height || colour.size() != 7 || std::sscanf(colour.c_str(), "#%2x%2x%2x", &red, &green, &blue) != 3)
        return "error bad size or colour";
    const std::map<std::string, Atom> types {{"normal", typeNormal}, {"dialog", typeDialog}, {"utility", typeUtility}, {"dock", typeDock}};
    const auto type = types.find(option("type", "normal"));
    const auto classNames = split(option("class", name + "," + ownClass()), ',');
    if (type == types.end() || classNames.size() != 2)
        return "error bad type or class";
    const std::string content = option("content", "still");
    const std::string focus = option("focus", "taken");
    if ((content != "still" && content != "ticking") || (focus != "taken" && focus != "refused"))
        return "error bad content or focus";

    // X colours have 16 bits a channel. Multiplying by 257 spreads 0..255 over 0..65535 exactly:
    // 0x80 becomes 0x8080 and 0xff becomes 0xffff.
    const auto colourCookie = xcb_alloc_color(connection, screen->default_colormap, std::uint16_t(red * 257), std::uint16_t(green * 257),
        std::uint16_t(blue * 257));
    xcb_alloc_color_reply_t* allocated = xcb_alloc_color_reply(connection, colourCookie, nullptr);
    if (!allocated)
        return "error no colour " + colour;
    const std::uint32_t pixel = allocated->pixel;
    std::free(allocated);

    // The two ids go to `id` and `context` in the order of the fields. They are only reserved on
    // this side; nothing exists on the server until the requests below.
    Window window {xcb_generate_id(connection), xcb_generate_id(connection)};
    window.isTicking = content == "ticking";
    window.red = red;
    window.green = green;
    window.blue = blue;
    window.width = *width;
    window.height = *height;
    // X reads these values in ascending order of their mask bits, so the background pixel must
    // come before the event mask. Exposure drives repainting, structure events tell of mapping and
    // destruction, and key presses feed reportKey().
    const std::uint32_t attributes[] = {pixel,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS};
    if (!succeeded(xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, window.id, screen->root, 0, 0, *width, *height, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, attributes)))
        return "error cannot create " + name;
    const std::uint32_t foreground = pixel;
    // WM_CLASS holds two strings, each closed by a null byte, and both nulls belong to the value.
    // Appending them as characters keeps them in the string's size, which setText() sends.
    const std::string classText = classNames[0] + '\0' + classNames[1] + '\0';
    // A client may write any number here, or none.
    const std::string pidOption = option("pid", std::to_string(getpid()));
    const bool hasPid = pidOption != "none";
    char* pidEnd = nullptr;
    const std::uint32_t pid = hasPid ? std::uint32_t(std::strtoul(pidOption.c_str(), &pidEnd, 10)) : 0;
    if (hasPid && (pidOption.empty() || *pidEnd != '\0'))
        return "error bad pid";
    // Zeroed and filled to one byte short of its end, so the name is terminated even if
    // gethostname() cuts it.
    char host[256] {};
    gethostname(host, sizeof host - 1);
    const std::string machine = option("machine", host);
    const xcb_atom_t protocols[] = {atoms[wmDeleteWindow], atoms[netWmPing]};
    const std::string title = option("title", name);
    // The chain stops at the first request the server refuses. All of these properties are set
    // before the window is mapped, so a window manager that reads them on mapping finds them
    // complete.
    bool isReady = succeeded(xcb_create_gc_checked(connection, window.context, window.id, XCB_GC_FOREGROUND, &foreground))
        && setText(window.id, atoms[netWmName], atoms[utf8String], title)
        && setText(window.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title)
        && setText(window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, classText)
        // _NET_WM_PID means nothing without the machine it was read on.
        && setText(window.id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, machine)
        && (!hasPid || setProperty(window.id, atoms[netWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid))
        && setProperty(window.id, atoms[netWmWindowType], XCB_ATOM_ATOM, 32, 1, &atoms[type->second])
        && setProperty(window.id, atoms[wmProtocols], XCB_ATOM_ATOM, 32, 2, protocols);
    if (isReady && focus == "refused") {
        // ICCCM's WM_HINTS: flags with InputHint, then input = False; the rest unset.
        const std::uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
        isReady = setProperty(window.id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    }
    if (isReady && options.contains("gtkid"))
        isReady = setText(window.id, atoms[gtkApplicationId], atoms[utf8String], options.at("gtkid"));
    // Success here means that the server accepted the request. A window manager may receive it
    // first and map the window later, which is why "opened" waits for the event.
    isReady = isReady && succeeded(xcb_map_window_checked(connection, window.id));
    if (!isReady) {
        xcb_destroy_window(connection, window.id);
        xcb_free_gc(connection, window.context);
        return "error cannot set up " + name;
    }
    // Recorded only once everything worked. A MapNotify that arrived during the round trip above
    // is still queued, and run() handles it after this entry exists, so the announcement is not
    // lost.
    windows[name] = window;
    return {};
}

// Writes both the UTF-8 property and the older WM_NAME, as open() does, so readers of either see
// the same title. Both writes are checked, so "titled" means the server already holds the new
// text.
std::string Client::setTitle(const std::string& name, const std::string& title)
{
    const auto found = windows.find(name);
    if (found == windows.end())
        return "error no window " + name;
    const xcb_window_t window = found->second.id;
    if (!setText(window, atoms[netWmName], atoms[utf8String], title) || !setText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title))
        return "error cannot retitle " + name;
    return "titled " + name;
}

// Uses unchecked requests so that no round trip slows it down; errors come back later as events.
// The windows it makes are not in `windows`, select no events and are destroyed before it returns,
// so none is announced. With prefix "w" and a count of 3 they are w0, w1 and w2.
void Client::burst(const std::string& prefix, int count, int retitles)
{
    std::vector<xcb_window_t> opened;
    const std::uint32_t pid = std::uint32_t(getpid());
    for (int index = 0; index < count; ++index) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, 0, nullptr);
        const std::string name = prefix + std::to_string(index);
        const std::string classText = name + '\0' + ownClass() + '\0';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            std::uint32_t(classText.size()), classText.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms[netWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms[netWmName], atoms[utf8String], 8,
            std::uint32_t(name.size()), name.data());
        xcb_map_window(connection, window);
        opened.push_back(window);
    }
    xcb_flush(connection);
    for (int round = 1; round <= retitles; ++round) {
        // With three rounds, an open window "a" is titled "a 1", "a 2" and then "a final", while
        // the burst's w0 ends as "w0 3". With no rounds the titles stay as they are.
        const bool isLast = round == retitles;
        for (std::size_t index = 0; index < opened.size(); ++index) {
            const std::string title = prefix + std::to_string(index) + " " + std::to_string(round);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, opened[index], atoms[netWmName], atoms[utf8String], 8,
                std::uint32_t(title.size()), title.data());
        }
        for (const auto& [name, window] : windows) {
            const std::string title = isLast ? name + " final" : name + " " + std::to_string(round);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window.id, atoms[netWmName], atoms[utf8String], 8,
                std::uint32_t(title.size()), title.data());
        }
        xcb_flush(connection);
    }
    for (const xcb_window_t window : opened)
        xcb_destroy_window(connection, window);
    // Once the answer comes, the server has done all of it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool Client::destroy(const std::string& name)
{
    const auto found = windows.find(name);
    if (found == windows.end())
        return false;
    // Copied because the entry is erased before its ids are used. Erasing first also means that
    // the DestroyNotify that follows finds no window under this id.
    const Window window = found->second;
    windows.erase(found);
    xcb_free_gc(connection, window.context);
    // Checked, so once the test reads the answer the window is gone from the server.
    return succeeded(xcb_destroy_window_checked(connection, window.id));
}

// Called on each turn of run(), which passes the result to poll() as its timeout. There -1 means
// no limit, so without a ticking window the client sleeps until something arrives.
int Client::tick()
{
    bool isTicking = false;
    for (const auto& entry : windows)
        isTicking = isTicking || entry.second.isTicking;
    const Clock::time_point now = Clock::now();
    if (!isTicking) {
        nextTick = now + std::chrono::seconds(1);
        return -1;
    }
    if (now >= nextTick) {
        // Counted from now and not from the missed deadline, so a late wake-up gives one step
        // instead of several in a row to catch up.
        nextTick = now + std::chrono::seconds(1);
        for (auto& [name, window] : windows) {
            if (!window.isTicking)
                continue;
            ++window.ticks;
            // From a green of 128 the steps are 144, 160 and so on to 240, then 0, and after 16
            // ticks it is 128 again.
            const unsigned green = (window.green + tickStep * window.ticks) % 256;
            xcb_alloc_color_reply_t* allocated = xcb_alloc_color_reply(connection,
                xcb_alloc_color(connection, screen->default_colormap, std::uint16_t(window.red * 257), std::uint16_t(green * 257),
                    std::uint16_t(window.blue * 257)),
                nullptr);
            if (!allocated)
                continue;
            const std::uint32_t pixel = allocated->pixel;
            std::free(allocated);
            // The new colour stays in the graphics context, so an Expose between two ticks
            // repaints with the current face and not the first one.
            xcb_change_gc(connection, window.context, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t area {0, 0, window.width, window.height};
            xcb_poly_fill_rectangle(connection, window.id, window.context, 1, &area);
        }
    }
    // Rounded up: with 0.4 ms left, rounding down would give 0, and run() would spin until the
    // deadline passed. The result lies between 1 and 1000, as the deadline is always ahead of
    // `now` here.
    return int(std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count());
}

void Client::handleEvent(const xcb_generic_event_t& event)
{
    // The top bit marks events sent by another client, such as the window manager's messages;
    // without the mask they would match no case. Type 0 is an error, here one from a request sent
    // unchecked.
    switch (event.response_type & 0x7f) {
    case 0: {
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        std::fprintf(stderr, "x11-test-client: X error %u for request %u\n", unsigned(error.error_code), unsigned(error.major_code));
        break;
    }
    case XCB_EXPOSE: {
        const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
        const auto found = find(expose.window);
        const xcb_rectangle_t area {std::int16_t(expose.x), std::int16_t(expose.y), expose.width, expose.height};
        if (found != windows.end())
            xcb_poly_fill_rectangle(connection, found->second.id, found->second.context, 1, &area);
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto found = find(reinterpret_cast<const xcb_map_notify_event_t&>(event).window);
        if (found != windows.end() && !found->second.isAnnounced) {
            found->second.isAnnounced = true;
            say("opened " + found->first + ' ' + hex(found->second.id));
        }
        break;
    }
    // Arrives for own windows and for requestors that startTransfer() watches, so both records are
    // looked up. For a window closed through destroy() the entry is gone already.
    case XCB_DESTROY_NOTIFY: {
        const xcb_window_t destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
        const auto found = find(destroyed);
        if (found != windows.end())
            windows.erase(found);
        endTransfer(destroyed);
        break;
    }
    case XCB_PROPERTY_NOTIFY:
        continueTransfer(reinterpret_cast<const xcb_property_notify_event_t&>(event));
        break;
    case XCB_KEY_PRESS: {
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        const auto found = find(press.event);
        if (found != windows.end())
            reportKey(found->first, press);
        break;
    }
    case XCB_SELECTION_REQUEST:
        answerSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
    // Without `copied`, answerSelectionRequest() refuses in both modes, so the transfer mode may
    // stay set.
    case XCB_SELECTION_CLEAR:
        copied.reset();
        break;
    case XCB_SELECTION_NOTIFY:
        reportPaste(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
        break;
    case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.type != atoms[wmProtocols] || message.format != 32)
            break;
        const xcb_atom_t protocol = message.data.data32[0];
        if (protocol == atoms[netWmPing] && answersPings) {
            // The answer to a ping is the same message sent to the root window with `window` set
            // to the root. The data is kept as received, since the window manager matches the
            // answer by its timestamp and window.
            xcb_client_message_event_t reply = message;
            reply.response_type = XCB_CLIENT_MESSAGE;
            reply.window = screen->root;
            xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                reinterpret_cast<const char*>(&reply));
        } else if (protocol == atoms[wmDeleteWindow]) {
            const auto found = find(message.window);
            if (found == windows.end())
                break;
            // A copy, because destroy() erases the entry whose key this is and the name is still
            // needed for the answer.
            const std::string name = found->first;
            say(destroy(name) ? "deleted " + name : "error cannot destroy " + name);
        }
        break;
    }
    default:
        break;
    }
}

void Client::reportKey(const std::string& name, const xcb_key_press_event_t& press)
{
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, press.detail, 1), nullptr);
    const int count = mapping ? xcb_get_keyboard_mapping_keysyms_length(mapping) : 0;
    const xcb_keysym_t* keysyms = mapping ? xcb_get_keyboard_mapping_keysyms(mapping) : nullptr;
    // Column 0 is the key's plain symbol and column 1 the one with Shift. A key without a shifted
    // symbol falls back to column 0. Caps lock does not change the column and shows only among the
    // modifiers.
    const int column = (press.state & XCB_MOD_MASK_SHIFT) && count > 1 && keysyms[1] != 0 ? 1 : 0;
    // Taken out before the free below, as the symbols lie inside the reply's memory.
    const xcb_keysym_t keysym = count > 0 ? keysyms[column] : 0;
    std::free(mapping);
    static const char* const modifierNames[] = {"shift", "lock", "control", "mod1", "mod2", "mod3", "mod4", "mod5"};
    std::string modifiers;
    // The low eight bits of the state follow the order of the names: 5 has bits 0 and 2 set and
    // gives "shift+control". The higher bits, which hold the mouse buttons, are left out.
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (press.state & (1u << bit))
            modifiers += (modifiers.empty() ? "" : "+") + std::string(modifierNames[bit]);
    }
    say("key " + name + ' ' + (keysym != 0 ? hex(keysym) : "keycode:" + std::to_string(press.detail)) + ' '
        + (modifiers.empty() ? "none" : modifiers));
    // Ctrl+V: ask the clipboard's owner for its text, said once it arrives.
    if ((keysym == 'v' || keysym == 'V') && (press.state & XCB_MOD_MASK_CONTROL))
        xcb_convert_selection(connection, press.event, atoms[clipboard], atoms[utf8String], atoms[pasted], press.time);
}

// Makes the hidden window on first use and keeps it for later copies. Returns whether the
// clipboard is now owned, and changes `copied` only in that case.
bool Client::copy(const std::string& text)
{
    if (selectionWindow == XCB_WINDOW_NONE) {
        selectionWindow = xcb_generate_id(connection);
        if (!succeeded(xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, selectionWindow, screen->root, 0, 0, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr)))
            return false;
    }
    xcb_set_selection_owner(connection, selectionWindow, atoms[clipboard], XCB_CURRENT_TIME);
    // Taking a selection has no reply and can be refused without an error, so the owner is asked
    // for afterwards. The answer also proves that the server has handled the request before
    // "copied" is said.
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atoms[clipboard]), nullptr);
    const bool owns = owner && owner->owner == selectionWindow;
    std::free(owner);
    if (owns)
        copied = text;
    return owns;
}

// Writes the data into a property on the requestor's window and then notifies it, in that order,
// so the data is there when the reader looks. Each request gets a notification, including the ones
// refused, as a reader would otherwise wait for its timeout.
void Client::answerSelectionRequest(const xcb_selection_request_event_t& request)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    // None tells the requestor that it was refused. It is replaced only on the paths that have
    // written the data or started a transfer.
    notify.property = XCB_ATOM_NONE;
    // Older clients may leave the property out; the convention is then to use the target's atom as
    // the property.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    if (copied && request.selection == atoms[clipboard] && !endlessTransfer) {
        if (request.target == atoms[targets]) {
            const xcb_atom_t offered[] = {atoms[targets], atoms[utf8String], XCB_ATOM_STRING};
            if (setProperty(request.requestor, property, XCB_ATOM_ATOM, 32, 3, offered))
                notify.property = property;
        } else if (request.target == atoms[utf8String] || request.target == XCB_ATOM_STRING) {
            if (setText(request.requestor, property, request.target, *copied)) {
                notify.property = property;
                say("served " + *copied);
            }
        }
    } else if (copied && request.selection == atoms[clipboard]) {
        if (request.target == atoms[targets]) {
            // Plain STRING is not offered here, and the branch below refuses it, so a reader has
            // to take the incremental transfer.
            const xcb_atom_t offered[] = {atoms[targets], atoms[utf8String]};
            if (setProperty(request.requestor, property, XCB_ATOM_ATOM, 32, 2, offered))
                notify.property = property;
        } else if (request.target == atoms[utf8String]) {
            startTransfer(request.requestor, property);
            notify.property = property;
        }
    }
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

// Told of the requestor's property changes and of its end, as an owner of a large transfer is.
void Client::startTransfer(xcb_window_t requestor, xcb_atom_t property)
{
    // Selected before the announcement is written, because the reader's deletion of that property
    // is the signal for the first piece and must not be missed. Event masks are kept for each
    // client separately, so another client's own choice on its window is not disturbed.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &events);
    // The value of an INCR property is a lower bound of the size to come, so one piece's length is
    // a valid announcement for a transfer without end.
    const std::uint32_t announced = pieceLength;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, atoms[incr], 32, 1, &announced);
    transfers.push_back({requestor, property, 0});
}

// Each piece once the requestor has taken the last, as the protocol has it; a stalling transfer
// writes its first and no other.
void Client::continueTransfer(const xcb_property_notify_event_t& notify)
{
    // Our own writes to the property are reported here too, as new values. Only a deletion shows
    // that the reader has taken the last piece and waits for another.
    if (notify.state != XCB_PROPERTY_DELETE)
        return;
    for (Transfer& transfer : transfers) {
        if (transfer.requestor != notify.window || transfer.property != notify.atom)
            continue;
        // Looks at the mode set now, not the one the transfer began with: after a later plain
        // "copy" an endless transfer gets no further pieces either.
        if (endlessTransfer != "endless" && transfer.written > 0)
            return;
        // An empty piece would end the transfer by the protocol, and none is ever written.
        const std::string piece(pieceLength, 'x');
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, atoms[utf8String], 8,
            std::uint32_t(piece.size()), piece.data());
        transfer.written += piece.size();
        return;
    }
}

void Client::endTransfer(xcb_window_t requestor)
{
    for (auto transfer = transfers.begin(); transfer != transfers.end(); ++transfer) {
        if (transfer->requestor != requestor)
            continue;
        say("transfer ended " + hex(transfer->requestor) + ' ' + hex(transfer->property) + ' ' + std::to_string(transfer->written));
        transfers.erase(transfer);
        // Returns at once, since erasing invalidates the iterator that the loop would advance.
        return;
    }
}

void Client::reportPaste(const xcb_selection_notify_event_t& notify)
{
    const auto found = find(notify.requestor);
    if (found == windows.end())
        return;
    // Nothing on the clipboard pastes nothing, as in any editor.
    if (notify.property == XCB_ATOM_NONE) {
        say("pasted " + found->first);
        return;
    }
    // Reads any type and deletes the property once it has been read to its end, which also tells
    // the owner that it was taken. The length counts units of four bytes, so up to 65536 * 4 =
    // 262144 bytes are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 1, notify.requestor, notify.property, XCB_ATOM_ANY, 0, 1 << 16), nullptr);
    // Built with the reply's length because the property's bytes carry no terminator.
    const std::string text = reply ? std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                         std::size_t(xcb_get_property_value_length(reply)))
                                   : std::string();
    std::free(reply);
    say("pasted " + found->first + ' ' + text);
}

// Waits for the server's verdict, so each call costs a round trip. The cookie has to come from a
// request sent with a _checked function; errors of the others arrive as events in handleEvent().
bool Client::succeeded(xcb_void_cookie_t cookie) const
{
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool isFine = error == nullptr;
    std::free(error);
    return isFine;
}

// `format` is the bits of one element, 8, 16 or 32, and `count` the number of elements, not bytes:
// two atoms are format 32 and count 2.
bool Client::setProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format, std::uint32_t count, const void* data) const
{
    return succeeded(
        xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, property, type, std::uint8_t(format), count, data));
}

// Sends the string's full size without a terminator, so null bytes inside it survive, as WM_CLASS
// needs.
bool Client::setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text) const
{
    return setProperty(window, property, type, 8, std::uint32_t(text.size()), text.data());
}

// A linear search, as the map is ordered by name. It returns end() for ids that open() did not
// record, such as the selection window or another client's, and callers must check for that.
std::map<std::string, Window>::iterator Client::find(xcb_window_t id)
{
    for (auto window = windows.begin(); window != windows.end(); ++window) {
        if (window->second.id == id)
            return window;
    }
    return windows.end();
}

} // namespace

// The exit code is 1 when the display cannot be used at the start or run() fails, and otherwise 0.
int main()
{
    auto client = Client::connect();
    if (!client) {
        std::fputs("x11-test-client: cannot talk to the X display\n", stderr);
        return 1;
    }
    return client->run();
}
