#pragma once

#include <QHash>
#include <QString>

#include <memory>

class QWebEngineProfile;

namespace lumenfly {

class Executor;
class WidgetSchemeHandler;

// What every widget page of the process shares: one off-the-record profile, made on first use,
// whose scheme handler serves each live widget's folder by its origin. One per process, made by
// the composition root; it outlives every host. Main thread only.
class WidgetWeb final {
public:
    // `executor` outlives it; files are read on its blocking pool.
    explicit WidgetWeb(Executor& executor);
    ~WidgetWeb();
    WidgetWeb(const WidgetWeb&) = delete;
    WidgetWeb& operator=(const WidgetWeb&) = delete;

    Executor& executor() const { return *workers; }
    QWebEngineProfile& profile();

    // The folder an origin serves while the returned token lives; an origin without a live
    // folder is answered as not found.
    [[nodiscard]] std::shared_ptr<void> serve(const QString& originHost, const QString& folder);
    // The folder of a live origin, or "".
    QString folderOf(const QString& originHost) const;

private:
    Executor* workers;
    std::unique_ptr<QWebEngineProfile> webProfile;
    std::unique_ptr<WidgetSchemeHandler> schemeHandler;
    std::shared_ptr<QHash<QString, QString>> origins = std::make_shared<QHash<QString, QString>>();
};

} // namespace lumenfly
