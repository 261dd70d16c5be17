#include "platform/UnavailableAccessibility.h"

namespace lumenfly {

using AXErrorCode::apiDisabled;

bool UnavailableAccessibility::isProcessTrusted()
{
    notice.report();
    return false;
}

bool UnavailableAccessibility::isProcessTrustedWithPrompt(bool)
{
    notice.report();
    return false;
}

// Handles are plain values; they only name what every later call refuses.
AXElement UnavailableAccessibility::applicationElement(std::int32_t pid)
{
    notice.report();
    return {pid, 0};
}

AXElement UnavailableAccessibility::systemWideElement()
{
    notice.report();
    return {-1, 0};
}

std::optional<AXElement> UnavailableAccessibility::createWithRemoteToken(const QByteArray&)
{
    notice.report();
    return std::nullopt;
}

AXAnswer UnavailableAccessibility::copyAttributeValue(const AXElement&, const QString&)
{
    notice.report();
    return {apiDisabled, {}};
}

AXError UnavailableAccessibility::setAttributeValue(const AXElement&, const QString&, const AXAttributeValue&)
{
    notice.report();
    return apiDisabled;
}

AXError UnavailableAccessibility::performAction(const AXElement&, const QString&)
{
    notice.report();
    return apiDisabled;
}

std::pair<AXError, std::int32_t> UnavailableAccessibility::getPid(const AXElement&)
{
    notice.report();
    return {apiDisabled, 0};
}

std::pair<AXError, std::uint32_t> UnavailableAccessibility::getWindow(const AXElement&)
{
    notice.report();
    return {apiDisabled, 0};
}

AXError UnavailableAccessibility::setMessagingTimeout(const AXElement&, float)
{
    notice.report();
    return apiDisabled;
}

std::pair<AXError, AXObserverID> UnavailableAccessibility::createObserver(std::int32_t, AXObserverCallback)
{
    notice.report();
    return {apiDisabled, 0};
}

AXError UnavailableAccessibility::addNotification(AXObserverID, const AXElement&, const QString&)
{
    notice.report();
    return apiDisabled;
}

AXError UnavailableAccessibility::removeNotification(AXObserverID, const AXElement&, const QString&)
{
    notice.report();
    return apiDisabled;
}

void UnavailableAccessibility::destroyObserver(AXObserverID)
{
    notice.report();
}

} // namespace lumenfly
