# The connection manager's CPU at rest on an X server, with no card and connected (run by hand).
wh_bench(connmgr_idle_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ConnmgrIdleBench.cpp DEPS platform_system_childprogram)
if(TARGET connmgr_idle_bench)
  add_dependencies(connmgr_idle_bench WanderhawkConnect modemsim)
  target_compile_definitions(connmgr_idle_bench PRIVATE WH_CONNMGR="$<TARGET_FILE:WanderhawkConnect>"
                                                        WH_MODEMSIM="$<TARGET_FILE:modemsim>")
endif()
