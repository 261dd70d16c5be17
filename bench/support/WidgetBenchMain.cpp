#include "BeforeApplication.h"
#include "RunBenchmarks.h"

#include <QApplication>

#include <cstdio>

namespace {

// The offscreen platform says so for every window it shows; the figures are right regardless.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")) || type == QtInfoMsg)
        return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

} // namespace

// Widgets need a QApplication, and no display: they are drawn off screen.
int main(int argc, char** argv)
{
    qInstallMessageHandler(quietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (lumenfly::bench::beforeApplication)
        lumenfly::bench::beforeApplication();
    QApplication application(argc, argv);
    return lumenfly::bench::runBenchmarks(argc, argv);
}
