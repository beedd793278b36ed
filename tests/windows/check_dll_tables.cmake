cmake_minimum_required(VERSION 3.25)
# Reads the tables of the built DLL with objdump and checks what a 32-bit
# Windows host relies on. Run as: cmake -DOBJDUMP=... -DDLL=... -P this file.
#  - a 32-bit PE image (pei-i386);
#  - exactly one export, by the undecorated name `main` (no _main, no main@4);
#  - imports only from DLLs that come with Windows: the C and C++ runtimes,
#    libgcc and winpthread are linked in statically;
#  - the module's own code (every function of namespace veltrane, and the
#    entry) does no x87 arithmetic, comparison or conversion: its floating-point
#    work is in SSE2 registers, as on x86-64. x87 registers only carry float
#    and double results across calls, as the 32-bit calling convention wants
#    (fld/fst/fstp). The design and every sample routine are among the
#    functions checked, so the check cannot pass for want of symbols;
#  - the control-word stores and loads remain, on both units: Veltrane's
#    save_and_mask (the caller's x87 environment and MXCSR stored, the masked
#    words loaded), restore (both put back), load_truncating (the words in
#    force read, their truncating form loaded) and load (words put back).
# -DEXACT=ON (Veltrane Exact) requires its own scope instead: the caller's
# words read, and where they are not round to nearest already, the control
# words (and, where the caller unmasks an x87 exception, the environment)
# stored and round to nearest loaded (save_and_load_nearest), then put back
# (restore: the environment or the control word, and MXCSR). -DSTRIPPED=ON checks the tables only.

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

# A stripped copy (-DSTRIPPED=ON, the release package) has no symbols to find
# the module's functions by: only its tables are checked; the code is checked
# on the unstripped file it was made from.
if(STRIPPED)
  if(problems)
    message(FATAL_ERROR "${DLL}:\n${problems}")
  endif()
  message(STATUS "${DLL}: exports [${exported}], imports [${imported}] (stripped: code checked before stripping)")
  return()
endif()

# Instructions, function by function: objdump prints each as "<address> <name>:"
# and its instructions, one a line ("<address>:\t<mnemonic> <operands>"), up to
# an empty line.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -d ${DLL} failed")
endif()
string(REGEX MATCHALL "\n[0-9a-f]+ <(__ZN8veltrane|_veltrane_main)[^\n]*>:\n([^\n]+\n)*" functions "${code}")

# x87 instructions that compute: arithmetic (with integer operands too), square
# root, scaling, remainders, rounding, transcendentals, sign and exponent work,
# comparisons and classification, integer conversions and constant loads.
set(x87_work "^f(i?(add|sub|subr|mul|div|divr)[slt]?p?|sqrt|scale|prem1?|rndint|sin|cos|sincos|ptan|patan|2xm1|yl2xp?1?|abs|chs|xtract|u?comi?p?p?[slt]?|icomp?[sl]?|tst|xam|ild[sl]?l?|istp?[sl]?l?|isttp[sl]?l?|ld(z|1|pi|l2e|l2t|lg2|ln2))$")

set(checked "")
set(x87_count 0)
foreach(function IN LISTS functions)
  string(REGEX MATCH "<[^>]+>:" name "${function}")
  string(REGEX REPLACE "^<(.*)>:$" "\\1" name "${name}")
  list(APPEND checked "${name}")
  string(REGEX MATCHALL "\tf[a-z0-9]*" x87_mnemonics "${function}")
  foreach(tabbed IN LISTS x87_mnemonics)
    string(STRIP "${tabbed}" mnemonic)
    if(mnemonic MATCHES "${x87_work}")
      math(EXPR x87_count "${x87_count} + 1")
      if(x87_count LESS_EQUAL 5)
        string(APPEND problems "x87 arithmetic in ${name}: ${mnemonic}\n")
      endif()
    endif()
  endforeach()
  # What the control-word functions must still do.
  set(needs "")
  if(name MATCHES "fp_control13save_and_maskEv$")
    set(needs fnstcw stmxcsr fnstenv fldcw ldmxcsr)
  elseif(name MATCHES "fp_control15load_truncatingEv$")
    set(needs fnstcw stmxcsr fldcw ldmxcsr)
  elseif(name MATCHES "fp_control4loadERKNS0_12ControlWordsE$")
    set(needs fldcw ldmxcsr)
  elseif(name MATCHES "fp_control21save_and_load_nearestEv$")
    set(needs fnstcw fnstenv fldcw stmxcsr ldmxcsr)
  elseif(name MATCHES "fp_control7restoreERKNS0_11ThreadWordsE$")
    set(needs fldenv fldcw ldmxcsr)
  endif()
  foreach(mnemonic IN LISTS needs)
    if(NOT function MATCHES "\t${mnemonic} ")
      string(APPEND problems "${name} has no ${mnemonic}\n")
    endif()
  endforeach()
endforeach()
if(x87_count GREATER 5)
  string(APPEND problems "... ${x87_count} x87 arithmetic instructions in all\n")
endif()

string(JOIN "\n" checked_lines ${checked})
# The scopes each module runs its calls under: Veltrane's masked scope around
# every call and truncating regime around coefficient work; Veltrane Exact's
# round-to-nearest scope around every call (-DEXACT=ON).
if(EXACT)
  set(fp_required fp_control21save_and_load_nearestEv fp_control7restoreERKNS0_11ThreadWordsE)
else()
  set(fp_required
    fp_control13save_and_maskEv fp_control7restoreERKNS0_11ThreadWordsE
    fp_control15load_truncatingEv fp_control4loadERKNS0_12ControlWordsE)
endif()
foreach(required
    _veltrane_main
    Module19design_coefficientsEfff
    Module21process_economy_plainEii Module21process_economy_voltsEii
    Module22process_economy_customEii Module18process_fast_plainEii
    Module18process_fast_voltsEii Module19process_fast_customEii
    Module18process_with_sleepEii
    ${fp_required})
  if(NOT checked_lines MATCHES "${required}")
    string(APPEND problems "no function ${required} in the disassembly (stripped?)\n")
  endif()
endforeach()
list(LENGTH checked checked_count)

if(problems)
  message(FATAL_ERROR "${DLL}:\n${problems}")
endif()
message(STATUS "${DLL}: exports [${exported}], imports [${imported}], "
               "no x87 arithmetic in the ${checked_count} functions of the module")
