# percent-reclass: cells per second and peak memory of whole batch runs.
#   percent_reclass_bench [--sizes 1,4,16,100] [--keep]
if(TARGET percent_reclass_lib)
  add_executable(percent_reclass_bench ${CMAKE_CURRENT_SOURCE_DIR}/percent_reclass_bench.cpp)
  target_link_libraries(percent_reclass_bench PRIVATE percent_reclass_lib)
  target_compile_definitions(percent_reclass_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
