# One static library per subsystem folder, built from its *.cpp files; the
# folder's *_test.cpp files form one GoogleTest binary registered with CTest.
function(vexlo_subsystem name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests})
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX ${pattern})
  endforeach()
  if(NOT sources)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} vexlo_test_support console_test_main)
    gtest_discover_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# The installed layout: programs in bin, their man pages in share/man/man1,
# the shipped data in share/vexlo. The program finds that data from its own
# folder (../share/vexlo), so these places are fixed, and the build tree
# mirrors them (build/share/vexlo) for the programs run from build/.
set(vexlo_shipped_data_dir ${PROJECT_BINARY_DIR}/share/vexlo)

# Installs a program, and its man page when MAN names one:
#   vexlo_install_program(vexlo-adif MAN ${PROJECT_SOURCE_DIR}/packaging/man/vexlo-adif.1)
function(vexlo_install_program target)
  cmake_parse_arguments(ARG "" "MAN" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  if(ARG_MAN)
    install(FILES ${ARG_MAN} DESTINATION share/man/man1)
  endif()
endfunction()
