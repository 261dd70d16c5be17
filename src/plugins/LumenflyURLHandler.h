#pragma once

#include "model/RowMenuAction.h"
#include "runtime/Clock.h"

#include <QHash>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <span>

namespace lumenfly {

class RowProvider;

// Carries out lumenfly://plugins/... links on a plugins row of the active tab. One for the life of
// the process, so a repeat is recognised across panel openings. Main thread only.
class LumenflyURLHandler {
public:
    enum class Action { newPlugin, addPlugin, getMorePlugins, openPluginsFolder, howPluginsWork };

    struct Parsed {
        Action action;
        // Absent when the link names no row, or no valid row id.
        std::optional<QUuid> rowID;

        bool operator==(const Parsed&) const = default;
    };

    // A live provider of the active tab and the id of the row it serves, in row order. Only
    // providers whose kind is plugins are handed links.
    struct Row {
        QUuid id;
        RowProvider* provider = nullptr;
    };

    // The debounce reads the clock's monotonic time, so setting the wall clock back drops no link.
    explicit LumenflyURLHandler(const Clock& clock);

    // Nothing for anything but a known plugins link; a malformed row id only drops the id.
    static std::optional<Parsed> parse(const QUrl& url);
    static QString name(Action action);
    static RowMenuAction rowMenuAction(Action action);

    // Whether the link was handed to a plugins row: the one it names, else the first. A repeat of
    // the same action on the same row within half a second of the last one carried out is
    // dropped, whatever row id the link's text gave.
    bool handle(const QUrl& url, std::span<const Row> rows);

private:
    // The action and the row it went to; no row when the tab had no plugins row.
    struct DispatchKey {
        Action action;
        std::optional<QUuid> rowID;

        bool operator==(const DispatchKey&) const = default;
        friend size_t qHash(const DispatchKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, static_cast<int>(key.action), key.rowID.has_value(), key.rowID.value_or(QUuid()));
        }
    };

    const Clock& clock;
    // When each key was last carried out; grows by distinct keys only.
    QHash<DispatchKey, Seconds> lastDispatch;
};

} // namespace lumenfly
