wh_bench(connmgr_history_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ConnmgrHistoryBench.cpp DEPS connmgr_services)
# The history folder is named after the application title of the string table.
if(TARGET connmgr_history_bench)
  wh_resources(connmgr_history_bench DIR ${WH_ROOT}/connmgr FILES STRINGS:services/tests/res/strings.txt)
endif()
