# The whole shell on the simulated desktop, with the shell tests' world.
add_executable(bench_shell ${CMAKE_CURRENT_LIST_DIR}/ShellBench.cpp ${PROJECT_SOURCE_DIR}/tests/shell/ShellWorld.cpp)
target_include_directories(bench_shell PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/shell
  ${PROJECT_SOURCE_DIR}/tests/services)
target_link_libraries(bench_shell PRIVATE lumenfly_shell lumenfly_platform_sim lumenfly_bench_widgets_main)
add_dependencies(benchmarks bench_shell)
