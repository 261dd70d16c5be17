#pragma once

#include "Glassmith/ModuleContext.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include "support/StoredResult.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace glassmith::test {

struct LogLine {
    QString message;
    QString context;
};

// A simulated desktop on virtual time, the module's context over it, and the module's log lines.
class GlassmithWorld {
public:
    GlassmithWorld()
    {
        desktop.windows().attachExecutor(&executor);
        context.logger.setEnabled(true);
        context.logger.setHandler([this](Logger::Level, const QString& message, const std::optional<QString>& logContext) {
            lines.push_back({message, logContext.value_or(QString())});
        });
    }
    // The lines go before the context does; nothing may write into them afterwards.
    ~GlassmithWorld() { context.logger.setHandler(std::nullopt); }

    std::int32_t launch(const QString& name, const QString& bundleIdentifier = {})
    {
        lumenfly::SimDesktop::LaunchSpec spec;
        spec.bundleIdentifier = bundleIdentifier.isEmpty() ? QStringLiteral("com.example.") + name : bundleIdentifier;
        spec.localizedName = name;
        return desktop.launchApp(spec);
    }

    static lumenfly::SimDesktop::WindowSpec spec(std::int32_t pid, const QString& title,
        lumenfly::RectF frame = {100, 100, 800, 600})
    {
        lumenfly::SimDesktop::WindowSpec spec;
        spec.pid = pid;
        spec.title = title;
        spec.frame = frame;
        return spec;
    }

    std::uint32_t window(std::int32_t pid, const QString& title, lumenfly::RectF frame = {100, 100, 800, 600})
    {
        return desktop.createWindow(spec(pid, title, frame));
    }

    lumenfly::RunningApplication application(std::int32_t pid)
    {
        return *desktop.workspace().runningApplication(pid);
    }

    lumenfly::SimWindowSystem& sim() { return desktop.windows(); }

    std::vector<LogLine> linesWith(const QString& message) const
    {
        std::vector<LogLine> found;
        for (const auto& line : lines) {
            if (line.message == message)
                found.push_back(line);
        }
        return found;
    }

    // The accessibility calls made so far to one process, or only those naming an attribute.
    int callsTo(std::int32_t pid, const QString& attribute = {})
    {
        int count = 0;
        for (const auto& call : desktop.windows().callLog())
            count += call.element.pid == pid && (attribute.isEmpty() || call.attribute == attribute);
        return count;
    }

    // Runs the task on virtual time until it ends or the limit passes.
    template <typename T>
    std::optional<T> run(QCoro::Task<T> task, lumenfly::Seconds limit = lumenfly::Seconds(600))
    {
        const auto result = lumenfly::test::store(std::move(task));
        executor.runUntil([&result] { return result->has_value(); }, limit);
        return *result;
    }

    // Whether the task ended within the limit.
    bool run(QCoro::Task<> task, lumenfly::Seconds limit = lumenfly::Seconds(600))
    {
        return run(finished(std::move(task)), limit).value_or(false);
    }

    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    ModuleContext context {desktop.platform(), executor};
    std::vector<LogLine> lines;

private:
    static QCoro::Task<bool> finished(QCoro::Task<> task)
    {
        co_await std::move(task);
        co_return true;
    }
};

} // namespace glassmith::test
