# sinkfiller: cells per second and peak memory of a batch run on synthetic fractal DEMs of 1, 4
# and 16 million cells and on Jacksboro.
#   sinkfiller_bench [--sizes 1,4,16] [--no-jacksboro] [--keep]
# sinkfiller_compare runs the sinkfiller of two builds in turns on the same DEMs and compares their
# outputs byte for byte:
#   sinkfiller_compare OLD_BUILD NEW_BUILD WORK_DIR [--sizes 4,16] [--runs 5] [--pits-map]
# make_dem writes one synthetic DEM and its header (the generator of terrain/common/synthetic_dem.hpp):
#   make_dem ncols nrows seed output-stem [flt|grd]
add_executable(make_dem ${CMAKE_CURRENT_SOURCE_DIR}/make_dem.cpp)
target_link_libraries(make_dem PRIVATE hs_framework)
if(TARGET sinkfiller_lib)
  add_executable(sinkfiller_bench ${CMAKE_CURRENT_SOURCE_DIR}/sinkfiller_bench.cpp)
  target_link_libraries(sinkfiller_bench PRIVATE sinkfiller_lib)
  target_compile_definitions(sinkfiller_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_executable(sinkfiller_compare ${CMAKE_CURRENT_SOURCE_DIR}/sinkfiller_compare.cpp)
  target_link_libraries(sinkfiller_compare PRIVATE hs_framework)
  target_compile_definitions(sinkfiller_compare PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
