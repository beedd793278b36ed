cmake_minimum_required(VERSION 3.25)
# Reads the tables of the built DLL with objdump and checks what a 32-bit
# Windows host relies on. Run as: cmake -DOBJDUMP=... -DDLL=... -P this file.
#  - a 32-bit PE image (pei-i386);
#  - exactly one export, by the undecorated name `main` (no _main, no main@4);
#  - imports only from DLLs that come with Windows: the C and C++ runtimes,
#    libgcc and winpthread are linked in statically;
#  - no instruction names an SSE register: the floating-point work is on the
#    x87 unit, whose control word the module saves and loads.

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

set(problems "")

if(NOT headers MATCHES "file format pei-i386")
  string(APPEND problems "not a 32-bit x86 PE image\n")
endif()

# Export table: the name pointer table lists every exported name; the export
# address table every export, named or not.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names_block "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" name_lines "${names_block}")
set(exported "")
foreach(line IN LISTS name_lines)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND exported "${name}")
endforeach()
if(NOT exported STREQUAL "main")
  string(APPEND problems "exported names are [${exported}], expected exactly [main]\n")
endif()
string(REGEX MATCH "Export Address Table -- Ordinal Base[^\n]*\n([^\n]+\n)*" addresses_block "${headers}")
string(REGEX MATCHALL "\\+base\\[" address_lines "${addresses_block}")
list(LENGTH address_lines export_count)
if(NOT export_count EQUAL 1)
  string(APPEND problems "${export_count} entries in the export address table, expected 1\n")
endif()

# Import table.
set(windows_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${headers}")
if(NOT import_lines)
  string(APPEND problems "no import table found\n")
endif()
set(imported "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imported "${dll}")
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST windows_dlls)
    string(APPEND problems "imports ${dll}, which Windows does not ship\n")
  endif()
endforeach()

# Instructions.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -d ${DLL} failed")
endif()
string(REGEX MATCHALL "[^\n]*%xmm[0-7][^\n]*" sse_lines "${code}")
list(LENGTH sse_lines sse_count)
if(sse_count GREATER 0)
  list(GET sse_lines 0 first)
  string(APPEND problems "${sse_count} instructions use SSE registers, the first: ${first}\n")
endif()

if(problems)
  message(FATAL_ERROR "${DLL}:\n${problems}")
endif()
message(STATUS "${DLL}: exports [${exported}], imports [${imported}], x87 only")
