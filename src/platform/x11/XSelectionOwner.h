#pragma once

#include "runtime/Wake.h"

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lumenfly {

class XConnection;

// This process's clipboard and primary selection, held on a connection and a thread of their
// own: taking a selection asks the server for a time and whether it worked, and other clients'
// requests for the content are answered there, so neither waits on the main thread nor keeps it
// waiting on the server.
class XSelectionOwner {
public:
    enum class Selection { clipboard, primary };
    // The targets on offer with their data, in the order offered. TARGETS, MULTIPLE and TIMESTAMP
    // are answered besides.
    using Targets = std::vector<std::pair<QByteArray, QByteArray>>;

    // How long a reader may take to ask for the next piece of a large transfer before it is given up.
    static constexpr std::chrono::milliseconds transferTimeout {5000};

    // displayName empty: the one $DISPLAY names.
    static std::expected<std::unique_ptr<XSelectionOwner>, QString> open(const QString& displayName = {});
    // Transfers under way are given up; readers find the owner gone.
    ~XSelectionOwner();
    XSelectionOwner(const XSelectionOwner&) = delete;
    XSelectionOwner& operator=(const XSelectionOwner&) = delete;

    // The window that holds what this takes, so that a reader can tell this process's copies.
    xcb_window_t window() const { return ownWindow; }

    // From any thread. Takes the selection at the time the server gives the owner's next request;
    // keeps nothing when another client took it later. The targets are the owner's from now on.
    void own(Selection selection, Targets targets);
    // Leaves the selection without an owner, whoever held it.
    void clear(Selection selection);

private:
    struct Command {
        Selection selection;
        // Nothing: clear it.
        std::optional<Targets> targets;
    };
    struct Held {
        Targets targets;
        std::vector<xcb_atom_t> atoms;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        // The request that took it: a clear the server sent before it was of an earlier hold.
        unsigned int sequence = 0;
    };
    // A piece-by-piece answer: each next piece once the reader has taken the last.
    struct Transfer {
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        xcb_atom_t type = XCB_ATOM_NONE;
        QByteArray data;
        qsizetype sent = 0;
        bool isEnding = false;
        std::chrono::steady_clock::time_point deadline;
    };

    XSelectionOwner(std::unique_ptr<XConnection> connection);

    void post(Command command);
    void run();
    void onEvent(const xcb_generic_event_t& event);
    void apply(const Command& command, xcb_timestamp_t time);
    void answer(const xcb_selection_request_event_t& request);
    // The target written to the requestor's property; false when it is not on offer.
    bool convert(const Held& held, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool convertMultiple(const Held& held, xcb_window_t requestor, xcb_atom_t property);
    void sendNextPiece(xcb_window_t requestor, xcb_atom_t property);
    void giveUpLateTransfers();
    std::optional<std::size_t> indexOf(xcb_atom_t selection) const;

    std::unique_ptr<XConnection> connection;
    const xcb_window_t ownWindow;
    std::array<xcb_atom_t, 2> selections {XCB_ATOM_NONE, XCB_ATOM_PRIMARY};
    xcb_atom_t targetsAtom = XCB_ATOM_NONE;
    xcb_atom_t multipleAtom = XCB_ATOM_NONE;
    xcb_atom_t timestampAtom = XCB_ATOM_NONE;
    xcb_atom_t saveTargetsAtom = XCB_ATOM_NONE;
    xcb_atom_t incrAtom = XCB_ATOM_NONE;
    xcb_atom_t atomPairAtom = XCB_ATOM_NONE;
    xcb_atom_t textAtom = XCB_ATOM_NONE;
    xcb_atom_t timeProperty = XCB_ATOM_NONE;
    // Data beyond one request's size goes piece by piece, each of this size.
    qsizetype piece = 0;

    std::mutex commandsMutex;
    std::deque<Command> commands;
    // The owner thread's own from here on.
    std::deque<Command> awaitingTime;
    std::array<std::optional<Held>, 2> held;
    std::vector<Transfer> transfers;
    std::map<QByteArray, xcb_atom_t> atoms;

    Wake wake;
    std::atomic<bool> isStopping {false};
    std::thread thread;
};

} // namespace lumenfly
