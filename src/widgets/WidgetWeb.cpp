/*
 * Holds what the widget pages share and lends it out through weak references: the engine's
 * callbacks, the tokens of serve(), the sandbox answer and the picture keepers each lock a shared
 * pointer first, and do nothing or answer with an empty string once this object is gone. The
 * sandbox check and the engine start each happen on first use and are not repeated. engine()
 * asserts that pages may be shown, so sandbox() has to have answered before it is called.
 */
#include "widgets/WidgetWeb.h"

#include "runtime/Executor.h"
#include "widgets/WidgetWebView.h"

namespace lumenfly {

WidgetWeb::WidgetWeb(Executor& executor, SandboxCheck sandboxCheck, WidgetEngine::Make makeEngine)
    : workers(&executor)
    , sandboxCheck(std::move(sandboxCheck))
    , makeEngine(std::move(makeEngine))
{
}

WidgetWeb::~WidgetWeb()
{
    // A view that its host has already deleted reads as null here, and deleting null does nothing.
    for (const auto& view : std::as_const(views))
        delete view.data();
    webEngine.reset();
}

WebEngineSandbox::State WidgetWeb::sandbox()
{
    if (!isSandboxChecked) {
        // Set before the check is posted, so calls made while it runs return `checking` and start
        // no second one.
        isSandboxChecked = true;
        workers->blockingPool().post([check = sandboxCheck ? sandboxCheck : &WebEngineSandbox::ofThisProcess, &main = workers->main(),
                                         state = std::weak_ptr(sandboxState)] {
            const WebEngineSandbox::State answer = check();
            main.post([state, answer] {
                if (auto live = state.lock())
                    live->set(answer);
            });
        });
    }
    return *sandboxState;
}

WidgetEngine* WidgetWeb::engine()
{
    Q_ASSERT(canShowPages());
    if (!hasTriedEngine) {
        // Set before the attempt: a failed start is not tried again, and later calls return null.
        hasTriedEngine = true;
        webEngine = makeEngine(WidgetEngine::Setup {
            .executor = *workers,
            .folderOf = [origins = std::weak_ptr(origins)](const QString& originHost) {
                auto live = origins.lock();
                return live ? live->value(originHost).folder : QString();
            },
            .openOutside = [opener = std::weak_ptr(urlOpener)](const QUrl& url) {
                if (auto open = opener.lock(); open && *open)
                    (*open)(url);
            },
            .language = [code = std::weak_ptr(language)] {
                auto live = code.lock();
                return live && *live ? (*live)() : QString();
            },
        });
    }
    return webEngine.get();
}

std::shared_ptr<void> WidgetWeb::serve(const QString& originHost, const QString& folder)
{
    // A new origin starts at zero hosts. Serving a known one again replaces its folder for all its
    // hosts.
    Served& served = (*origins)[originHost];
    served.folder = folder;
    ++served.hosts;
    // Several hosts of one folder share its origin: it goes with the last of them.
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr(origins), originHost](void*) {
        auto live = weak.lock();
        if (!live)
            return;
        // With two tokens, releasing the first leaves hosts at 1 and the entry in place; releasing
        // the second makes it 0 and erases it.
        if (auto found = live->find(originHost); found != live->end() && --found->hosts <= 0)
            live->erase(found);
    });
}

QString WidgetWeb::folderOf(const QString& originHost) const
{
    return origins->value(originHost).folder;
}

void WidgetWeb::openOutside(const QUrl& url) const
{
    if (*urlOpener)
        (*urlOpener)(url);
}

void WidgetWeb::adopt(WidgetWebView& view)
{
    // Views are all there is to hear a change of look by while pages live.
    view.onLookChange = [this, shown = QPointer(&view)] {
        if (webEngine && shown)
            webEngine->followLook(*shown);
    };
    // Entries of deleted views have become null; dropping them keeps the list from growing with
    // each view made.
    views.removeAll(QPointer<WidgetWebView>());
    views.append(QPointer(&view));
}

std::function<void(const QString&, const QImage&)> WidgetWeb::pictureKeeper() const
{
    return [weak = std::weak_ptr(pictures)](const QString& file, const QImage& picture) {
        if (auto kept = weak.lock())
            kept->insert(file, picture);
    };
}

} // namespace lumenfly
