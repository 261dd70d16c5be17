#pragma once

#include "platform/linux/LinuxProcessLauncher.h"
#include "plugins/PluginRunner.h"
#include "runtime/QtExecutor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace lumenfly::test {

// Plugins that leave processes behind the ways a daemon does: out of their process group, out of
// their session, with no parent left, ignoring SIGTERM, and forking on while they are ended. Their
// output goes elsewhere, so the runs themselves end at once.
inline const std::vector<QByteArray>& escapingPlugins()
{
    static const std::vector<QByteArray> bodies = {
        "setsid sleep 1000 >/dev/null 2>&1 &\necho started",
        "( ( sleep 1000 >/dev/null 2>&1 & ) & )\necho started",
        "setsid zsh -c \"trap '' TERM; sleep 1000\" >/dev/null 2>&1 &\necho started",
        "( setsid sh -c 'trap \"\" TERM; (sleep 1000 &); sleep 1000' >/dev/null 2>&1 & )\necho started",
        "nohup sleep 1000 >/dev/null 2>&1 &\necho started",
        "( setsid sh -c 'trap \"\" TERM; while :; do (sleep 1000 &); sleep 0.05; done' >/dev/null 2>&1 & )\n"
        "sleep 0.2; echo started",
    };
    return bodies;
}

// Runs plugins whose processes all carry one mark in their environment, and counts what of them
// is left.
class EscapingRuns {
public:
    PluginRunResult run(const QByteArray& body)
    {
        auto pending = runner.run(plugin(body), Seconds(10), {{QStringLiteral("LUMENFLY_TEST_RUN_MARK"), mark}}, {});
        return QCoro::waitFor(std::move(pending));
    }

    // Processes that carry the mark, zombies included.
    int leftovers() const
    {
        const QByteArray marked = "LUMENFLY_TEST_RUN_MARK=" + mark.toUtf8();
        int count = 0;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environment.open(QIODevice::ReadOnly))
                continue;
            const QByteArray variables = environment.readAll();
            if (variables.split('\0').contains(marked) || isZombieOfOurs(pid))
                ++count;
        }
        return count;
    }

    // What is left once the runner had its grace and more to end it, or the cap only bounds a
    // failure.
    int leftoversOnceSettled(std::chrono::seconds cap = std::chrono::seconds(20)) const
    {
        const auto giveUpAt = std::chrono::steady_clock::now() + cap;
        while (leftovers() > 0 && std::chrono::steady_clock::now() < giveUpAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return leftovers();
    }

    // Kills what a failing run left, so it does not outlive the test.
    void killLeftovers() const
    {
        const QByteArray marked = "LUMENFLY_TEST_RUN_MARK=" + mark.toUtf8();
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(marked))
                ::kill(pid.toInt(), SIGKILL);
        }
    }

private:
    // One file per body, written once: a run's leftovers may still read it.
    QString plugin(const QByteArray& body)
    {
        QString& path = plugins[body];
        if (path.isEmpty()) {
            path = folder.filePath(QStringLiteral("escaping-%1.sh").arg(plugins.size()));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("#!/bin/zsh\n" + body + "\n");
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        return path;
    }

    // A child of this process that ended and was not reaped: a keeper nobody waited for.
    static bool isZombieOfOurs(const QString& pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 && fields[0] == "Z" && fields[1].toLongLong() == ::getpid();
    }

    QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTemporaryDir folder;
    QMap<QByteArray, QString> plugins;
    QtExecutor executor;
    LinuxProcessLauncher launcher;
    SystemPluginRunner runner {executor, launcher, QStringLiteral("/bin/zsh")};
};

} // namespace lumenfly::test
