/*
 * Runs the real preview code against a simulated desktop, with a capture picture and an executor
 * that moves only when told to. Windows and clipboard entries are registered first, then found
 * again by number or id when a preview asks for them. Thumbnail requests wait until answer() is
 * called for their file.
 */
#include "PreviewWorld.h"

#include "Fixtures.h"
#include "providers/clipboard/ClipboardProvider.h"

namespace lumenfly::gallery {

void HeldThumbnailer::thumbnail(const QUrl& file, SizeF, double, Completion completion)
{
    waiting.emplace(file, std::move(completion));
}

bool HeldThumbnailer::answer(const QUrl& file, std::expected<QImage, QString> result)
{
    auto [first, last] = waiting.equal_range(file);
    if (first == last)
        return false;
    // Taken out of the map before any of them runs: a completion may ask for the same file again,
    // and that new request then waits for the next answer().
    std::vector<Completion> completions;
    for (auto request = first; request != last; ++request)
        completions.push_back(std::move(request->second));
    waiting.erase(first, last);
    for (auto& completion : completions)
        completion(result);
    return true;
}

// Each service is built from the ones before it, so the members must be declared in this order.
PreviewWorld::PreviewWorld()
    : platform(test::withWindowServer(desktop.platform(), captures))
    , context(platform, executor)
    , facade(glassmith::Glassmith::create(context))
    , generator(facade, listing)
    , previews(generator, thumbnailer, executor)
{
    desktop.windows().attachExecutor(&executor);
    desktop.windows().setCallLogEnabled(false);
    captures.picture = fixtures::windowPicture(QSize(1280, 800));
    SimDesktop::LaunchSpec launch;
    launch.bundleIdentifier = QStringLiteral("org.example.Editor");
    launch.localizedName = QStringLiteral("Editor");
    pid = desktop.launchApp(launch);
    previews.windowInfoProvider = [this](std::uint32_t number) -> std::optional<WindowInfo> {
        const auto found = windows.find(number);
        return found == windows.end() ? std::nullopt : std::optional(found->second);
    };
}

// Whatever is still loading ends before the services go.
PreviewWorld::~PreviewWorld()
{
    // Members are still alive in the destructor's body, so late work can reach them.
    executor.advance(Seconds(60));
}

std::uint32_t PreviewWorld::addWindow(const QString& title)
{
    SimDesktop::WindowSpec shape;
    shape.pid = pid;
    shape.title = title;
    // The same size as the capture picture set in the constructor.
    shape.frame = {100, 100, 1280, 800};
    const auto id = desktop.createWindow(shape);
    captures.pictured.insert(id);
    glassmith::CapturedWindow captured;
    captured.id = id;
    captured.ownerPID = pid;
    captured.bounds = shape.frame;
    captured.axElement = glassmith::AXUIElement(&desktop.windows(), *desktop.windows().windowElement(id));
    WindowInfo info;
    info.id = id;
    info.title = title;
    info.frame = shape.frame;
    info.pid = pid;
    info.capturedWindow = captured;
    windows.emplace(id, info);
    return id;
}

RowItem PreviewWorld::clipboardItem(std::shared_ptr<ClipboardEntry> entry)
{
    entries.emplace(entry->id, entry);
    return ClipboardProvider::makeItem(*entry);
}

PreviewPopover::ClipboardLookup PreviewWorld::lookup()
{
    // Reads the entries at call time, so those added later are found too; an unknown id gives
    // null.
    return [this](const QUuid& id) -> std::shared_ptr<const ClipboardEntry> {
        const auto found = entries.find(id);
        return found == entries.end() ? nullptr : found->second;
    };
}

void PreviewWorld::run()
{
    // Work already queued may start delays; the second lets the short ones pass, and the last call
    // finishes what they queued.
    executor.runUntilIdle();
    executor.advance(Seconds(1));
    executor.runUntilIdle();
}

} // namespace lumenfly::gallery
