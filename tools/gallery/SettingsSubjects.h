#pragma once

#include "Subjects.h"

namespace lumenfly::gallery {

// The settings window's panes and the first-run wizard's pages, in English and in German.
std::vector<Subject> settingsSubjects();

} // namespace lumenfly::gallery
