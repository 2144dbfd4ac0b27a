# Checks every #include "..." of the sources against the layers, so that a
# header reached past them fails the build before anything is compiled:
#   receive < console < radio < station < showers < planner < schedules < operation < shell < app
# A folder includes its own headers and those of the folders below it. Of
# console's headers the others see only the console's interface; the ones
# that make hosts go to the programs in app/, the real devices to bench/,
# the host itself to the radio, which keys on its clock and gives the
# headless runner's host its radio, and the test stand-ins to test code
# (*_test.cpp, the helpers beside them, *_support.h, and tests/, which the
# benchmarks may use too). Of radio's headers the others see only radio.h;
# the programs' radios and the sound file reader go to app/, putting a
# radio in use to app/ and bench/, the runner's host with its radio to
# app/, bench/ and test code, the keyer, the serial keying and the tone's
# device to bench/ and test code, the WAV writer to test code. The console
# includes nothing of the radio.
# The tools include only their own. Usage:
#   cmake -DTOP=<source folder> [-DSTAMP=<file touched when all is well>] -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)


set(layers receive console radio station showers planner schedules operation shell app)
set(public_console_headers console.h numbers.h)
set(app_console_headers headless_host.h sdl_host.h program_folders.h command_host.h)
set(bench_console_headers real_devices.h)
set(radio_console_headers host.h state.h headless_host.h)
set(test_console_headers test_support.h files_test_host.h host.h state.h render.h real_devices.h)
set(public_radio_headers radio.h)
set(app_radio_headers sdl_radio.h scripted_radio.h radio_devices.h sound_file.h)
set(bench_radio_headers keyer.h keying_device.h serial_keying.h sdl_tone.h tone.h tone_renderer.h
    scripted_radio.h radio_devices.h)
set(test_radio_headers ${bench_radio_headers} wav_file.h)

# The layers a folder's files may include; bench and tests stand above shell.
function(allowed_folders folder result)
  list(FIND layers ${folder} rank)
  if(folder STREQUAL "bench" OR folder STREQUAL "tests")
    list(FIND layers app rank)
  endif()
  set(allowed "")
  if(rank GREATER_EQUAL 0)
    list(SUBLIST layers 0 ${rank} allowed)
    list(APPEND allowed ${folder})
  elseif(folder STREQUAL "tools")
    set(allowed tools)
  endif()
  set(${result} ${allowed} PARENT_SCOPE)
endfunction()

# The headers of the console or the radio (`layer`) that a file in `folder`
# may include: the layer's face, what its folder needs, and the tests' own.
function(open_headers layer folder is_test result)
  set(open ${public_${layer}_headers} ${${folder}_${layer}_headers})
  if(is_test)
    list(APPEND open ${test_${layer}_headers})
  endif()
  set(${result} ${open} PARENT_SCOPE)
endfunction()

# Empty when the include is allowed, else why not.
function(refusal file included result)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  get_filename_component(name "${file}" NAME)
  set(is_test OFF)
  if(folder STREQUAL "tests" OR name MATCHES "(_test\\.cpp|_support\\.h)$")
    set(is_test ON)
  endif()
  set(${result} "" PARENT_SCOPE)
  if(NOT included MATCHES "/")
    return()  # beside the including file
  endif()
  string(REGEX MATCH "^[^/]+" target "${included}")
  get_filename_component(header "${included}" NAME)
  allowed_folders(${folder} allowed)
  if((is_test OR folder STREQUAL "bench") AND NOT folder STREQUAL "tools")
    list(APPEND allowed tests)  # the benchmarks read the tone back as the tests do
  endif()
  if(NOT target IN_LIST allowed)
    string(REPLACE ";" " " shown "${allowed}")
    set(${result} "${folder} may include only from: ${shown}" PARENT_SCOPE)
  elseif((target STREQUAL "console" OR target STREQUAL "radio") AND NOT folder STREQUAL target)
    open_headers(${target} ${folder} ${is_test} open)
    if(NOT header IN_LIST open)
      set(${result} "${target}/${header} is inside the ${target}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(checked_folders ${layers} bench tests tools)
set(violations "")
foreach(folder ${checked_folders})
  file(GLOB_RECURSE files RELATIVE ${TOP} ${TOP}/${folder}/*.cpp ${TOP}/${folder}/*.h
       ${TOP}/${folder}/*.inc)
  foreach(file ${files})
    file(STRINGS ${TOP}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      refusal(${file} "${included}" why)
      if(NOT why STREQUAL "")
        list(APPEND violations "  ${file}: #include \"${included}\": ${why}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" listed)
  message(FATAL_ERROR "Includes across the layers:\n${listed}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
