# pair-overlay and stack-overlay: cells per second and peak memory of whole batch runs.
#   overlay_bench [--sizes 1,4,16] [--keep]
if(TARGET pair_overlay_lib AND TARGET stack_overlay_lib)
  add_executable(overlay_bench ${CMAKE_CURRENT_SOURCE_DIR}/overlay_bench.cpp)
  target_link_libraries(overlay_bench PRIVATE pair_overlay_lib stack_overlay_lib)
  target_include_directories(overlay_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
