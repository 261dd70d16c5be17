/*
 * Wraps the platform's accessibility calls so that callers can tell an application that did not
 * answer from a value that is not there. Readers of named attributes pass through read, which
 * sorts the error code and then lets a small converter pick the wanted type; position and size go
 * one step further through unpackAttribute and unpackPair. windowID and pid use calls of their own
 * but sort errors the same way. Writes and actions go through status. On a handle made without a
 * service, readers give an absent value, setAttribute and performAction report success, and
 * addNotification fails.
 */
#include "Glassmith/discovery/AXUIElement.h"

#include "platform/Workspace.h"

namespace glassmith {

using lumenfly::AXAttributeValue;
using lumenfly::AXErrorCode::cannotComplete;
using lumenfly::AXErrorCode::success;

namespace {

// Converts to an AXResult of whatever type as well as to AXStatus, so one constant serves readers
// and writers.
const auto failed = std::unexpected(AccessibilityError::operationFailed);

// The one rule: -25204 fails, any other error is an absent value.
template <typename T, typename Convert>
AXResult<T> read(lumenfly::Accessibility* api, const lumenfly::AXElement& element, const QString& name, Convert convert)
{
    if (!api)
        return std::optional<T>();
    auto answer = api->copyAttributeValue(element, name);
    if (answer.error == cannotComplete)
        return failed;
    if (answer.error != success)
        return std::optional<T>();
    // Success does not promise the wanted type: the converter may still give an absent value.
    return convert(answer.value);
}

// A write or an action the application turned down did not happen: a window that never came
// forward must not read as brought forward.
AXStatus status(lumenfly::AXError error)
{
    // Only these two codes fail; with the rest the caller gets an empty, successful status.
    if (error == cannotComplete || error == lumenfly::AXErrorCode::failure)
        return failed;
    return {};
}

} // namespace

AXUIElement AXUIElement::application(lumenfly::Accessibility& api, std::int32_t pid)
{
    return {&api, api.applicationElement(pid)};
}

AXUIElement AXUIElement::systemWide(lumenfly::Accessibility& api)
{
    return {&api, api.systemWideElement()};
}

AXResult<AXAttributeValue> AXUIElement::attribute(const QString& name) const
{
    return read<AXAttributeValue>(api, element, name, [](const AXAttributeValue& value) {
        return value.isNull() ? std::optional<AXAttributeValue>() : std::optional(value);
    });
}

AXResult<lumenfly::AXValue> AXUIElement::valueAttribute(const QString& name) const
{
    return read<lumenfly::AXValue>(api, element, name, [](const AXAttributeValue& value) {
        return value.value() ? std::optional(*value.value()) : std::nullopt;
    });
}

AXResult<QString> AXUIElement::stringAttribute(const QString& name) const
{
    return read<QString>(api, element, name, [](const AXAttributeValue& value) -> std::optional<QString> {
        return value.plain() ? value.plain()->toString() : std::nullopt;
    });
}

AXResult<bool> AXUIElement::boolAttribute(const QString& name) const
{
    return read<bool>(api, element, name, [](const AXAttributeValue& value) -> std::optional<bool> {
        return value.plain() ? value.plain()->toBool() : std::nullopt;
    });
}

AXResult<AXUIElement> AXUIElement::elementAttribute(const QString& name) const
{
    // The new handle takes over this one's service pointer, so it can be read in turn.
    return read<AXUIElement>(api, element, name, [this](const AXAttributeValue& value) -> std::optional<AXUIElement> {
        if (!value.element())
            return std::nullopt;
        return AXUIElement(api, *value.element());
    });
}

AXResult<std::vector<AXUIElement>> AXUIElement::elementsAttribute(const QString& name) const
{
    return read<std::vector<AXUIElement>>(api, element, name,
        [this](const AXAttributeValue& value) -> std::optional<std::vector<AXUIElement>> {
            if (!value.array())
                return std::nullopt;
            std::vector<AXUIElement> elements;
            elements.reserve(value.array()->size());
            for (const auto& member : *value.array()) {
                // One member that is no element makes the whole list absent: from element, text,
                // element the caller gets nothing, not two elements.
                if (!member.element())
                    return std::nullopt;
                elements.emplace_back(api, *member.element());
            }
            return elements;
        });
}

AXResult<std::vector<double>> AXUIElement::unpackAttribute(const QString& name, lumenfly::AXValue::Type type) const
{
    const auto value = valueAttribute(name);
    if (!value)
        return std::unexpected(value.error());
    if (!*value)
        return std::optional<std::vector<double>>();
    // Sized for a rectangle, the largest type returned here; a point of 10, 20 fills the first two
    // places and comes back as two numbers, without the zeros behind them.
    double buffer[4] {};
    if (!(*value)->getValue(type, buffer))
        return std::optional<std::vector<double>>();
    return std::vector<double>(buffer, buffer + (type == lumenfly::AXValue::Type::rect ? 4 : 2));
}

template <typename T>
AXResult<T> AXUIElement::unpackPair(const QString& name, lumenfly::AXValue::Type type) const
{
    const auto numbers = unpackAttribute(name, type);
    if (!numbers)
        return std::unexpected(numbers.error());
    if (!*numbers)
        return std::optional<T>();
    // Uses two numbers, so it fits points and sizes; a rectangle would lose its width and height.
    // unpackAttribute gives at least two, which keeps both indexes in range.
    return T {(**numbers)[0], (**numbers)[1]};
}

AXResult<lumenfly::PointF> AXUIElement::position() const
{
    return unpackPair<lumenfly::PointF>(QStringLiteral("AXPosition"), lumenfly::AXValue::Type::point);
}

AXResult<lumenfly::SizeF> AXUIElement::size() const
{
    return unpackPair<lumenfly::SizeF>(QStringLiteral("AXSize"), lumenfly::AXValue::Type::size);
}

AXResult<std::uint32_t> AXUIElement::windowID() const
{
    // std::in_place with nullopt builds a successful answer holding no value, which callers must
    // keep apart from a failed one.
    if (!api)
        return AXResult<std::uint32_t>(std::in_place, std::nullopt);
    const auto [error, number] = api->getWindow(element);
    if (error == cannotComplete)
        return failed;
    if (error != success)
        return AXResult<std::uint32_t>(std::in_place, std::nullopt);
    return number;
}

AXResult<std::int32_t> AXUIElement::pid() const
{
    if (!api)
        return AXResult<std::int32_t>(std::in_place, std::nullopt);
    const auto [error, pid] = api->getPid(element);
    if (error == cannotComplete)
        return failed;
    if (error != success)
        return AXResult<std::int32_t>(std::in_place, std::nullopt);
    return pid;
}

AXStatus AXUIElement::setAttribute(const QString& name, const AXAttributeValue& value) const
{
    return api ? status(api->setAttributeValue(element, name, value)) : AXStatus();
}

AXStatus AXUIElement::performAction(const QString& action) const
{
    return api ? status(api->performAction(element, action)) : AXStatus();
}

AXStatus AXUIElement::addNotification(lumenfly::AXObserverID observer, const QString& notification) const
{
    if (!api)
        return failed;
    // Unlike status, this fails on each code not listed, so an unknown error never passes for a
    // registration.
    switch (api->addNotification(observer, element, notification)) {
    case success:
    case lumenfly::AXErrorCode::notificationUnsupported:
    case lumenfly::AXErrorCode::notImplemented:
    case lumenfly::AXErrorCode::notificationAlreadyRegistered:
        return {};
    default:
        return failed;
    }
}

bool AXUIElement::setMessagingTimeout(float seconds) const
{
    return api && api->setMessagingTimeout(element, seconds) == success;
}

bool probeAXCanary(lumenfly::Accessibility& api, const lumenfly::Workspace& workspace)
{
    const auto applications = workspace.runningApplications();
    const auto finder = std::ranges::find_if(applications, [](const lumenfly::RunningApplication& application) {
        return application.bundleIdentifier == QStringLiteral("com.apple.finder");
    });
    if (finder == applications.end())
        return false;
    const auto application = AXUIElement::application(api, finder->pid);
    // Must come before the reads below, which would otherwise wait under the timeout in force
    // before; a refusal is ignored and the probe goes on.
    application.setMessagingTimeout(1.0f);
    const auto role = application.role();
    if (!role || !*role || **role != QLatin1String("AXApplication"))
        return false;
    const auto windows = application.windows();
    // A Finder that answers but has no open window also gives false, so false does not prove that
    // the service is silent.
    if (!windows || !*windows || (*windows)->empty())
        return false;
    // One window with the right role is enough; windows whose role cannot be read are passed over.
    for (const auto& window : **windows) {
        const auto windowRole = window.role();
        if (windowRole && *windowRole && **windowRole == QLatin1String("AXWindow"))
            return true;
    }
    return false;
}

} // namespace glassmith
