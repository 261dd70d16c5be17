#pragma once

#include "runtime/Executor.h"
#include "runtime/Paths.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

// One running Lumenfly per user: the first start owns a local socket, and every later start hands
// its `lumenfly://` links to it over that socket and leaves. Main thread only.
class SingleInstance {
public:
    // Another start owns the socket.
    struct Forwarded {
        // Why it did not take the links; nothing when it acknowledged them.
        std::optional<QString> failure;
    };

    // Starts held at once while they say what they came for; beyond it, or when the process runs
    // out of descriptors, the oldest that has had turns of the event loop to speak is hung up on,
    // so a pile of connections that say nothing cannot use up the descriptors or stop the socket.
    static constexpr qsizetype heldStartsLimit = 64;

    // Under $XDG_RUNTIME_DIR. Else in a folder of the user's alone in the temporary folder, or in
    // the user's caches folder where someone else holds that folder's name or a socket is there
    // already.
    static QString socketPath(const Paths::Environment& environment);

    // Becomes the owner of `socketPath`, taking over a socket left by a run that crashed, or hands
    // `links` to the owner and waits for its acknowledgement. An owner that cannot listen (a folder
    // others may write to) still starts, alone, and says so in the log. A path too long for a
    // socket's address is reached through the folder's descriptor.
    static std::expected<std::unique_ptr<SingleInstance>, Forwarded> claim(const QString& socketPath, const QList<QUrl>& links);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts taking later starts: the links each one hands over (none, for a start without links)
    // go to `onStart`, in the order the starts arrive; starts that came before wait until now. The
    // executor's main queue times out peers that say nothing and, when the process runs out of
    // descriptors, brings the listener back; it must outlive this object.
    void serve(Executor& executor, std::function<void(const QList<QUrl>&)> onStart);

    bool isListening() const;

private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl;
};

} // namespace lumenfly
