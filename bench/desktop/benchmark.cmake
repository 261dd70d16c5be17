# The running application on a private X server, measured from outside by run.sh: the driver
# presses the keys through XTest and watches the server for the panel's first frame.
add_executable(desktop-driver ${CMAKE_CURRENT_LIST_DIR}/DesktopDriver.cpp)
target_link_libraries(desktop-driver PRIVATE PkgConfig::XCB)
add_dependencies(benchmarks desktop-driver lumenfly)
# memory.sh opens the windows it measures with the X11 test client.
add_dependencies(benchmarks x11-test-client)
# storm.sh: the desktop filling up and emptying in storms.
add_executable(desktop-storm ${CMAKE_CURRENT_LIST_DIR}/StormDriver.cpp)
target_link_libraries(desktop-storm PRIVATE PkgConfig::XCB)
add_dependencies(benchmarks desktop-storm)
# start.sh: the time to the tray icon and the weight when idle, measured by being the tray.
add_executable(start-driver ${CMAKE_CURRENT_LIST_DIR}/StartDriver.cpp)
target_link_libraries(start-driver PRIVATE PkgConfig::XCB)
add_dependencies(benchmarks start-driver)
