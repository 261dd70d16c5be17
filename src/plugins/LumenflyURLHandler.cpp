#include "plugins/LumenflyURLHandler.h"

#include "model/RowProvider.h"
#include "runtime/AppLog.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace lumenfly {

namespace {

constexpr Seconds repeatWindow {0.5};

struct Route {
    const char* path;
    LumenflyURLHandler::Action action;
};

constexpr Route routes[] = {
    {"/new", LumenflyURLHandler::Action::newPlugin},
    {"/add", LumenflyURLHandler::Action::addPlugin},
    {"/more", LumenflyURLHandler::Action::getMorePlugins},
    {"/folder", LumenflyURLHandler::Action::openPluginsFolder},
    {"/guide", LumenflyURLHandler::Action::howPluginsWork},
};

// The plain 8-4-4-4-12 form only: QUuid would also take braces.
std::optional<QUuid> rowIDFrom(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

LumenflyURLHandler::LumenflyURLHandler(const Clock& clock)
    : clock(clock)
{
}

std::optional<LumenflyURLHandler::Parsed> LumenflyURLHandler::parse(const QUrl& url)
{
    if (url.scheme().toLower() != u"lumenfly")
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    QString path = url.path(QUrl::FullyDecoded).toLower();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (host != u"plugins")
        return std::nullopt;
    std::optional<Action> action;
    for (const Route& route : routes) {
        if (path == QLatin1String(route.path))
            action = route.action;
    }
    if (!action)
        return std::nullopt;

    std::optional<QUuid> rowID;
    const QUrlQuery query(url);
    for (const auto& [itemName, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (itemName.toLower() != u"row")
            continue;
        rowID = rowIDFrom(value);
        break;
    }
    return Parsed {*action, rowID};
}

QString LumenflyURLHandler::name(Action action)
{
    switch (action) {
    case Action::newPlugin:
        return QStringLiteral("newPlugin");
    case Action::addPlugin:
        return QStringLiteral("addPlugin");
    case Action::getMorePlugins:
        return QStringLiteral("getMorePlugins");
    case Action::openPluginsFolder:
        return QStringLiteral("openPluginsFolder");
    case Action::howPluginsWork:
        return QStringLiteral("howPluginsWork");
    }
    return {};
}

RowMenuAction LumenflyURLHandler::rowMenuAction(Action action)
{
    switch (action) {
    case Action::newPlugin:
        return RowMenuAction::Kind::newPlugin;
    case Action::addPlugin:
        return RowMenuAction::Kind::addPlugin;
    case Action::getMorePlugins:
        return RowMenuAction::Kind::getMorePlugins;
    case Action::openPluginsFolder:
        return RowMenuAction::Kind::openPluginsFolder;
    case Action::howPluginsWork:
        return RowMenuAction::Kind::howPluginsWork;
    }
    return RowMenuAction::Kind::newPlugin;
}

bool LumenflyURLHandler::handle(const QUrl& url, std::span<const Row> rows)
{
    const auto parsed = parse(url);
    if (!parsed) {
        AppLog::providers().info("lumenfly: неизвестная или чужая ссылка %{public}s", {url.toString(QUrl::FullyEncoded)});
        return false;
    }

    const Row* target = nullptr;
    for (const Row& row : rows) {
        if (!row.provider || row.provider->id() != TabRowType::plugins)
            continue;
        if (!target)
            target = &row;
        if (parsed->rowID && row.id == *parsed->rowID) {
            target = &row;
            break;
        }
    }

    // Keyed by what the link would do, not by its text: row ids that name no row all fall to the
    // first plugins row, so a burst of made-up ids is still one repeat.
    const Seconds now = clock.uptime();
    const DispatchKey key {parsed->action, target ? std::optional(target->id) : std::nullopt};
    if (const auto last = lastDispatch.constFind(key); last != lastDispatch.constEnd() && now - *last < repeatWindow) {
        const QString row = parsed->rowID ? parsed->rowID->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("-");
        AppLog::providers().info("lumenfly: %{public}s row=%{public}s дебаунс", {name(parsed->action), row});
        return false;
    }
    // Also when no row takes it, so the repeat of a link that found none is a repeat.
    lastDispatch.insert(key, now);

    if (!target) {
        AppLog::providers().info("lumenfly: строк Plugins нет, действие %{public}s пропущено", {name(parsed->action)});
        return false;
    }
    target->provider->handleRowMenuAction(rowMenuAction(parsed->action));
    return true;
}

} // namespace lumenfly
