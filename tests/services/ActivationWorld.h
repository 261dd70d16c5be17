#pragma once

#include "SkyLightWorld.h"

#include "Glassmith/facade/Glassmith.h"
#include "services/WindowActivation.h"
#include "services/WindowActivationRegistry.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumenfly::test {

struct FrontProcessCall {
    ProcessSerialNumber process;
    std::uint32_t window = 0;
    std::uint32_t options = 0;

    bool operator==(const FrontProcessCall&) const = default;
};

// One application, "Editor", on the simulated desktop with the SkyLight library, the window module
// (not started) and window activation over them. Windows get a label, by which the accessibility
// writes and presses made on them read back as steps such as "set AXMain A" or "press AXRaise A"
// ("app" for the application element).
class ActivationWorld : public SkyLightWorld {
public:
    struct Options {
        Symbols symbols;
        // What the front-process call answers.
        std::int32_t frontProcessResult = 0;
    };

    ActivationWorld() : ActivationWorld(Options {}) {}
    explicit ActivationWorld(Options options) : options(options) {}

    // Stop tracking and let the module's work end before the world goes.
    ~ActivationWorld()
    {
        facade->stop();
        executor.advance(Seconds(60));
    }

    std::uint32_t window(const QString& label, SimDesktop::WindowSpec spec = {})
    {
        spec.pid = pid;
        const auto number = desktop.createWindow(spec);
        labels[label] = number;
        return number;
    }
    std::uint32_t number(const QString& label) const { return labels.at(label); }

    RunningApplication app() { return *desktop.workspace().runningApplication(pid); }

    // The tile as the listing would make it, without a captured window.
    WindowInfo info(const QString& label) const
    {
        WindowInfo made;
        made.id = number(label);
        made.title = QStringLiteral("Untitled");
        made.frame = {100, 100, 800, 600};
        made.pid = pid;
        return made;
    }

    glassmith::CapturedWindow captured(const QString& label)
    {
        glassmith::CapturedWindow made;
        made.id = number(label);
        made.ownerPID = pid;
        made.axElement = glassmith::AXUIElement(&context.platform.accessibility, *sim().windowElement(made.id));
        made.appAxElement = glassmith::AXUIElement::application(context.platform.accessibility, pid);
        return made;
    }

    // The accessibility writes and presses so far, in order, with the queue they ran on when asked.
    std::vector<QString> steps(bool withQueue = false)
    {
        std::vector<QString> made;
        for (const auto& call : sim().callLog()) {
            QString verb;
            if (call.call == QLatin1String("setAttributeValue"))
                verb = QStringLiteral("set");
            else if (call.call == QLatin1String("performAction"))
                verb = QStringLiteral("press");
            else
                continue;
            QString step = verb + u' ' + call.attribute + u' ' + labelOf(call.element);
            if (withQueue)
                step += QStringLiteral(" on ") + call.queue;
            made.push_back(step);
        }
        return made;
    }
    // How often the application element's "AXWindows" was read.
    int windowListReads()
    {
        int count = 0;
        for (const auto& call : sim().callLog())
            count += call.call == QLatin1String("copyAttributeValue") && call.attribute == QLatin1String("AXWindows");
        return count;
    }
    std::size_t activations() { return desktop.workspace().activationRequests().size(); }
    // Each activation must come without options.
    bool activationsHaveNoOptions()
    {
        for (const auto& request : desktop.workspace().activationRequests()) {
            if (request.pid != pid || request.options != ActivationOptions {})
                return false;
        }
        return true;
    }

    void settle() { executor.runUntilIdle(); }

    const Options options;
    std::vector<FrontProcessCall> frontProcessCalls;
    const bool isInstalled = install();
    std::int32_t pid = launch(QStringLiteral("Editor"));
    SkyLightLoader loader {context};
    std::shared_ptr<glassmith::Glassmith> facade = glassmith::Glassmith::create(context);
    std::shared_ptr<WindowActivationRegistry> registry = std::make_shared<WindowActivationRegistry>(facade, executor.clock());
    std::optional<WindowActivation> activation {std::in_place, context, loader, registry};

private:
    bool install()
    {
        Symbols symbols = options.symbols;
        const bool withFrontProcess = std::exchange(symbols.frontProcess, false);
        installSkyLight(symbols);
        if (withFrontProcess) {
            desktop.privateLibraries().addSymbol(glassmith::SkyLight::path, QStringLiteral("_SLPSSetFrontProcessWithOptions"),
                glassmith::SkyLight::SetFrontProcessWithOptions(
                    [this](const ProcessSerialNumber* process, std::uint32_t window, std::uint32_t options) {
                        frontProcessCalls.push_back({*process, window, options});
                        return this->options.frontProcessResult;
                    }));
        }
        return true;
    }

    QString labelOf(const AXElement& element)
    {
        if (element.id == 0)
            return QStringLiteral("app");
        for (const auto& [label, number] : labels) {
            if (sim().windowElement(number) == element)
                return label;
        }
        return QStringLiteral("?");
    }

    std::map<QString, std::uint32_t> labels;
};

} // namespace lumenfly::test
