#include "platform/linux/DesktopLaunch.h"

#include "runtime/RegularFile.h"

#include <QFile>

// GIO's headers name a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace lumenfly {

namespace {

template <typename T>
struct GObjectRelease {
    void operator()(T* object) const { g_object_unref(object); }
};

} // namespace

std::optional<QString> DesktopLaunch::launch(const QString& entryPath, const QList<QUrl>& urls)
{
    // GIO opens the entry itself and would wait for ever on a FIFO.
    if (const auto checked = RegularFile::checkRegularOrMissing(entryPath); !checked)
        return QStringLiteral("“%1” cannot be started: %2.").arg(entryPath, checked.error());
    // GIO refuses hidden entries, other types, malformed commands and missing TryExec programs.
    const std::unique_ptr<GDesktopAppInfo, GObjectRelease<GDesktopAppInfo>> info(
        g_desktop_app_info_new_from_filename(QFile::encodeName(entryPath).constData()));
    if (!info)
        return QStringLiteral("“%1” cannot be started: it is not an application, its command is malformed, or its program is not installed.").arg(entryPath);

    std::vector<QByteArray> encoded;
    for (const QUrl& url : urls)
        encoded.push_back(url.toEncoded());
    GList* uris = nullptr;
    for (auto it = encoded.rbegin(); it != encoded.rend(); ++it)
        uris = g_list_prepend(uris, it->data());

    const std::unique_ptr<GAppLaunchContext, GObjectRelease<GAppLaunchContext>> context(g_app_launch_context_new());
    GError* error = nullptr;
    const bool launched = g_app_info_launch_uris(G_APP_INFO(info.get()), uris, context.get(), &error);
    g_list_free(uris);
    if (launched)
        return std::nullopt;
    const QString reason = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return QStringLiteral("“%1” could not be started: %2").arg(entryPath, reason);
}

} // namespace lumenfly
