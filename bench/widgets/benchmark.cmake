if(LUMENFLY_WEB_WIDGETS)
  # The whole shell with a widgets row on the simulated desktop; the widget scheme registered before the
  # application.
  add_executable(bench_widgets ${CMAKE_CURRENT_LIST_DIR}/WidgetsBench.cpp ${PROJECT_SOURCE_DIR}/tests/shell/ShellWorld.cpp)
  target_include_directories(bench_widgets PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests
    ${PROJECT_SOURCE_DIR}/tests/shell ${PROJECT_SOURCE_DIR}/tests/services)
  target_link_libraries(bench_widgets PRIVATE lumenfly_shell lumenfly_widget_engine lumenfly_platform_sim lumenfly_bench_widgets_main)
  add_dependencies(benchmarks bench_widgets)
endif()
