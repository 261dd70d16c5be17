/*
 * Sets up a real widget plugin bridge on a temporary tree, with scripted runs and a clock the test
 * controls. Folders and approvals are plain members that the bridge reads through callbacks, so a
 * test can change them at any step. Typically a test writes a file with plugin(), sends a request
 * with ask() and ends the run with finish(). The last two run the executor until it is idle, so
 * their effects are complete on return.
 */
#pragma once

#include "providers/PluginsProviderWorld.h"
#include "support/StoredResult.h"
#include "widgets/SystemWidgetPluginBridge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lumenfly {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// result type.
inline void PrintTo(const WidgetPluginResult& result, std::ostream* out)
{
    // Indexed by the status value, so the order must follow the enum, and a new status needs a
    // name here.
    static const char* const names[] = {"ok", "notAllowed", "notFound", "disabled"};
    *out << names[static_cast<int>(result.status)] << " [";
    for (const auto& line : result.output.headerLines)
        *out << '"' << line.text.toStdString() << "\" ";
    *out << "| " << result.output.menuItems.size() << " menu items]";
}

} // namespace lumenfly

namespace lumenfly::test {

// Sets a file's modification time; the file system's clock is real, the tests' is virtual.
inline bool stampModified(const QString& path, WallTime when)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // Whole seconds and the remaining nanoseconds are split: 1500000000 becomes 1 and 500000000.
    // The first entry sets the access time, the second the modification time.
    const timespec times[2] = {{since / 1000000000, since % 1000000000}, {since / 1000000000, since % 1000000000}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// One bridge over two plugins folders of a temporary tree, with a scripted runner and virtual
// time. Runs end when the test finishes them.
struct BridgeWorld {
    struct Heard {
        QString name;
        PluginOutput output;
        bool operator==(const Heard&) const = default;
    };

    BridgeWorld()
    {
        QDir(root.path()).mkpath(QStringLiteral("first"));
        QDir(root.path()).mkpath(QStringLiteral("second"));
        folders = {first(), second()};
        make();
    }

    ~BridgeWorld()
    {
        // The bridge goes first, so that runs ended here find no bridge to report to. The executor
        // then clears what is still queued, while the runner and the tree are alive.
        bridge.reset();
        runner.finishAll();
        executor.runUntilIdle();
    }

    void make()
    {
        bridge = std::make_unique<SystemWidgetPluginBridge>([this] { return folders; },
            [this] {
                ++allowlistReads;
                // The hook runs after the count and before the lists are copied, so a change it
                // makes to them shows in this same read.
                if (onAllowlistRead)
                    onAllowlistRead();
                return PluginAllowlist {approved, userCreated};
            },
            cacheDirectory(), runner, Seconds(30.0), executor);
    }

    QString first() const { return root.filePath(QStringLiteral("first")); }
    QString second() const { return root.filePath(QStringLiteral("second")); }
    QString cacheDirectory() const { return root.filePath(QStringLiteral("cache/Plugins")); }
    QString cacheOf(const QString& pluginFile) const { return SystemWidgetPluginBridge::cacheFileURL(cacheDirectory(), pluginFile); }

    // Approved unless told otherwise.
    QString plugin(const QString& folder, const QString& name, const QByteArray& body = "echo hello", bool approve = true)
    {
        const QString path = writePlugin(folder, name, body);
        // Approval is by content digest, not by path: an edit loses it, and files with the same
        // body share it.
        if (approve)
            approved.insert(*fileDigestText(path));
        return path;
    }

    // A cache file of the plugin, written `age` ago by the virtual clock.
    void cache(const QString& pluginFile, const QByteArray& text, Seconds age)
    {
        QDir().mkpath(cacheDirectory());
        QFile file(cacheOf(pluginFile));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        file.close();
        setAge(pluginFile, age);
    }
    void setAge(const QString& pluginFile, Seconds age)
    {
        // A negative age gives a time in the future.
        stampModified(cacheOf(pluginFile), executor.clock().now() - std::chrono::duration_cast<WallTime::duration>(age));
    }

    std::shared_ptr<std::optional<WidgetPluginResult>> ask(const QString& name)
    {
        // On return the request is either answered or waiting for a run, in which case the
        // optional is still empty.
        auto result = store(bridge->pluginOutput(name));
        executor.runUntilIdle();
        return result;
    }
    void finish(std::size_t index, const QString& output, bool timedOut = false, std::int32_t status = 0)
    {
        // The index counts runs in the order they started.
        runner.finish(index, PluginRunResult {output, timedOut, status});
        executor.runUntilIdle();
    }
    std::shared_ptr<WidgetPluginRefreshToken> listen(std::vector<Heard>& into)
    {
        // The callback keeps a reference, so the vector must outlive the token. Discarding the
        // returned token ends the listening.
        return bridge->addRefreshListener([&into](const QString& name, const PluginOutput& output) { into.push_back({name, output}); });
    }

    QTemporaryDir root;
    // Declared before the runner and the bridge, which both use it, and so destroyed after them.
    ManualExecutor executor;
    ScriptedPluginRunner runner {executor};
    QStringList folders;
    std::set<QString> approved;
    std::set<QString> userCreated;
    int allowlistReads = 0;
    std::function<void()> onAllowlistRead;
    std::unique_ptr<SystemWidgetPluginBridge> bridge;
};

inline WidgetPluginResult okWith(const QString& text)
{
    return {WidgetPluginResult::Status::ok, PluginOutput::parse(text)};
}

} // namespace lumenfly::test
