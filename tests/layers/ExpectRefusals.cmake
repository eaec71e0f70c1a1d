# Runs the include check on SOURCE_DIR and passes only when it fails on exactly the include
# lines that end in "// refused", naming each one, and on nothing else.
#     cmake -DLAYERS=<table> -DSOURCE_DIR=<tree> -DCHECK=<IncludeCheck.cmake> -P ExpectRefusals.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

execute_process(COMMAND ${CMAKE_COMMAND} -DLAYERS=${LAYERS} -DSOURCE_DIR=${SOURCE_DIR} -P ${CHECK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(report "${out}${err}")
message("${report}")
if(status EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with planted includes")
endif()

set(expected 0)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(file IN LISTS sources)
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^#include .*// refused$")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "[\"<]([^\">]+)[\">]" header "${line}")
        set(header "${CMAKE_MATCH_1}")
        if(line MATCHES "<")
            set(header "<${header}>")
        endif()
        string(FIND "${report}" "src/${file}: includes ${header} " at)
        if(at EQUAL -1)
            message(FATAL_ERROR "not refused: ${file}: ${header}")
        endif()
        math(EXPR expected "${expected} + 1")
    endforeach()
endforeach()

string(REGEX MATCHALL "\n?src/[^\n]*: includes " refused "${report}")
list(LENGTH refused count)
if(NOT count EQUAL expected)
    message(FATAL_ERROR "${count} includes refused, ${expected} planted: an accepted include was refused")
endif()
message("all ${expected} planted includes refused, the rest accepted")
