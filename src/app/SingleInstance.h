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

    // Under $XDG_RUNTIME_DIR, else in a folder of the user's own in the temporary folder.
    static QString socketPath(const Paths::Environment& environment);

    // Becomes the owner of `socketPath`, taking over a socket left by a run that crashed, or hands
    // `links` to the owner and waits for its acknowledgement. An owner that cannot listen (a folder
    // others may write to) still starts, alone, and says so in the log.
    static std::expected<std::unique_ptr<SingleInstance>, Forwarded> claim(const QString& socketPath, const QList<QUrl>& links);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts taking later starts: the links each one hands over (none, for a start without links)
    // go to `onStart`, in the order the starts arrive; starts that came before wait until now. The
    // executor's main queue times out peers that say nothing; it must outlive this object.
    void serve(Executor& executor, std::function<void(const QList<QUrl>&)> onStart);

    bool isListening() const;

private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl;
};

} // namespace lumenfly
