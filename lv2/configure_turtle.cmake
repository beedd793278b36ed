# Configures a plug-in's Turtle at build time: the ports the generator wrote
# (PORTS, from veltrane_lv2_ports) into the description configured at CMake
# time (TEMPLATE, whose one placeholder left is @VELTRANE_LV2_PORTS@), as OUTPUT.
#   cmake -DTEMPLATE=... -DPORTS=... -DOUTPUT=... -P configure_turtle.cmake
foreach(variable TEMPLATE PORTS OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "configure_turtle.cmake: ${variable} not given")
  endif()
endforeach()
file(READ ${PORTS} VELTRANE_LV2_PORTS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
