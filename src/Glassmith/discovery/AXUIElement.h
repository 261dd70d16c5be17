#pragma once

#include "platform/Accessibility.h"
#include "runtime/Geometry.h"

#include <expected>
#include <optional>
#include <vector>

namespace lumenfly {
class Workspace;
}

namespace glassmith {

// Only operationFailed is ever produced: the target application could not answer in time, so
// nothing may be concluded about the element.
enum class AccessibilityError { operationFailed, timeout, invalidElement };

// A value, absent when the element has no such value, or operationFailed.
template <typename T>
using AXResult = std::expected<std::optional<T>, AccessibilityError>;
using AXStatus = std::expected<void, AccessibilityError>;

// A read that failed or gave nothing counts as false.
inline bool isTrue(const AXResult<bool>& read)
{
    return read && *read && **read;
}

// One accessibility element with the module's readers. Two handles of one element are equal.
// Readers never fail for a missing, unsupported or wrongly typed attribute or a dead element;
// only an application that cannot answer (-25204) makes them fail.
class AXUIElement {
public:
    AXUIElement() = default;
    AXUIElement(lumenfly::Accessibility* api, lumenfly::AXElement element) : api(api), element(element) {}

    static AXUIElement application(lumenfly::Accessibility& api, std::int32_t pid);
    static AXUIElement systemWide(lumenfly::Accessibility& api);

    const lumenfly::AXElement& handle() const { return element; }
    bool isValidHandle() const { return api != nullptr; }

    AXResult<lumenfly::AXAttributeValue> attribute(const QString& name) const;
    // bool, std::int64_t, double or QString, from a plain value that converts.
    template <typename T>
    AXResult<T> typedAttribute(const QString& name) const;
    AXResult<lumenfly::AXValue> valueAttribute(const QString& name) const;
    AXResult<QString> stringAttribute(const QString& name) const;
    AXResult<bool> boolAttribute(const QString& name) const;
    AXResult<AXUIElement> elementAttribute(const QString& name) const;
    AXResult<std::vector<AXUIElement>> elementsAttribute(const QString& name) const;

    // The first two (point, size) or four (rectangle) doubles of the wrapped value.
    AXResult<std::vector<double>> unpackAttribute(const QString& name, lumenfly::AXValue::Type type) const;
    AXResult<lumenfly::PointF> position() const;
    AXResult<lumenfly::SizeF> size() const;
    AXResult<std::uint32_t> windowID() const;
    AXResult<std::int32_t> pid() const;

    AXResult<QString> title() const { return stringAttribute(QStringLiteral("AXTitle")); }
    AXResult<QString> role() const { return stringAttribute(QStringLiteral("AXRole")); }
    AXResult<QString> subrole() const { return stringAttribute(QStringLiteral("AXSubrole")); }
    AXResult<bool> isMinimized() const { return boolAttribute(QStringLiteral("AXMinimized")); }
    AXResult<bool> isFullScreen() const { return boolAttribute(QStringLiteral("AXFullScreen")); }
    AXResult<bool> isMain() const { return boolAttribute(QStringLiteral("AXMain")); }
    AXResult<AXUIElement> parent() const { return elementAttribute(QStringLiteral("AXParent")); }
    AXResult<std::vector<AXUIElement>> children() const { return elementsAttribute(QStringLiteral("AXChildren")); }
    AXResult<std::vector<AXUIElement>> windows() const { return elementsAttribute(QStringLiteral("AXWindows")); }
    AXResult<AXUIElement> focusedWindow() const { return elementAttribute(QStringLiteral("AXFocusedWindow")); }
    AXResult<AXUIElement> closeButton() const { return elementAttribute(QStringLiteral("AXCloseButton")); }
    AXResult<AXUIElement> minimizeButton() const { return elementAttribute(QStringLiteral("AXMinimizeButton")); }
    AXResult<AXUIElement> zoomButton() const { return elementAttribute(QStringLiteral("AXZoomButton")); }

    // Fail when the application cannot answer or turns the write or the action down.
    AXStatus setAttribute(const QString& name, const lumenfly::AXAttributeValue& value) const;
    AXStatus performAction(const QString& action) const;
    // Unsupported, unimplemented and already registered notifications count as registered.
    AXStatus addNotification(lumenfly::AXObserverID observer, const QString& notification) const;
    bool setMessagingTimeout(float seconds) const;

    bool operator==(const AXUIElement& other) const { return element == other.element; }

private:
    template <typename T>
    AXResult<T> unpackPair(const QString& name, lumenfly::AXValue::Type type) const;

    lumenfly::Accessibility* api = nullptr;
    lumenfly::AXElement element;
};

struct AXUIElementHash {
    std::size_t operator()(const AXUIElement& element) const { return lumenfly::AXElementHash()(element.handle()); }
};

// Whether the accessibility service answers again, asked of Finder. Blocks for a few exchanges.
bool probeAXCanary(lumenfly::Accessibility& api, const lumenfly::Workspace& workspace);

template <typename T>
AXResult<T> AXUIElement::typedAttribute(const QString& name) const
{
    const auto value = attribute(name);
    if (!value)
        return std::unexpected(value.error());
    const lumenfly::PValue* plain = *value ? (*value)->plain() : nullptr;
    if (!plain)
        return std::optional<T>();
    if constexpr (std::is_same_v<T, bool>)
        return plain->toBool();
    else if constexpr (std::is_same_v<T, double>)
        return plain->toDouble();
    else if constexpr (std::is_same_v<T, QString>)
        return plain->toString();
    else
        return plain->toInt();
}

} // namespace glassmith
