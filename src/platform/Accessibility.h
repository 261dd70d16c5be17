#pragma once

#include "runtime/Clock.h"
#include "runtime/PValue.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace lumenfly {

// Result codes of accessibility calls; 0 is success.
using AXError = std::int32_t;

namespace AXErrorCode {
inline constexpr AXError success = 0;
inline constexpr AXError failure = -25200;
inline constexpr AXError illegalArgument = -25201;
inline constexpr AXError invalidElement = -25202;
inline constexpr AXError invalidObserver = -25203;
// The target application did not answer within the messaging time-out.
inline constexpr AXError cannotComplete = -25204;
inline constexpr AXError attributeUnsupported = -25205;
inline constexpr AXError actionUnsupported = -25206;
inline constexpr AXError notificationUnsupported = -25207;
inline constexpr AXError notImplemented = -25208;
inline constexpr AXError notificationAlreadyRegistered = -25209;
// The process may not use the accessibility API at all.
inline constexpr AXError apiDisabled = -25211;
inline constexpr AXError noValue = -25212;
} // namespace AXErrorCode

// A handle to one accessibility element. Handles compare and hash by the element they denote, so
// the same window reached through two routes is one element.
struct AXElement {
    // The owning process; -1 for the system-wide element.
    std::int32_t pid = 0;
    // The element within its process, as the backend numbers it (0 is the application itself).
    std::uint64_t id = 0;

    bool operator==(const AXElement&) const = default;
};

struct AXElementHash {
    std::size_t operator()(const AXElement& element) const
    {
        return std::hash<std::uint64_t>()(element.id * 31 + std::uint64_t(std::uint32_t(element.pid)));
    }
};

// A geometry value wrapped for the accessibility API, in the window server's coordinates (origin
// at the top left of the main display).
struct AXValue {
    enum class Type : std::uint32_t { point = 1, size = 2, rect = 3 };

    Type type = Type::point;
    double values[4] {};

    static AXValue point(double x, double y) { return {Type::point, {x, y, 0, 0}}; }
    static AXValue size(double width, double height) { return {Type::size, {width, height, 0, 0}}; }
    static AXValue rect(double x, double y, double width, double height) { return {Type::rect, {x, y, width, height}}; }

    // Copies the doubles of the wrapped value into out (16 bytes for a point or size, 32 for a
    // rectangle); false when the value holds another type.
    bool getValue(Type wanted, double* out) const;

    bool operator==(const AXValue&) const = default;
};

// What an attribute read answers: a plain property value (text, boolean, number), an element, a
// wrapped geometry value, or an array of any of these.
class AXAttributeValue {
public:
    using Array = std::vector<AXAttributeValue>;

    AXAttributeValue() = default;
    AXAttributeValue(PValue value) : storage(std::move(value)) {}
    AXAttributeValue(const char* text) : storage(PValue(text)) {}
    AXAttributeValue(bool value) : storage(PValue(value)) {}
    AXAttributeValue(AXElement element) : storage(element) {}
    AXAttributeValue(AXValue value) : storage(value) {}
    AXAttributeValue(Array values) : storage(std::move(values)) {}
    static AXAttributeValue elements(const std::vector<AXElement>& elements);

    bool isNull() const { return std::holds_alternative<std::monostate>(storage); }
    const PValue* plain() const { return std::get_if<PValue>(&storage); }
    const AXElement* element() const { return std::get_if<AXElement>(&storage); }
    const AXValue* value() const { return std::get_if<AXValue>(&storage); }
    const Array* array() const { return std::get_if<Array>(&storage); }

    bool operator==(const AXAttributeValue&) const = default;

private:
    std::variant<std::monostate, PValue, AXElement, AXValue, Array> storage;
};

struct AXAnswer {
    AXError error = AXErrorCode::success;
    AXAttributeValue value;
};

// Observers deliver notifications of one process's elements; part of the seam so watchers can be
// built on it.
using AXObserverID = std::uint64_t;
using AXObserverCallback = std::function<void(const AXElement& element, const QString& notification)>;

// The accessibility API: elements of other applications, their attributes and actions. Every call
// that talks to an application blocks the calling thread for at most the messaging time-out of the
// element (or the process-wide one, set on the system-wide element).
class Accessibility {
public:
    virtual ~Accessibility() = default;

    virtual bool isProcessTrusted() = 0;
    // With prompt, the system asks the user to grant the permission; the answer is the current one.
    virtual bool isProcessTrustedWithPrompt(bool prompt) = 0;
    // True where the answer of isProcessTrusted stays the same for as long as the process runs.
    virtual bool isTrustFixed() const { return false; }

    virtual AXElement applicationElement(std::int32_t pid) = 0;
    virtual AXElement systemWideElement() = 0;
    // An element for a window reached by its 20-byte remote token; absent for a malformed token.
    virtual std::optional<AXElement> createWithRemoteToken(const QByteArray& token) = 0;
    // False where no remote token ever makes an element, so a search by them is not worth making.
    virtual bool hasRemoteTokens() const = 0;

    virtual AXAnswer copyAttributeValue(const AXElement& element, const QString& attribute) = 0;
    virtual AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXAttributeValue& value) = 0;
    virtual AXError performAction(const AXElement& element, const QString& action) = 0;
    virtual std::pair<AXError, std::int32_t> getPid(const AXElement& element) = 0;
    // The window-server number of a window element.
    virtual std::pair<AXError, std::uint32_t> getWindow(const AXElement& element) = 0;
    virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;

    virtual std::pair<AXError, AXObserverID> createObserver(std::int32_t pid, AXObserverCallback callback) = 0;
    virtual AXError addNotification(AXObserverID observer, const AXElement& element, const QString& notification) = 0;
    virtual AXError removeNotification(AXObserverID observer, const AXElement& element, const QString& notification) = 0;
    virtual void destroyObserver(AXObserverID observer) = 0;
};

} // namespace lumenfly
