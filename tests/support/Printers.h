/*
 * Gives GoogleTest the text it prints for these values when a comparison fails. It finds PrintTo
 * through the namespace of the argument's type, so the overloads for Qt's types are global and
 * those for our own types sit in lumenfly.
 */
#pragma once

#include "platform/Workspace.h"
#include "runtime/Geometry.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUrl>

#include <ostream>

// Readable failure messages for the Qt and geometry values tests compare.

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << url.toString().toStdString();
}

// The "Qt(" prefix tells Qt's geometry from ours, which prints bare parentheses.
inline void PrintTo(const QPointF& point, std::ostream* out)
{
    *out << "Qt(" << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << "Qt(" << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << "Qt(" << size.width() << " x " << size.height() << ')';
}

inline void PrintTo(const QRectF& rect, std::ostream* out)
{
    *out << "Qt(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ')';
}

namespace lumenfly {

inline void PrintTo(const PointF& point, std::ostream* out)
{
    *out << '(' << point.x << ", " << point.y << ')';
}

inline void PrintTo(const RectF& rect, std::ostream* out)
{
    *out << '(' << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << " x " << rect.size.height << ')';
}

inline void PrintTo(WorkspaceEvent::Kind kind, std::ostream* out)
{
    // Indexed by the enumerator's value, so the names must keep the order of WorkspaceEvent::Kind
    // and cover each one: value 2 prints didTerminate.
    constexpr const char* names[] = {"willLaunch", "didLaunch", "didTerminate", "didActivate", "didDeactivate",
        "didHide", "didUnhide", "activeSpaceDidChange", "didWake"};
    *out << names[static_cast<int>(kind)];
}

} // namespace lumenfly
