# The control table generator reads the real script and refuses each line it cannot read, naming
# it, instead of writing a table that lacks or misreads a control.
#   cmake -DKN_DIALOGS=dialogs.rc -DKN_GENERATOR=dialog_controls.cmake -DKN_WORK=dir -P this

cmake_minimum_required(VERSION 3.25)

file(READ "${KN_DIALOGS}" original)
file(MAKE_DIRECTORY "${KN_WORK}")

function(generate script result output)
  file(WRITE "${KN_WORK}/case.rc" "${script}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DKN_DIALOGS=${KN_WORK}/case.rc -DKN_OUTPUT=${KN_WORK}/case.inc
            -P ${KN_GENERATOR}
    RESULT_VARIABLE code ERROR_VARIABLE errors OUTPUT_QUIET)
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${errors}" PARENT_SCOPE)
endfunction()

generate("${original}" code errors)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the script itself is refused:\n${errors}")
endif()

# The script with `from` replaced by `to` must be refused at its changed line.
function(refused what from to)
  string(FIND "${original}" "${from}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${what}: the script has no '${from}'")
    return()
  endif()
  string(REPLACE "${from}" "${to}" script "${original}")
  generate("${script}" code errors)
  if(code EQUAL 0)
    message(SEND_ERROR "${what}: accepted")
  elseif(NOT errors MATCHES "case\\.rc:[0-9]+: ")
    message(SEND_ERROR "${what}: refused without naming the line:\n${errors}")
  endif()
endfunction()

refused("a coordinate missing" [[10, 15, 95, 8]] [[10, 15, 95]])
refused("a statement split over two lines" [[, 7, 67, 31, 10]] "\n        , 7, 67, 31, 10")
refused("a quote inside a text" [["COM 1"]] [["COM ""1"""]])
refused("a class the pages do not model" [["ComboBox"]] [["ListBox"]])
refused("a three-state check box" [[BS_AUTOCHECKBOX | WS_TABSTOP, 104, 81]]
        [[BS_AUTO3STATE | WS_TABSTOP, 104, 81]])
refused("a button of two kinds" [[BS_PUSHBUTTON]] [[BS_PUSHBUTTON | BS_GROUPBOX]])
refused("a button without a kind" [[BS_AUTORADIOBUTTON, 12, 38]] [[WS_TABSTOP, 12, 38]])
refused("a control created disabled" [[BS_AUTORADIOBUTTON, 12, 38]]
        [[BS_AUTORADIOBUTTON | WS_DISABLED, 12, 38]])
refused("a misspelt style" [[NOT WS_VISIBLE | WS_TABSTOP, 104, 121]]
        [[NOT WS_VISIBLE | WS_TABSTP, 104, 121]])
refused("a button style on a list" [[CBS_DROPDOWN |]] [[CBS_DROPDOWN | BS_PUSHBUTTON |]])
refused("a sorted list" [[CBS_DROPDOWN |]] [[CBS_DROPDOWN | CBS_SORT |]])
refused("a style by number" [[BS_GROUPBOX, 6, 6]] [[BS_GROUPBOX | 0x100, 6, 6]])
refused("a short control statement" [[CONTROL "USB", IDC_USB, "Button", BS_AUTORADIOBUTTON | NOT WS_VISIBLE,]]
        [[AUTORADIOBUTTON "USB", IDC_USB,]])
refused("a template without END" "\nEND\n\nIDD_COMMUNICATIONS" "\n\nIDD_COMMUNICATIONS")
refused("a line outside any template" [[#include "page_ids.h"]] "#include \"page_ids.h\"\nLANGUAGE 9, 1")
