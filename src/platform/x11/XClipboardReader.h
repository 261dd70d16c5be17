#pragma once

#include "platform/x11/XcbPointer.h"
#include "runtime/Wake.h"

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace lumenfly {

class XConnection;

// The CLIPBOARD selection's content, read on a thread and a connection of its own each time the
// server reports a new owner: a slow or hung owner, or a busy main thread, delays no one, and a
// copy is read while its owner still holds it. What is read goes to onContent on the reader's
// thread, one report per owner in the order the server made them.
class XClipboardReader {
public:
    struct Content {
        // Every format the owner offers, in its order, with the data of those read. The text is
        // read once, as "text/plain;charset=utf-8"; of the images only the first of PNG, TIFF or
        // any other; the file list and the password managers' hint; the rest are names only.
        std::vector<std::pair<QString, std::optional<QByteArray>>> formats;
        // What was there when the reader started, before any reported change.
        bool isInitial = false;
        // Held by this process's own owner window: not read, as this process knows what it wrote.
        bool isOwn = false;

        bool operator==(const Content&) const = default;
    };
    using OnContent = std::function<void(Content content)>;

    // How long an owner may take to answer one request, or to write the next piece of a large
    // transfer, before its content is given up.
    static constexpr std::chrono::milliseconds answerTimeout {5000};

    // displayName empty: the one $DISPLAY names. ownWindow: this process's owner of the clipboard,
    // if any. maximumLength: the most bytes read of one format; one whose data runs past it, in one
    // property or piece by piece, is left unread after no more than that. Nothing: whatever the
    // owner sends. The error says why the clipboard cannot be followed this way.
    static std::expected<std::unique_ptr<XClipboardReader>, QString> open(OnContent onContent, const QString& displayName = {},
        xcb_window_t ownWindow = XCB_WINDOW_NONE, std::optional<qsizetype> maximumLength = std::nullopt);
    // Waits for the read under way, at most until its owner's time-out.
    ~XClipboardReader();
    XClipboardReader(const XClipboardReader&) = delete;
    XClipboardReader& operator=(const XClipboardReader&) = delete;

private:
    struct OwnerChange {
        xcb_window_t owner = XCB_WINDOW_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
    };

    XClipboardReader(std::unique_ptr<XConnection> connection, OnContent onContent, std::uint8_t xfixesEvent, xcb_window_t ownWindow,
        qsizetype maximumLength);

    void run();
    Content read(const OwnerChange& change);
    // The target converted into our property; nothing when the owner refuses or does not answer.
    std::optional<QByteArray> convert(xcb_atom_t target, xcb_timestamp_t time);
    // The property's value, deleted as it is read, followed through an incremental transfer.
    std::optional<QByteArray> takeProperty(std::chrono::steady_clock::time_point deadline);
    // Ends whatever the requestor still waits for: the owner of a transfer given up may go on
    // writing into its property, or answer late, so the next transfers go to a new requestor and
    // the old one goes, with its property.
    void replaceRequestor();
    // The next event, or nothing at the deadline, when stopped or when the server is gone. A new
    // owner reported meanwhile is kept for the loop, and its report ends the wait.
    XcbPointer<xcb_generic_event_t> nextEvent(std::optional<std::chrono::steady_clock::time_point> deadline);
    std::vector<QString> namesOf(const std::vector<xcb_atom_t>& atoms);

    std::unique_ptr<XConnection> connection;
    const OnContent onContent;
    const std::uint8_t xfixesEvent;
    const xcb_window_t ownWindow;
    const qsizetype maximumLength;
    // Told of each new owner.
    xcb_window_t window = XCB_WINDOW_NONE;
    // Where owners write what is asked for; told of each change of its property.
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    std::optional<OwnerChange> pendingChange;
    // The owner let a request time out, or another owner came: the rest of the read is given up.
    bool isGivenUp = false;
    std::map<xcb_atom_t, QString> names;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    Wake stop;
    std::atomic<bool> isStopping {false};
    std::thread thread;
};

} // namespace lumenfly
