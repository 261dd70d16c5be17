#pragma once

#include "services/WorkspaceClient.h"

#include <QImage>

#include <functional>
#include <map>
#include <vector>

namespace lumenfly::test {

// Lists the applications a test gives it and records every request.
class RecordingWorkspace final : public WorkspaceClient {
public:
    std::vector<RunningAppInfo> runningApps() const override { return running; }
    std::vector<RunningAppInfo> regularApps() const override { return regular; }
    std::optional<QImage> applicationIcon(std::int32_t pid) const override
    {
        const auto found = icons.find(pid);
        return found == icons.end() ? std::nullopt : std::optional(found->second);
    }
    void activate(std::int32_t pid) override { activated.push_back(pid); }
    void open(const QUrl& url) override
    {
        opened.push_back(url);
        if (onOpen)
            onOpen(url);
    }
    void launchApplication(const QUrl& url) override { launched.push_back(url); }
    void reveal(const QUrl& url) override { revealed.push_back(url); }
    void terminate(std::int32_t pid) override { terminated.push_back(pid); }

    std::vector<RunningAppInfo> running;
    std::vector<RunningAppInfo> regular;
    std::map<std::int32_t, QImage> icons;
    std::vector<std::int32_t> activated;
    std::vector<QUrl> opened;
    std::vector<QUrl> launched;
    std::vector<QUrl> revealed;
    std::vector<std::int32_t> terminated;
    // Told of each open as it happens, so a test can see it among other fakes' events.
    std::function<void(const QUrl&)> onOpen;
};

} // namespace lumenfly::test
