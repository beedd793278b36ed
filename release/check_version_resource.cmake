cmake_minimum_required(VERSION 3.25)
# Checks that a module file carries the version resource of this version.
# Run as: cmake -DDLL=... -DVERSION=1.2.0 -P this file.
file(READ ${DLL} bytes HEX)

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
if(problems)
  message(FATAL_ERROR "${DLL}:\n${problems}")
endif()
message(STATUS "${DLL}: version resource ${VERSION}")
