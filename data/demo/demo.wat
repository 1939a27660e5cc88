Header                File   :dem_nopit.hdr
Flow Direction Grid   File   :flowdir.grd
Basin Mask     Grid   File   :basin_mask.grd
Log                   File   :basin_mask.log
Outlet Easting     (X coord) :   758205.00
Outlet Northing    (Y coord) :  4037355.00
