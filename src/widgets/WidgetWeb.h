#pragma once

#include "runtime/Observable.h"
#include "widgets/WebEngineSandbox.h"
#include "widgets/WidgetEngine.h"
#include "widgets/WidgetEngineModule.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class Executor;
class WidgetWebView;

// What every widget page of the process shares: the web engine, loaded when the first page is made,
// which serves each live widget's folder by its origin. One per process, made by the composition
// root; it outlives every host. Main thread only.
class WidgetWeb final {
public:
    using SandboxCheck = std::function<WebEngineSandbox::State()>;

    // `executor` outlives it; files are read on its blocking pool. `sandboxCheck` is asked once, on
    // that pool, when the sandbox is first asked about: it makes a child process and waits for it.
    // `makeEngine` starts the engine.
    explicit WidgetWeb(Executor& executor, SandboxCheck sandboxCheck = &WebEngineSandbox::ofThisProcess,
        WidgetEngine::Make makeEngine = &WidgetEngineModule::make);
    ~WidgetWeb();
    WidgetWeb(const WidgetWeb&) = delete;
    WidgetWeb& operator=(const WidgetWeb&) = delete;

    Executor& executor() const { return *workers; }

    // Whether pages may be shown here: where the engine cannot sandbox them and the user has not
    // turned its sandbox off, starting it would end the whole process. `checking` until the check
    // answers; observers are told then.
    WebEngineSandbox::State sandbox();
    bool canShowPages() { return WebEngineSandbox::letsPagesRun(sandbox()); }
    [[nodiscard]] Subscription observeSandbox(std::function<void(const WebEngineSandbox::State&)> onChange)
    {
        return sandboxState->observe(std::move(onChange));
    }
    // Starts the engine: only where canShowPages(). Null where it cannot be loaded.
    WidgetEngine* engine();
    bool isEngineStarted() const { return webEngine != nullptr; }

    // The folder an origin serves while one of the returned tokens lives; an origin without a
    // live folder is answered as not found.
    [[nodiscard]] std::shared_ptr<void> serve(const QString& originHost, const QString& folder);
    // The folder of a live origin, or "".
    QString folderOf(const QString& originHost) const;

    // How a web link the user clicked in a widget opens (the desktop's URL opener); none opens
    // nothing.
    void setURLOpener(std::function<void(const QUrl&)> opener) { *urlOpener = std::move(opener); }
    // The application's language ("pt-BR"), which pages read as the browser's: their dates and
    // numbers are then written in it.
    void setLanguage(std::function<QString()> code) { *language = std::move(code); }
    void openOutside(const QUrl& url) const;

    // A view of a page: the engine goes only after every view still around, so no page outlives
    // it.
    void adopt(WidgetWebView& view);

    // The stored pictures read or written so far, by file: rows are made anew at every opening, and
    // their hosts then show a picture without reading the disk again.
    QImage picture(const QString& file) const { return pictures->value(file); }
    void forgetPicture(const QString& file) { pictures->remove(file); }
    // Also for a write that ends after its host: held weakly, it does nothing once this is gone.
    std::function<void(const QString& file, const QImage& picture)> pictureKeeper() const;

private:
    // An origin's folder and how many hosts serve it now.
    struct Served {
        QString folder;
        int hosts = 0;
    };

    Executor* workers;
    SandboxCheck sandboxCheck;
    bool isSandboxChecked = false;
    // Shared so that an answer arriving after this is gone finds nothing to set.
    std::shared_ptr<Observable<WebEngineSandbox::State>> sandboxState =
        std::make_shared<Observable<WebEngineSandbox::State>>(WebEngineSandbox::State::checking);
    WidgetEngine::Make makeEngine;
    bool hasTriedEngine = false;
    std::unique_ptr<WidgetEngine> webEngine;
    std::shared_ptr<QHash<QString, Served>> origins = std::make_shared<QHash<QString, Served>>();
    // Shared with the engine's pages, which open links the user clicked through it.
    std::shared_ptr<std::function<void(const QUrl&)>> urlOpener = std::make_shared<std::function<void(const QUrl&)>>();
    std::shared_ptr<std::function<QString()>> language = std::make_shared<std::function<QString()>>();
    QList<QPointer<WidgetWebView>> views;
    std::shared_ptr<QHash<QString, QImage>> pictures = std::make_shared<QHash<QString, QImage>>();
};

} // namespace lumenfly
