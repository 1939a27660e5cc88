# tova: cell-steps per second of the rainfall-runoff model on a synthetic 10 m basin.
#   tova_bench [--side 1000] [--hours 12] [--continuous] [--keep]
if(TARGET tova_lib)
  add_executable(tova_bench ${CMAKE_CURRENT_SOURCE_DIR}/tova_bench.cpp)
  target_link_libraries(tova_bench PRIVATE tova_lib)
endif()
