# catchment-outline: a whole batch run on synthetic DEMs drained by sinkfiller to their lowest
# edge cell and routed by flow-routing.
#   catchment_outline_bench BUILD_DIR WORK_DIR [--sizes 1,4,16,100] [--repeat N]
if(TARGET catchment_outline_lib AND TARGET sinkfiller_lib AND TARGET flow_routing_lib)
  add_executable(catchment_outline_bench ${CMAKE_CURRENT_SOURCE_DIR}/catchment_outline_bench.cpp)
  target_link_libraries(catchment_outline_bench PRIVATE hs_framework hs_flow_grids)
  target_compile_definitions(catchment_outline_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
