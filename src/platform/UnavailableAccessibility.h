#pragma once

#include "platform/Accessibility.h"
#include "platform/UnavailableNotice.h"

namespace lumenfly {

// The accessibility API of a system that has none: never trusted, and every call refused with
// apiDisabled, which callers read as an absent value, as they do for an untrusted process.
class UnavailableAccessibility final : public Accessibility {
public:
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt(bool prompt) override;
    bool isTrustFixed() const override { return true; }

    AXElement applicationElement(std::int32_t pid) override;
    AXElement systemWideElement() override;
    std::optional<AXElement> createWithRemoteToken(const QByteArray& token) override;
    bool hasRemoteTokens() const override { return false; }

    AXAnswer copyAttributeValue(const AXElement& element, const QString& attribute) override;
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXAttributeValue& value) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    std::pair<AXError, std::int32_t> getPid(const AXElement& element) override;
    std::pair<AXError, std::uint32_t> getWindow(const AXElement& element) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;

    std::pair<AXError, AXObserverID> createObserver(std::int32_t pid, AXObserverCallback callback) override;
    AXError addNotification(AXObserverID observer, const AXElement& element, const QString& notification) override;
    AXError removeNotification(AXObserverID observer, const AXElement& element, const QString& notification) override;
    void destroyObserver(AXObserverID observer) override;

private:
    UnavailableNotice notice {QStringLiteral("Accessibility")};
};

} // namespace lumenfly
