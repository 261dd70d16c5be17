#pragma once

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QString>

#include <optional>

// The set-up the picture-drawing tools share, so each draws the same way off screen.
namespace lumenfly::tools {

// Before the application is made: the offscreen platform warns about every popup it shows,
// though the pictures are right regardless.
void silenceOffscreenWarnings();
// After the application is made: its name, an icon theme and the Fusion style.
void prepareApplication(const QString& name);

// The dark look in the Fusion style.
QPalette darkPalette();

// The folder the pictures go to, made if missing; says why on stderr when it cannot be.
std::optional<QDir> outputFolder(const char* tool, const QString& path);
// Writes `image` as `name`.png into `out` and names it with its size on stdout; false, and why
// on stderr, when it cannot be written.
bool writePicture(const char* tool, const QDir& out, const QString& name, const QImage& image);

} // namespace lumenfly::tools
