#include "app/DisplayCheck.h"
#include "app/LumenflyApplication.h"
#include "app/SingleInstance.h"
#include "app/TrayIcon.h"
#include "runtime/BuildSettings.h"

#include <QApplication>

#include <cstdio>

#include <malloc.h>

namespace {

// The application's own links among the command line's arguments, as a desktop hands them over.
QList<QUrl> linksIn(const QStringList& arguments)
{
    QList<QUrl> links;
    for (const QString& argument : arguments.mid(1)) {
        const QUrl url(argument);
        if (url.scheme().compare(QStringLiteral("lumenfly"), Qt::CaseInsensitive) == 0)
            links << url;
    }
    return links;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace lumenfly;
    // Window captures come and go by the megabyte on worker threads; with a fixed threshold they are
    // always mapped on their own and given back when freed, instead of raising it and staying in
    // those threads' heaps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (const auto reason = missingDisplayReason()) {
        std::fprintf(stderr, "lumenfly: %s\n", qPrintable(*reason));
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenfly"));
    QApplication::setApplicationVersion(QStringLiteral(LUMENFLY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(LUMENFLY_BUNDLE_ID));
    // The panel and settings come and go; the application lives in the tray until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start hands its links to the first, which opens the panel for a start without any,
    // and leaves.
    const QList<QUrl> links = linksIn(QApplication::arguments());
    auto instance = SingleInstance::claim(SingleInstance::socketPath(Paths::processEnvironment()), links);
    if (!instance) {
        if (const auto& failure = instance.error().failure) {
            std::fprintf(stderr, "lumenfly: %s\n", qPrintable(*failure));
            return 1;
        }
        return 0;
    }

    LumenflyApplication lumenfly(Paths::fromEnvironment());
    // Once the platform has chosen the icon theme, which holds the installed icon.
    QApplication::setWindowIcon(TrayIcon::applicationIcon());
    lumenfly.openURLs(links);
    lumenfly.serve(std::move(*instance));
    return application.exec();
}
