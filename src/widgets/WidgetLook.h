#pragma once

#include <QString>
#include <QWebEngineScript>

namespace lumenfly {

// The panel's light or dark look in widget pages. The engine answers prefers-color-scheme with the
// look it started in, for as long as it runs; where the panel's look is the other one now, every
// colour-scheme media rule of a page is turned to ask for the opposite scheme, so the rules
// written for the panel's look are the ones that apply. Run in a world of its own: the page's
// scripts neither see nor call it.
namespace WidgetLook {

constexpr quint32 world = QWebEngineScript::ApplicationWorld;

// Follows the look from a page's first style sheet on, those added later included.
QWebEngineScript script(bool engineLooksDark, bool looksDark);
// Turns a running page to the look.
QString switchScript(bool looksDark);

} // namespace WidgetLook

} // namespace lumenfly
