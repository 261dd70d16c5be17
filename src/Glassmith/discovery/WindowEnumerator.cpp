#include "Glassmith/discovery/WindowEnumerator.h"

#include "Glassmith/Logger.h"
#include "Glassmith/discovery/Describe.h"
#include "platform/WindowServer.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace glassmith {

namespace {

const QString axWindow = QStringLiteral("AXWindow");

bool isAcceptedSubrole(const QString& subrole)
{
    return subrole == QLatin1String("AXStandardWindow") || subrole == QLatin1String("AXDialog");
}

QString applicationContext(std::uint32_t windowID, const lumenfly::RunningApplication& application)
{
    return QStringLiteral("id=%1, app=%2").arg(windowID).arg(application.localizedName.value_or(QStringLiteral("?")));
}

} // namespace

std::vector<AXUIElement> WindowEnumerator::bruteForceWindowElements(std::int32_t pid) const
{
    std::vector<AXUIElement> found;
    if (!context->platform.accessibility.hasRemoteTokens())
        return found;
    const auto server = bridge();
    for (std::uint64_t identifier = 0; identifier < remoteTokenCount; ++identifier) {
        const auto element = server.remoteTokenElement(pid, identifier);
        if (!element)
            continue;
        const auto subrole = element->subrole();
        if (!subrole)
            break;
        if (*subrole && isAcceptedSubrole(**subrole))
            found.push_back(*element);
    }
    return found;
}

std::vector<AXUIElement> WindowEnumerator::allWindowElements(std::int32_t pid) const
{
    std::vector<AXUIElement> elements;
    std::unordered_set<AXUIElement, AXUIElementHash> seen;
    auto add = [&](const AXUIElement& element) {
        if (seen.insert(element).second)
            elements.push_back(element);
    };
    const auto listed = AXUIElement::application(context->platform.accessibility, pid).windows();
    if (listed && *listed)
        std::ranges::for_each(**listed, add);
    std::ranges::for_each(bruteForceWindowElements(pid), add);
    return elements;
}

std::vector<CGWindowDescriptor> WindowEnumerator::cgWindows(std::int32_t pid) const
{
    return bridge().cgWindowDescriptors(pid);
}

std::optional<std::uint32_t> WindowEnumerator::windowID(const AXUIElement& element,
    const std::vector<CGWindowDescriptor>& candidates, const std::set<std::uint32_t>& skip) const
{
    const auto number = element.windowID();
    if (number && *number && **number != 0)
        return **number;
    return matchWindowID(element, candidates, skip);
}

std::optional<std::uint32_t> WindowEnumerator::matchWindowID(const AXUIElement& element,
    const std::vector<CGWindowDescriptor>& candidates, const std::set<std::uint32_t>& skip) const
{
    const auto titleRead = element.title();
    const QString title = titleRead && *titleRead ? (*titleRead)->trimmed() : QString();
    const auto positionRead = element.position();
    const auto sizeRead = element.size();
    const bool hasFrame = positionRead && *positionRead && sizeRead && *sizeRead;
    const lumenfly::PointF position = hasFrame ? **positionRead : lumenfly::PointF {};
    const lumenfly::SizeF size = hasFrame ? **sizeRead : lumenfly::SizeF {};

    std::vector<const CGWindowDescriptor*> remaining;
    for (const auto& candidate : candidates) {
        if (!skip.contains(candidate.windowID))
            remaining.push_back(&candidate);
    }
    if (!title.isEmpty()) {
        for (const auto* candidate : remaining) {
            if (candidate->title.value_or(QString()).trimmed() == title)
                return candidate->windowID;
        }
    }
    if (hasFrame && !(size.width == 0 && size.height == 0)) {
        for (const auto* candidate : remaining) {
            const auto& bounds = candidate->bounds;
            if (std::abs(bounds.size.width - size.width) <= frameTolerance
                && std::abs(bounds.origin.x - position.x) <= frameTolerance
                && std::abs(bounds.origin.y - position.y) <= frameTolerance
                && std::abs(bounds.size.height - size.height) <= frameTolerance)
                return candidate->windowID;
        }
    }
    if (!title.isEmpty()) {
        const QString lowered = title.toLower();
        for (const auto* candidate : remaining) {
            if (candidate->title && candidate->title->toLower().contains(lowered))
                return candidate->windowID;
        }
    }
    return std::nullopt;
}

bool WindowEnumerator::isStandardWindow(const AXUIElement& element) const
{
    const auto role = element.role();
    if (!role || !*role || **role != axWindow)
        return false;
    const auto subrole = element.subrole();
    if (subrole && *subrole && !isAcceptedSubrole(**subrole))
        return false;
    const auto size = element.size();
    if (size && *size && ((*size)->width < minimumWindowSize || (*size)->height < minimumWindowSize))
        return false;
    const auto position = element.position();
    if (!position || !*position)
        return true;
    return std::isfinite((*position)->x) && std::isfinite((*position)->y);
}

bool WindowEnumerator::isCandidateCGWindow(std::uint32_t windowID, const CGWindowDescriptor& descriptor) const
{
    if (descriptor.bounds.size.width < minimumWindowSize || descriptor.bounds.size.height < minimumWindowSize)
        return false;
    if (descriptor.alpha <= minimumAlpha)
        return false;
    return bridge().isNormalLevelWindow(windowID);
}

bool WindowEnumerator::shouldAcceptWindow(const AXUIElement& element, std::uint32_t windowID,
    const CGWindowDescriptor& descriptor, const lumenfly::RunningApplication& application,
    const std::set<std::int64_t>& visibleSpaces, bool force) const
{
    // Only a window server that may list windows gone, or stale Spaces, has ghosts to turn away.
    if (context->platform.windowServer.knowsEverySpacesWindows())
        return true;
    const bool isFullScreen = isTrue(element.isFullScreen());
    const bool isMinimized = isTrue(element.isMinimized());
    const auto spaceList = bridge().spacesForWindow(windowID);
    const std::set<std::int64_t> spaces(spaceList.begin(), spaceList.end());
    const bool isOnVisibleSpace = std::ranges::any_of(spaces, [&](auto space) { return visibleSpaces.contains(space); });

    if (!spaces.empty() && isOnVisibleSpace && !isMinimized && !descriptor.isOnScreen && !isFullScreen
        && !application.isHidden) {
        context->logger.debug(QStringLiteral("Rejecting ghost window"), applicationContext(windowID, application));
        return false;
    }
    if (descriptor.isOnScreen || force || application.isHidden || isFullScreen || isMinimized)
        return true;
    if (!spaces.empty()) {
        context->logger.debug(QStringLiteral("Rejecting ghost window with stale space ID"), applicationContext(windowID, application));
        return false;
    }
    if (isTrue(element.isMain()))
        return true;
    context->logger.debug(QStringLiteral("Window rejected by acceptance criteria"),
        QStringLiteral("id=%1, onScreen=false, spaces=%2").arg(windowID).arg(describe::list({})));
    return false;
}

bool WindowEnumerator::isValidElement(const AXUIElement& element, bool isMinimized, bool isOwnerHidden) const
{
    if (isMinimized || isOwnerHidden)
        return true;
    const auto position = element.position();
    if (!position)
        return true;
    if (*position) {
        const auto size = element.size();
        if (!size)
            return true;
        if (*size)
            return true;
    }
    const auto pid = element.pid();
    if (!pid) {
        context->logger.debug(QStringLiteral("isValidElement validation failed"), QStringLiteral("operationFailed"));
        return true;
    }
    if (!*pid)
        return false;
    const auto listed = AXUIElement::application(context->platform.accessibility, **pid).windows();
    if (!listed)
        return true;
    if (!*listed)
        return false;
    const auto number = element.windowID();
    if (!number)
        return true;
    if (*number) {
        // The application may become busy between reads; an unanswered read proves nothing.
        return std::ranges::any_of(**listed, [&](const AXUIElement& window) {
            const auto other = window.windowID();
            return !other || (*other && **other == **number);
        });
    }
    return std::ranges::find(**listed, element) != (*listed)->end();
}

bool WindowEnumerator::titlesSimilar(const QString& first, const QString& second)
{
    const QString a = first.toLower();
    const QString b = second.toLower();
    const auto wordsOf = [](const QString& text) {
        const auto words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return std::set<QString>(words.begin(), words.end());
    };
    const auto firstWords = wordsOf(a);
    const auto secondWords = wordsOf(b);
    const std::size_t larger = std::max(firstWords.size(), secondWords.size());
    if (larger > 0) {
        std::size_t shared = 0;
        for (const auto& word : firstWords)
            shared += secondWords.contains(word);
        if (double(shared) / double(larger) >= titleOverlap)
            return true;
    }
    return a.contains(b) || b.contains(a);
}

} // namespace glassmith
