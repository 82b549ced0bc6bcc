# Building blocks shared by the four modules.
#
#   toolbox_module(NAME KERNEL <sources> ENTRY <source> HELP <file>)
#     NAME_kernel   static library of the host-free kernels
#     NAME_standin  the entry against the stand-in host, for the C++ tests
#     NAME_octave   NAME.mex in build/mex, with its help file beside it
#     NAME_matlab   NAME.<mexext> in build/matlab, where MATLAB is found
#   toolbox_cxx_test(NAME SOURCES <files> LINK <targets>)
#   toolbox_octave_test(NAME SCRIPT <file.m>)

set(TOOLBOX_MEX_DIR ${PROJECT_BINARY_DIR}/mex)
set(TOOLBOX_OCTAVE_FOUND OFF)

if(TOOLBOX_OCTAVE)
  find_program(TOOLBOX_MKOCTFILE mkoctfile)
  find_program(TOOLBOX_OCTAVE_CLI octave-cli)
  if(TOOLBOX_MKOCTFILE AND TOOLBOX_OCTAVE_CLI)
    execute_process(COMMAND ${TOOLBOX_MKOCTFILE} -p INCFLAGS
      OUTPUT_VARIABLE _incflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${TOOLBOX_MKOCTFILE} -p OCTLIBDIR
      OUTPUT_VARIABLE TOOLBOX_OCTAVE_LIBDIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(_incflags UNIX_COMMAND "${_incflags}")
    set(TOOLBOX_OCTAVE_INCLUDE_DIRS "")
    foreach(flag ${_incflags})
      string(REGEX REPLACE "^-I" "" dir "${flag}")
      list(APPEND TOOLBOX_OCTAVE_INCLUDE_DIRS "${dir}")
    endforeach()
    set(TOOLBOX_OCTAVE_FOUND ON)
    message(STATUS "GNU Octave found: modules go to ${TOOLBOX_MEX_DIR}")
  else()
    message(STATUS "GNU Octave not found: the Octave modules and tests are skipped")
  endif()
endif()

set(TOOLBOX_MATLAB_FOUND OFF)
if(TOOLBOX_MATLAB)
  find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
  if(Matlab_FOUND)
    set(TOOLBOX_MATLAB_FOUND ON)
    message(STATUS "MATLAB found: modules go to ${PROJECT_BINARY_DIR}/matlab")
  endif()
endif()

if(TOOLBOX_TESTS)
  find_package(GTest REQUIRED)
endif()

function(toolbox_module NAME)
  cmake_parse_arguments(ARG "" "ENTRY;HELP" "KERNEL" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})

  add_library(${NAME}_kernel STATIC ${ARG_KERNEL})
  set_target_properties(${NAME}_kernel PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${NAME}_kernel PUBLIC ${dir} ${PROJECT_SOURCE_DIR})

  add_library(${NAME}_standin STATIC ${ARG_ENTRY})
  target_link_libraries(${NAME}_standin PUBLIC ${NAME}_kernel toolbox_host_standin)

  if(TOOLBOX_OCTAVE_FOUND)
    add_library(${NAME}_octave MODULE ${ARG_ENTRY} $<TARGET_OBJECTS:toolbox_host_octave>)
    target_include_directories(${NAME}_octave PRIVATE ${TOOLBOX_OCTAVE_INCLUDE_DIRS})
    target_link_directories(${NAME}_octave PRIVATE ${TOOLBOX_OCTAVE_LIBDIR})
    target_link_libraries(${NAME}_octave PRIVATE ${NAME}_kernel octinterp octave)
    target_link_options(${NAME}_octave PRIVATE -Wl,-Bsymbolic)
    set_target_properties(${NAME}_octave PROPERTIES
      OUTPUT_NAME ${NAME} PREFIX "" SUFFIX ".mex"
      LIBRARY_OUTPUT_DIRECTORY ${TOOLBOX_MEX_DIR})
    add_custom_command(TARGET ${NAME}_octave POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dir}/${ARG_HELP} ${TOOLBOX_MEX_DIR}/${ARG_HELP})
  endif()

  if(TOOLBOX_MATLAB_FOUND)
    matlab_add_mex(NAME ${NAME}_matlab MODULE OUTPUT_NAME ${NAME}
      SRC ${ARG_ENTRY} ${PROJECT_SOURCE_DIR}/host/host.cpp LINK_TO ${NAME}_kernel)
    set_target_properties(${NAME}_matlab PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/matlab)
    add_custom_command(TARGET ${NAME}_matlab POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dir}/${ARG_HELP} ${PROJECT_BINARY_DIR}/matlab/${ARG_HELP})
  endif()
endfunction()

function(toolbox_cxx_test NAME)
  if(NOT TOOLBOX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${NAME} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  add_test(NAME ${NAME} COMMAND ${NAME})
endfunction()

find_program(TOOLBOX_VALGRIND valgrind)

# Runs an Octave test script against the modules in build/mex, and the same
# script again under valgrind's memcheck, where any error fails the test: an
# invalid read or write, a use of an uninitialised value, or a block that is
# definitely lost (Octave's own start-up blocks are suppressed in octave.supp).
function(toolbox_octave_test NAME)
  if(NOT TOOLBOX_OCTAVE_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SCRIPT" "" ${ARGN})
  get_filename_component(script_dir ${ARG_SCRIPT} DIRECTORY)
  get_filename_component(script_name ${ARG_SCRIPT} NAME_WE)
  # Commas, not semicolons, separate the statements: a semicolon would split
  # the argument list.
  set(octave_args --norc --no-history --quiet --eval
    "addpath('${TOOLBOX_MEX_DIR}'), addpath('${script_dir}'), addpath('${PROJECT_SOURCE_DIR}/tests/octave'), ${script_name}()")
  add_test(NAME ${NAME} COMMAND ${TOOLBOX_OCTAVE_CLI} ${octave_args})
  set_tests_properties(${NAME} PROPERTIES LABELS octave)
  if(TOOLBOX_VALGRIND)
    add_test(NAME valgrind_${NAME}
      COMMAND ${TOOLBOX_VALGRIND} --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite
        --suppressions=${PROJECT_SOURCE_DIR}/tests/octave/octave.supp
        ${TOOLBOX_OCTAVE_CLI} ${octave_args})
    set_tests_properties(valgrind_${NAME} PROPERTIES LABELS "octave;valgrind" TIMEOUT 900)
  endif()
endfunction()
