#pragma once

// Whether a menu of this application is open, for key handling that must stand aside meanwhile.
// Main thread only.
namespace lumenfly {

// Starts following menus; later calls do nothing. Needs the application object.
void observeMenuTracking();

// From the moment a menu opens until the last open one, submenus included, has closed.
bool isMenuTracking();

} // namespace lumenfly
