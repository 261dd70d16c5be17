#pragma once

#include <QImage>
#include <QSize>

namespace lumenfly {

// The image scaled down smoothly, keeping its proportions, until it fits within `bound` pixels;
// never enlarged. One that fits already comes back as it is, sharing its pixels. A smaller result
// holds its own pixels, so dropping the original frees them, and carries the scale in its device
// pixel ratio: its size in points stays the original's. Safe on any thread.
QImage fittedImage(QImage image, QSize bound);

} // namespace lumenfly
