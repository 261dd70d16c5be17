# The desktop tests' private X server and test client, without their gtest fixture.
lumenfly_benchmark(x11 DEPS glassmith lumenfly_platform_sim lumenfly_platform_x11)
target_sources(bench_x11 PRIVATE ${PROJECT_SOURCE_DIR}/tests/desktop/XServer.cpp ${PROJECT_SOURCE_DIR}/tests/desktop/TestClient.cpp)
target_include_directories(bench_x11 PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/desktop)
add_dependencies(bench_x11 x11-test-client)
target_compile_definitions(bench_x11 PRIVATE LUMENFLY_X11_TEST_CLIENT="$<TARGET_FILE:x11-test-client>")
