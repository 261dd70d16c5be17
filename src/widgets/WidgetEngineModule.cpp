#include "widgets/WidgetEngineModule.h"

#include "runtime/AppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#if LUMENFLY_WEB_WIDGETS
#include <QOpenGLContext>
#endif

#include <dlfcn.h>

#if LUMENFLY_WEB_WIDGETS
QT_BEGIN_NAMESPACE
// Qt's own, as the web engine makes it when it is linked in from the start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE
#endif

namespace lumenfly {

namespace {

WidgetEngine::Make& linkedIn()
{
    static WidgetEngine::Make make;
    return make;
}

QStringList modulePlaces()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return {QDir::cleanPath(programFolder.filePath(QStringLiteral(LUMENFLY_WIDGET_ENGINE_INSTALLED))),
        QStringLiteral(LUMENFLY_WIDGET_ENGINE_BUILT)};
}

// The engine draws its pages through OpenGL in a context shared with every other; made here, as
// the engine would have made it at start, the first time a page is shown.
void shareOpenGLContexts()
{
#if LUMENFLY_WEB_WIDGETS
    if (qt_gl_global_share_context())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto* context = new QOpenGLContext(qGuiApp);
    if (!context->create()) {
        AppLog::providers().error("widget engine: %{public}s", {QStringLiteral("no OpenGL context")});
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
#endif
}

WidgetEngineModule::Entry loadEntry()
{
    static const WidgetEngineModule::Entry entry = [] {
        QStringList failures;
        for (const QString& place : modulePlaces()) {
            if (!QFileInfo::exists(place))
                continue;
            shareOpenGLContexts();
            // Never closed: the engine cannot be unloaded once it has started.
            void* module = ::dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                failures << QString::fromLocal8Bit(::dlerror());
                continue;
            }
            if (auto* found = reinterpret_cast<WidgetEngineModule::Entry>(::dlsym(module, WidgetEngineModule::entryPoint)))
                return found;
            failures << place + QStringLiteral(": no ") + QLatin1String(WidgetEngineModule::entryPoint);
        }
        if (failures.isEmpty())
            failures << QStringLiteral("not found in ") + modulePlaces().join(QStringLiteral(", "));
        AppLog::providers().error("widget engine: %{public}s", {failures.join(QStringLiteral("; "))});
        return WidgetEngineModule::Entry {};
    }();
    return entry;
}

} // namespace

std::unique_ptr<WidgetEngine> WidgetEngineModule::make(const WidgetEngine::Setup& setup)
{
    if (const auto& make = linkedIn())
        return make(setup);
    const Entry entry = loadEntry();
    return entry ? std::unique_ptr<WidgetEngine>(entry(setup)) : nullptr;
}

void WidgetEngineModule::use(WidgetEngine::Make make)
{
    linkedIn() = std::move(make);
}

} // namespace lumenfly
