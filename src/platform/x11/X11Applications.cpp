#include "platform/x11/X11Applications.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XServerTime.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <limits>
#include <ranges>
#include <string>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace lumenfly {

namespace {

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Another user's process does not let us read its link.
std::optional<QString> executableOf(std::uint32_t pid)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || target.empty())
        return std::nullopt;
    return QFile::decodeName(target.c_str());
}

// In clock ticks since the machine booted; another user's process may hide it.
std::optional<std::uint64_t> startTimeOf(std::uint32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    // The command name may hold spaces and parentheses; the fields after it do not.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // From the state, the third field, to the start time, the twenty-second.
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype startTimeAt = 22 - 3;
    if (fields.size() <= startTimeAt)
        return std::nullopt;
    bool isNumber = false;
    const std::uint64_t ticks = fields[startTimeAt].toULongLong(&isNumber);
    return isNumber ? std::optional(ticks) : std::nullopt;
}

struct Process {
    std::uint32_t pid = 0;
    // Frontmost first.
    std::vector<const XWindowFacts*> clients;
};

// In the order of each process's frontmost client; clients that name no process belong to none.
std::vector<Process> processesOf(const std::vector<const XWindowFacts*>& clients)
{
    std::vector<Process> processes;
    std::map<std::uint32_t, std::size_t> byPid;
    for (const XWindowFacts* client : clients) {
        if (!client->pid || *client->pid == 0 || *client->pid > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
            continue;
        const auto [at, isNew] = byPid.try_emplace(*client->pid, processes.size());
        if (isNew)
            processes.push_back(Process {*client->pid, {}});
        processes[at->second].clients.push_back(client);
    }
    return processes;
}

} // namespace

X11Applications::X11Applications(const XConnection& connection, ApplicationIdentity identity, const XDesktopPicture* picture,
    const XServerTime* time)
    : connection(connection)
    , windows(connection)
    , commands(connection)
    , identity(std::move(identity))
    , desktop(picture)
    , time(time)
    , mainThread(std::this_thread::get_id())
{
    if (desktop) {
        changes = desktop->subscribe([this](const XDesktopPicture::Changes& changed) {
            if (!changed.active && !changed.clients && !changed.desktops)
                return;
            {
                std::lock_guard lock(activationLock);
                ++pictureChanges;
            }
            pictureChanged.notify_all();
        });
    }
}

std::vector<RunningApplication> X11Applications::runningApplications() const
{
    if (desktop)
        return currentListing()->applications;
    const auto clients = windows.clientsFrontToBack();
    if (!clients)
        return {};
    std::vector<const XWindowFacts*> facts;
    const auto read = windows.facts(*clients);
    for (const auto& client : read) {
        if (client)
            facts.push_back(&*client);
    }
    return listingOf(facts, windows.activeWindow(), false);
}

std::optional<RunningApplication> X11Applications::runningApplication(std::int32_t pid) const
{
    if (!desktop) {
        for (auto& application : runningApplications()) {
            if (application.pid == pid)
                return std::move(application);
        }
        return std::nullopt;
    }
    const auto kept = currentListing();
    const auto found = kept->byPid.find(pid);
    if (found == kept->byPid.end())
        return std::nullopt;
    return kept->applications[found->second];
}

std::shared_ptr<const X11Applications::Listing> X11Applications::currentListing() const
{
    auto state = desktop->state();
    {
        std::lock_guard lock(listingLock);
        // A new title or place changes no application.
        if (listing && listing->state->ownersGeneration == state->ownersGeneration && listing->state->isConnected == state->isConnected)
            return listing;
    }
    auto made = std::make_shared<Listing>();
    if (state->hasClientList && state->isConnected) {
        std::vector<const XWindowFacts*> facts;
        facts.reserve(state->clients.size());
        for (const auto& client : state->clients)
            facts.push_back(client.get());
        made->applications = listingOf(facts, state->active, true);
    }
    for (std::size_t at = 0; at < made->applications.size(); ++at)
        made->byPid.emplace(made->applications[at].pid, at);
    made->state = std::move(state);
    std::lock_guard lock(listingLock);
    // Processes gone are identified afresh should their pid come back.
    std::erase_if(identified, [&](const auto& entry) { return !made->byPid.contains(std::int32_t(entry.first)); });
    listing = made;
    return made;
}

std::vector<RunningApplication> X11Applications::listingOf(const std::vector<const XWindowFacts*>& facts,
    std::optional<xcb_window_t> active, bool isIdentityKept) const
{
    struct Started {
        std::optional<std::uint64_t> time;
        Process process;
    };
    std::vector<Started> processes;
    for (Process& process : processesOf(facts)) {
        const auto time = isIdentityKept ? keptStartTimeOf(process.pid) : startTimeOf(process.pid);
        processes.push_back({time, std::move(process)});
    }
    // The order the user came to know them in, which activating one does not change. Those whose
    // start is hidden from us come last.
    std::ranges::stable_sort(processes, [](const Started& a, const Started& b) {
        if (a.time.has_value() != b.time.has_value())
            return a.time.has_value();
        return std::pair(a.time, a.process.pid) < std::pair(b.time, b.process.pid);
    });
    std::vector<RunningApplication> applications;
    for (const auto& [time, process] : processes) {
        auto [bundleIdentifier, localizedName] = isIdentityKept ? keptNameOf(process.pid, process.clients) : nameOf(process.pid, process.clients);
        RunningApplication application;
        application.pid = std::int32_t(process.pid);
        application.bundleIdentifier = std::move(bundleIdentifier);
        application.localizedName = std::move(localizedName);
        application.activationPolicy = std::ranges::any_of(process.clients, [&](const XWindowFacts* window) { return isRegular(*window); })
            ? ActivationPolicy::regular
            : ActivationPolicy::accessory;
        application.isActive = active && std::ranges::any_of(process.clients, [&](const XWindowFacts* window) { return window->window == *active; });
        application.isHidden = std::ranges::all_of(process.clients, [&](const XWindowFacts* window) { return isHidden(*window); });
        application.isFinishedLaunching = true;
        applications.push_back(std::move(application));
    }
    return applications;
}

std::optional<QString> X11Applications::localizedName(std::int32_t pid, const std::vector<XWindowFacts>& clients) const
{
    std::vector<const XWindowFacts*> owned;
    for (const XWindowFacts& client : clients)
        owned.push_back(&client);
    return nameOf(std::uint32_t(pid), owned).second;
}

std::pair<std::optional<QString>, std::optional<QString>> X11Applications::keptNameOf(std::uint32_t pid,
    const std::vector<const XWindowFacts*>& clients) const
{
    std::optional<QString> applicationId;
    std::optional<WmClass> wmClass;
    for (const XWindowFacts* window : clients) {
        if (!applicationId && window->applicationId)
            applicationId = window->applicationId;
        if (!wmClass && window->wmClass)
            wmClass = window->wmClass;
    }
    {
        std::lock_guard lock(listingLock);
        const auto kept = identified.find(pid);
        if (kept != identified.end() && kept->second.names && kept->second.applicationId == applicationId && kept->second.wmClass == wmClass)
            return *kept->second.names;
    }
    auto names = nameOf(pid, clients);
    std::lock_guard lock(listingLock);
    Identified& kept = identified[pid];
    kept.applicationId = std::move(applicationId);
    kept.wmClass = std::move(wmClass);
    kept.names = names;
    return names;
}

std::optional<std::uint64_t> X11Applications::keptStartTimeOf(std::uint32_t pid) const
{
    {
        std::lock_guard lock(listingLock);
        if (const auto kept = identified.find(pid); kept != identified.end() && kept->second.startTime)
            return kept->second.startTime;
    }
    const auto time = startTimeOf(pid);
    std::lock_guard lock(listingLock);
    identified[pid].startTime = time;
    return time;
}

std::optional<std::int32_t> X11Applications::runningApplicationOfEntry(const QString& path) const
{
    const auto id = identity.desktopFileIdOf(path);
    if (!id)
        return std::nullopt;
    for (const auto& application : runningApplications()) {
        if (application.bundleIdentifier == id)
            return application.pid;
    }
    return std::nullopt;
}

std::optional<QImage> X11Applications::icon(std::int32_t pid) const
{
    for (const XWindowFacts& client : clientsOf(pid)) {
        if (client.icon)
            return *client.icon;
    }
    return std::nullopt;
}

std::pair<std::optional<QString>, std::optional<QString>> X11Applications::nameOf(std::uint32_t pid,
    const std::vector<const XWindowFacts*>& clients) const
{
    ApplicationIdentity::Client client;
    for (const XWindowFacts* window : clients) {
        if (!client.gtkApplicationId && window->applicationId)
            client.gtkApplicationId = nonEmpty(*window->applicationId);
        if (!client.wmClassName && window->wmClass) {
            client.wmClassInstance = nonEmpty(window->wmClass->instanceName);
            client.wmClassName = nonEmpty(window->wmClass->className);
        }
    }
    client.executablePath = executableOf(pid);
    const auto match = identity.identify(client);
    std::optional<QString> name;
    if (match.entry && !match.entry->name.isEmpty())
        name = match.entry->name;
    else if (client.wmClassName)
        name = client.wmClassName;
    else if (client.executablePath)
        name = nonEmpty(QFileInfo(*client.executablePath).fileName());
    return {match.bundleIdentifier, name};
}

bool X11Applications::activate(std::int32_t pid, ActivationOptions options) const
{
    const auto clients = applicationClientsOf(pid);
    if (clients.empty())
        return false;
    std::optional<xcb_window_t> requested;
    {
        std::lock_guard lock(requestLock);
        if (const auto found = requestedWindows.find(pid); found != requestedWindows.end()) {
            requested = found->second;
            requestedWindows.erase(found);
        }
    }
    const auto active = desktop ? desktop->state()->active : windows.activeWindow();
    auto target = requested ? std::ranges::find(clients, *requested, &XWindowFacts::window) : clients.end();
    if (target == clients.end() && active) {
        target = std::ranges::find_if(clients, [&](const XWindowFacts& client) { return client.window == *active && !isHidden(client); });
    }
    if (target == clients.end())
        target = std::ranges::find_if(clients, [&](const XWindowFacts& client) { return !isHidden(client); });
    if (target == clients.end())
        target = clients.begin();
    if (options.activateAllWindows) {
        // Back to front, so that they keep their order behind the one that ends up active.
        for (const XWindowFacts& client : clients | std::views::reverse) {
            if (client.window != target->window)
                commands.activate(client.window);
        }
    }
    return bringForward(*target);
}

void X11Applications::setActivationTimeout(std::chrono::milliseconds timeout)
{
    activationTimeout = timeout.count();
}

bool X11Applications::bringForward(const XWindowFacts& client) const
{
    const xcb_window_t window = client.window;
    const XAtoms& atoms = connection.atoms();
    const bool isOnMainThread = std::this_thread::get_id() == mainThread;
    const bool waits = desktop && !isOnMainThread;
    // Off the main thread the server itself says where it is: the picture may not have heard yet
    // of a desktop switch an earlier activation made.
    const auto current = desktop && !waits ? desktop->state()->currentDesktop : windows.currentDesktop();
    const bool isSticky = client.desktop == XWindowFacts::allDesktops || client.hasState(atoms.netWmStateSticky);
    std::uint64_t generation = 0;
    {
        // The requests go out in the order of their generations, so the window manager hears the
        // latest last.
        std::lock_guard sending(sendLock);
        {
            std::lock_guard lock(activationLock);
            // The steps of one activation ask for the same window; only another window's request
            // is a newer one.
            if (window != latestActivation) {
                latestActivation = window;
                ++activationGeneration;
            }
            generation = activationGeneration;
        }
        const xcb_timestamp_t now = time ? time->latest() : XCB_CURRENT_TIME;
        // Not every window manager follows a window to its desktop when it is activated.
        if (client.desktop && current && !isSticky && *client.desktop != *current)
            commands.setCurrentDesktop(*client.desktop, now);
        commands.activate(window, now);
    }
    // An older request still waiting gives up.
    pictureChanged.notify_all();
    if (!waits)
        return true;

    // The picture wakes the wait, and must show the window active for what callers read next;
    // but the server decides, since a picture that has not caught up may still show it active
    // from before. Active on a desktop not shown, it is so only until the window manager catches
    // up with the switch away.
    const auto isActive = [&] {
        return windows.activeWindow() == window && (!client.desktop || isSticky || windows.currentDesktop() == client.desktop);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(activationTimeout.load());
    for (;;) {
        std::uint64_t seenChanges = 0;
        {
            std::lock_guard lock(activationLock);
            if (activationGeneration != generation)
                return false;
            seenChanges = pictureChanges;
        }
        const auto seen = desktop->state();
        // Gone, or no desktop left to be active on; the active window may be the last to hear.
        if (!seen->isConnected || (seen->hasClientList && !seen->find(window)))
            return false;
        if (seen->active == window && isActive())
            return true;
        std::unique_lock lock(activationLock);
        const bool isWoken = pictureChanged.wait_until(lock, deadline,
            [&] { return pictureChanges != seenChanges || activationGeneration != generation; });
        if (!isWoken)
            return false;
    }
}

void X11Applications::noteActivationRequest(std::int32_t pid, xcb_window_t window) const
{
    std::lock_guard lock(requestLock);
    requestedWindows[pid] = window;
}

bool X11Applications::hide(std::int32_t pid) const
{
    const auto clients = clientsOf(pid);
    for (const XWindowFacts& client : clients)
        commands.iconify(client.window);
    return !clients.empty();
}

bool X11Applications::unhide(std::int32_t pid) const
{
    const auto clients = clientsOf(pid);
    // The frontmost last, so that it ends up in front.
    for (const XWindowFacts& client : clients | std::views::reverse) {
        if (isHidden(client))
            commands.activate(client.window);
    }
    return !clients.empty();
}

bool X11Applications::terminate(std::int32_t pid) const
{
    const auto clients = applicationClientsOf(pid);
    for (const XWindowFacts& client : clients)
        commands.close(client.window);
    return !clients.empty();
}

bool X11Applications::forceTerminate(std::int32_t pid) const
{
    // Only a process the server itself knows as a client's, and never our own: a window's pid
    // property may name any process.
    if (pid == ::getpid())
        return false;
    std::vector<std::optional<std::uint32_t>> known;
    if (desktop) {
        const auto state = desktop->state();
        known = state->localProcesses;
        for (std::size_t at = 0; at < known.size(); ++at) {
            if (state->clients[at]->pid != std::uint32_t(pid))
                known[at].reset();
        }
    } else {
        std::vector<xcb_window_t> owned;
        for (const auto& client : clientsOf(pid))
            owned.push_back(client.window);
        known = windows.localProcesses(owned);
    }
    if (std::ranges::none_of(known, [pid](const auto& process) { return process == std::uint32_t(pid); }))
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

std::vector<XWindowFacts> X11Applications::clientsOf(std::int32_t pid) const
{
    if (pid <= 0)
        return {};
    if (desktop) {
        std::vector<XWindowFacts> owned;
        // Held for the loop: the picture may publish a new state, and drop this one, meanwhile.
        const auto state = desktop->state();
        for (const auto& client : state->clients) {
            if (client->pid == std::uint32_t(pid))
                owned.push_back(*client);
        }
        return owned;
    }
    const auto clients = windows.clientsFrontToBack();
    if (!clients)
        return {};
    return windows.factsOfProcess(std::uint32_t(pid), *clients);
}

std::vector<XWindowFacts> X11Applications::applicationClientsOf(std::int32_t pid) const
{
    if (!desktop)
        return clientsOf(pid);
    const auto kept = currentListing();
    const auto found = kept->byPid.find(pid);
    if (found == kept->byPid.end())
        return {};
    const auto& bundleIdentifier = kept->applications[found->second].bundleIdentifier;
    std::set<std::uint32_t> pids {std::uint32_t(pid)};
    if (bundleIdentifier) {
        for (const auto& application : kept->applications) {
            if (application.bundleIdentifier == bundleIdentifier)
                pids.insert(std::uint32_t(application.pid));
        }
    }
    std::vector<XWindowFacts> owned;
    for (const auto& client : kept->state->clients) {
        if (client->pid && pids.contains(*client->pid))
            owned.push_back(*client);
    }
    return owned;
}

bool X11Applications::isHidden(const XWindowFacts& client) const
{
    return client.hasState(connection.atoms().netWmStateHidden);
}

bool X11Applications::isRegular(const XWindowFacts& client) const
{
    const XAtoms& atoms = connection.atoms();
    const xcb_atom_t known[] = {atoms.netWmWindowTypeNormal, atoms.netWmWindowTypeDialog, atoms.netWmWindowTypeUtility,
        atoms.netWmWindowTypeDock, atoms.netWmWindowTypeDesktop, atoms.netWmWindowTypeSplash, atoms.netWmWindowTypeToolbar,
        atoms.netWmWindowTypeMenu, atoms.netWmWindowTypeNotification};
    // The first type the window manager knows counts; a window with none is a normal one (or a
    // dialog, when transient), both of which the user switches to.
    const auto type = std::ranges::find_if(client.types, [&](xcb_atom_t candidate) {
        return candidate != XCB_ATOM_NONE && std::ranges::find(known, candidate) != std::end(known);
    });
    return type == client.types.end() || *type == atoms.netWmWindowTypeNormal || *type == atoms.netWmWindowTypeDialog;
}

} // namespace lumenfly
