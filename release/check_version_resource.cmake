cmake_minimum_required(VERSION 3.25)
# Checks that a module file carries the version resource of this version,
# describing the module the file holds.
# Run as: cmake -DDLL=... -DVERSION=1.2.0 -P this file.
file(READ ${DLL} bytes HEX)

# The description each module file must carry, by its name: the module's
# display name, as the host lists it. A module file not named here fails.
set(description_Veltrane "Veltrane biquad filter module (32-bit)")
set(description_VeltraneExact "Veltrane Exact biquad filter module (32-bit)")

# "ABC" as UTF-16LE hex: 410042004300.
function(utf16 text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

set(problems "")
# VS_FIXEDFILEINFO starts with the signature 0xFEEF04BD, little-endian.
if(NOT bytes MATCHES "bd04effe")
  string(APPEND problems "no VS_FIXEDFILEINFO signature\n")
endif()
foreach(text "FileVersion" "ProductVersion" "${VERSION}" "The Veltrane developers")
  utf16("${text}" hex)
  string(TOLOWER "${hex}" hex)
  if(NOT bytes MATCHES "${hex}")
    string(APPEND problems "no string \"${text}\"\n")
  endif()
endforeach()
# The FileDescription string: its key, the key's terminating zero, padding to
# 32 bits, the value and its terminating zero.
get_filename_component(module ${DLL} NAME_WE)
if(NOT DEFINED description_${module})
  string(APPEND problems "no description known for ${module}: add it to ${CMAKE_CURRENT_LIST_FILE}\n")
else()
  utf16("FileDescription" key)
  utf16("${description_${module}}" value)
  string(TOLOWER "${key}0000(0000)?${value}0000" pattern)
  if(NOT bytes MATCHES "${pattern}")
    string(APPEND problems "FileDescription is not \"${description_${module}}\"\n")
  endif()
endif()
if(problems)
  message(FATAL_ERROR "${DLL}:\n${problems}")
endif()
message(STATUS "${DLL}: version resource ${VERSION}, \"${description_${module}}\"")
