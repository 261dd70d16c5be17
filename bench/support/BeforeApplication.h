#pragma once

namespace lumenfly::bench {

// What a benchmark executable must do before its QApplication is made (web pages register their
// scheme), defined by at most one of its sources; most define none.
[[gnu::weak]] void beforeApplication();

} // namespace lumenfly::bench
