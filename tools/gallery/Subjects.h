#pragma once

#include "runtime/Localization.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly::gallery {

class Sheet;

// One picture of the gallery: a file name stem and how to compose its sheet. A sheet is built
// anew for each look, after the application took that look's palette.
struct Subject {
    QString name;
    // Also drawn in the dark palette.
    bool isAlsoDark = false;
    std::function<std::unique_ptr<Sheet>(const Localization& localization)> make;
};

std::vector<Subject> subjects();

} // namespace lumenfly::gallery
