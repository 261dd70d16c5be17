#pragma once

#include "XServer.h"

#include <QTemporaryDir>

namespace lumenfly::test {

// What main() set up before the application object: the X server the process's Qt talks to, and
// a home of its own, with the XDG folders the application and its second instances read.
struct X11Session {
    // Null when this machine cannot run one; the tests skip then.
    XServer* server = nullptr;
    QTemporaryDir* home = nullptr;

    static X11Session& current();
};

} // namespace lumenfly::test
