#include "Glassmith/badges/AppWindowState.h"

#include "Glassmith/badges/DockBadgeStore.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "Glassmith/facade/SortByRecency.h"
#include "runtime/Observation.h"

#include <algorithm>
#include <limits>

namespace glassmith {

namespace {

std::optional<std::int64_t> decimalValue(const QString& text)
{
    qsizetype index = 0;
    bool isNegative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        isNegative = text.front() == u'-';
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;
    // The magnitude of the most negative value is one more than the largest positive one.
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (isNegative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (; index < text.size(); ++index) {
        const char16_t character = text[index].unicode();
        if (character < u'0' || character > u'9')
            return std::nullopt;
        const std::uint64_t digit = character - u'0';
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return isNegative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

} // namespace

AppWindowState::AppWindowState(std::int32_t pid, std::shared_ptr<WindowRepository> repository,
    std::shared_ptr<DockBadgeStore> badgeStore)
    : pid(pid), repository(std::move(repository)), badgeStore(std::move(badgeStore))
{
}

void AppWindowState::bumpWindowVersion()
{
    lumenfly::assertOnMainThread();
    windowVersion.set(windowVersion.get() + 1);
}

void AppWindowState::bumpBadgeVersion()
{
    lumenfly::assertOnMainThread();
    badgeVersion.set(badgeVersion.get() + 1);
}

std::vector<CapturedWindow> AppWindowState::windows() const
{
    auto stored = repository->windowsForPID(pid);
    sortByRecency(stored);
    return stored;
}

std::size_t AppWindowState::windowCount() const
{
    return repository->windowsForPID(pid).size();
}

bool AppWindowState::hasWindows() const
{
    return windowCount() > 0;
}

bool AppWindowState::allMinimized() const
{
    const auto stored = repository->windowsForPID(pid);
    return !stored.empty() && std::ranges::all_of(stored, &CapturedWindow::isMinimized);
}

bool AppWindowState::allOwnerHidden() const
{
    const auto stored = repository->windowsForPID(pid);
    return !stored.empty() && std::ranges::all_of(stored, &CapturedWindow::isOwnerHidden);
}

std::size_t AppWindowState::visibleWindowCount() const
{
    const auto stored = repository->windowsForPID(pid);
    return std::size_t(std::ranges::count_if(stored, [](const CapturedWindow& window) {
        return !window.isMinimized && !window.isOwnerHidden;
    }));
}

std::optional<QString> AppWindowState::badgeText() const
{
    return badgeStore->badge(pid);
}

bool AppWindowState::hasBadge() const
{
    return badgeText().has_value();
}

std::optional<std::int64_t> AppWindowState::badgeCount() const
{
    const auto text = badgeText();
    return text ? decimalValue(*text) : std::nullopt;
}

} // namespace glassmith
