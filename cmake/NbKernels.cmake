# Building blocks shared by the modules of nbkernels.
#
#   nbkernels_module(NAME KERNEL <sources> ENTRY <source> HELP <file>)
#     NAME_kernel   static library of the host-free kernels
#     NAME_standin  the entry against the stand-in host, for the C++ tests
#     NAME_octave   NAME.mex in build/mex, with its help file beside it
#     NAME_matlab   NAME.<mexext> in build/matlab, where MATLAB is found
#   nbkernels_cxx_test(NAME SOURCES <files> LINK <targets>)
#   nbkernels_octave_test(NAME SCRIPT <file.m>)
#   nbkernels_octave_api  the GNU Octave headers and libraries a module links
#                       against (an imported interface target)
#
# modules.txt names the functions and the rule for which files form a module;
# cmake/flags.txt holds the flags every build path compiles with.

set(NBKERNELS_MEX_DIR ${PROJECT_BINARY_DIR}/mex)

# ---- The module list and the flags, as every build path reads them ----------

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/modules.txt ${PROJECT_SOURCE_DIR}/cmake/flags.txt)

set(NBKERNELS_MEX_MODULES "")
set(NBKERNELS_M_FUNCTIONS "")
file(STRINGS ${PROJECT_SOURCE_DIR}/modules.txt _lines REGEX "^[a-z]+ +[A-Za-z0-9_]+ *$")
foreach(_line ${_lines})
  string(REGEX REPLACE "^([a-z]+) +([A-Za-z0-9_]+) *$" "\\1;\\2" _entry "${_line}")
  list(GET _entry 0 _kind)
  list(GET _entry 1 _name)
  if(_kind STREQUAL "mex")
    list(APPEND NBKERNELS_MEX_MODULES ${_name})
  elseif(_kind STREQUAL "m")
    if(EXISTS ${PROJECT_SOURCE_DIR}/${_name}/${_name}.m)
      list(APPEND NBKERNELS_M_FUNCTIONS ${_name})
    endif()
  else()
    message(FATAL_ERROR "modules.txt: unknown kind '${_kind}' in the line '${_line}'")
  endif()
endforeach()

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/flags.txt _flag_lines REGEX "^(release|always) ")
foreach(_line ${_flag_lines})
  string(REGEX REPLACE "^(release|always) +(.*)$" "\\1;\\2" _entry "${_line}")
  list(GET _entry 0 _kind)
  list(GET _entry 1 _flags)
  string(TOUPPER ${_kind} _kind)
  separate_arguments(NBKERNELS_FLAGS_${_kind} UNIX_COMMAND "${_flags}")
endforeach()
# The Release build's optimisation is the one the other build paths use.
list(JOIN NBKERNELS_FLAGS_RELEASE " " CMAKE_CXX_FLAGS_RELEASE)

# ---- Hosts and test frameworks ----------------------------------------------

# Finds GNU Octave (mkoctfile and octave-cli), MATLAB and GoogleTest. What is
# missing is named with the Debian package that provides it, and what needs
# it is skipped: the modules build whatever else is absent.
macro(nbkernels_find_hosts)
  set(NBKERNELS_OCTAVE_FOUND OFF)
  if(NBKERNELS_OCTAVE)
    find_program(NBKERNELS_MKOCTFILE mkoctfile)
    find_program(NBKERNELS_OCTAVE_CLI octave-cli)
    if(NOT NBKERNELS_MKOCTFILE)
      message(STATUS "mkoctfile not found: the Debian package liboctave-dev provides it "
        "(sudo apt-get install liboctave-dev); the Octave modules and tests are skipped")
    elseif(NOT NBKERNELS_OCTAVE_CLI)
      message(STATUS "octave-cli not found: the Debian package octave provides it "
        "(sudo apt-get install octave); the Octave modules and tests are skipped")
    else()
      nbkernels_octave_api_target()
      set(NBKERNELS_OCTAVE_FOUND ON)
      message(STATUS "GNU Octave found: modules go to ${NBKERNELS_MEX_DIR}")
    endif()
  endif()

  set(NBKERNELS_MATLAB_FOUND OFF)
  if(NBKERNELS_MATLAB)
    find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
    if(Matlab_FOUND)
      # libut, MATLAB's library of the interrupt query (host/host.cpp).
      find_library(NBKERNELS_MATLAB_UT NAMES ut libut
        PATHS ${Matlab_ROOT_DIR}/bin/glnxa64 ${Matlab_ROOT_DIR}/bin/maci64 ${Matlab_ROOT_DIR}/bin/maca64
          ${Matlab_ROOT_DIR}/extern/lib/win64/microsoft
        NO_DEFAULT_PATH)
    endif()
    if(Matlab_FOUND AND NOT NBKERNELS_MATLAB_UT)
      message(STATUS "MATLAB found without its library libut: the MATLAB modules are skipped")
    elseif(Matlab_FOUND)
      set(NBKERNELS_MATLAB_FOUND ON)
      message(STATUS "MATLAB found: modules go to ${PROJECT_BINARY_DIR}/matlab")
    endif()
  endif()

  if(NBKERNELS_TESTS)
    find_package(GTest)
    if(NOT GTest_FOUND)
      message(STATUS "GoogleTest not found (Debian package libgtest-dev): the C++ tests are skipped; "
        "the modules are built")
      set(NBKERNELS_TESTS OFF)
    endif()
  endif()
endmacro()

# nbkernels_octave_api: the include folders, library folder and libraries that
# mkoctfile reports, in one imported target that modules link against.
function(nbkernels_octave_api_target)
  execute_process(COMMAND ${NBKERNELS_MKOCTFILE} -p INCFLAGS
    OUTPUT_VARIABLE incflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${NBKERNELS_MKOCTFILE} -p OCTLIBDIR
    OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(incflags UNIX_COMMAND "${incflags}")
  set(include_dirs "")
  foreach(flag ${incflags})
    string(REGEX REPLACE "^-I" "" dir "${flag}")
    list(APPEND include_dirs "${dir}")
  endforeach()
  add_library(nbkernels_octave_api INTERFACE IMPORTED GLOBAL)
  set_target_properties(nbkernels_octave_api PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}"
    INTERFACE_LINK_DIRECTORIES "${libdir}"
    INTERFACE_LINK_LIBRARIES "octinterp;octave"
    INTERFACE_LINK_OPTIONS "-Wl,-Bsymbolic")
  # For code that takes the include folders alone.
  set(NBKERNELS_OCTAVE_INCLUDE_DIRS "${include_dirs}" PARENT_SCOPE)
  set(NBKERNELS_OCTAVE_LIBDIR "${libdir}" PARENT_SCOPE)
endfunction()

# ---- Modules ----------------------------------------------------------------

# Copies FILE to DESTINATION (under the name given after AS, or its own)
# whenever FILE changes, as part of every build.
function(nbkernels_ship_file TARGET FILE DESTINATION)
  cmake_parse_arguments(ARG "" "AS" "" ${ARGN})
  get_filename_component(name ${FILE} NAME)
  if(ARG_AS)
    set(name ${ARG_AS})
  endif()
  add_custom_command(OUTPUT ${DESTINATION}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DESTINATION}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FILE} ${DESTINATION}/${name}
    DEPENDS ${FILE} VERBATIM)
  add_custom_target(${TARGET} ALL DEPENDS ${DESTINATION}/${name})
endfunction()

# The files of module NAME by the rule of modules.txt: the entry NAME.cpp and
# every other .cpp of the folder as kernels. The nbkernels_module call must name
# exactly those, so that every build path compiles the same files.
function(nbkernels_check_module_files NAME KERNEL ENTRY HELP)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB found RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(REMOVE_ITEM found ${NAME}.cpp)
  set(listed ${KERNEL})
  list(SORT found)
  list(SORT listed)
  if(NOT ENTRY STREQUAL "${NAME}.cpp" OR NOT HELP STREQUAL "${NAME}.m" OR NOT found STREQUAL listed)
    message(SEND_ERROR "nbkernels_module(${NAME}): a module is its folder, entry ${NAME}.cpp, help ${NAME}.m "
      "and every other .cpp of the folder as KERNEL (modules.txt). The folder holds the kernels [${found}], "
      "the call names the kernels [${listed}], entry ${ENTRY}, help ${HELP}.")
  endif()
endfunction()

function(nbkernels_module NAME)
  cmake_parse_arguments(ARG "" "ENTRY;HELP" "KERNEL" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  nbkernels_check_module_files(${NAME} "${ARG_KERNEL}" "${ARG_ENTRY}" "${ARG_HELP}")

  add_library(${NAME}_kernel STATIC ${ARG_KERNEL})
  set_target_properties(${NAME}_kernel PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${NAME}_kernel PUBLIC ${dir} ${PROJECT_SOURCE_DIR})

  add_library(${NAME}_standin STATIC ${ARG_ENTRY})
  target_link_libraries(${NAME}_standin PUBLIC ${NAME}_kernel nbkernels_host_standin)

  if(NBKERNELS_OCTAVE_FOUND)
    add_library(${NAME}_octave MODULE ${ARG_ENTRY} $<TARGET_OBJECTS:nbkernels_host_octave>)
    target_link_libraries(${NAME}_octave PRIVATE ${NAME}_kernel nbkernels_octave_api)
    set_target_properties(${NAME}_octave PROPERTIES
      OUTPUT_NAME ${NAME} PREFIX "" SUFFIX ".mex"
      LIBRARY_OUTPUT_DIRECTORY ${NBKERNELS_MEX_DIR})
    nbkernels_ship_file(${NAME}_octave_help ${dir}/${ARG_HELP} ${NBKERNELS_MEX_DIR})
  endif()

  if(NBKERNELS_MATLAB_FOUND)
    matlab_add_mex(NAME ${NAME}_matlab MODULE OUTPUT_NAME ${NAME}
      SRC ${ARG_ENTRY} ${PROJECT_SOURCE_DIR}/host/host.cpp ${PROJECT_SOURCE_DIR}/common/available_memory.cpp
      LINK_TO ${NAME}_kernel ${NBKERNELS_MATLAB_UT})
    set_target_properties(${NAME}_matlab PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/matlab)
    nbkernels_ship_file(${NAME}_matlab_help ${dir}/${ARG_HELP} ${PROJECT_BINARY_DIR}/matlab)
  endif()
endfunction()

# Contents.m (also as nbkernels.m, which "help nbkernels" finds whatever the
# folder is called) and the functions written in the language go beside the
# modules.
function(nbkernels_ship_shared_files)
  set(dirs "")
  if(NBKERNELS_OCTAVE_FOUND)
    list(APPEND dirs octave ${NBKERNELS_MEX_DIR})
  endif()
  if(NBKERNELS_MATLAB_FOUND)
    list(APPEND dirs matlab ${PROJECT_BINARY_DIR}/matlab)
  endif()
  set(contents ${PROJECT_SOURCE_DIR}/Contents.m)
  if(NOT EXISTS ${contents})
    message(STATUS "Contents.m is not in the tree: the modules' folder goes without it")
  endif()
  while(dirs)
    list(POP_FRONT dirs host dir)
    if(EXISTS ${contents})
      nbkernels_ship_file(nbkernels_${host}_contents ${contents} ${dir})
      nbkernels_ship_file(nbkernels_${host}_nbkernels ${contents} ${dir} AS nbkernels.m)
    endif()
    foreach(name ${NBKERNELS_M_FUNCTIONS})
      nbkernels_ship_file(nbkernels_${host}_${name} ${PROJECT_SOURCE_DIR}/${name}/${name}.m ${dir})
      # A function's private/ folder, where its helpers live, goes with it.
      file(GLOB helpers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/private/*.m)
      foreach(helper ${helpers})
        get_filename_component(helper_name ${helper} NAME_WE)
        nbkernels_ship_file(nbkernels_${host}_${name}_private_${helper_name} ${helper} ${dir}/private)
      endforeach()
    endforeach()
  endwhile()
endfunction()

function(nbkernels_cxx_test NAME)
  if(NOT NBKERNELS_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${NAME} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  add_test(NAME ${NAME} COMMAND ${NAME})
  set_tests_properties(${NAME} PROPERTIES LABELS cxx)
endfunction()

find_program(NBKERNELS_VALGRIND valgrind)

# Runs an Octave test script against the modules in build/mex, and the same
# script again under valgrind's memcheck, where any error fails the test: an
# invalid read or write, a use of an uninitialised value, or a block that is
# definitely lost (Octave's own start-up blocks are suppressed in octave.supp).
# The octave_sanitizers stage runs the same scripts under AddressSanitizer;
# memcheck stays beside it for what no sanitizer here finds: a branch, in a
# module or in Octave, on memory a module never wrote (docs/testing.md, Two
# memory checkers).
function(nbkernels_octave_test NAME)
  if(NOT NBKERNELS_OCTAVE_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SCRIPT" "" ${ARGN})
  get_filename_component(script_dir ${ARG_SCRIPT} DIRECTORY)
  get_filename_component(script_name ${ARG_SCRIPT} NAME_WE)
  # Commas, not semicolons, separate the statements: a semicolon would split
  # the argument list.
  set(octave_args --norc --no-history --quiet --eval
    "addpath('${NBKERNELS_MEX_DIR}'), addpath('${script_dir}'), addpath('${PROJECT_SOURCE_DIR}/tests/octave'), ${script_name}()")
  add_test(NAME ${NAME} COMMAND ${NBKERNELS_OCTAVE_CLI} ${octave_args})
  set_tests_properties(${NAME} PROPERTIES LABELS octave)
  if(NBKERNELS_VALGRIND)
    add_test(NAME valgrind_${NAME}
      COMMAND ${NBKERNELS_VALGRIND} --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite
        --suppressions=${PROJECT_SOURCE_DIR}/tests/octave/octave.supp
        ${NBKERNELS_OCTAVE_CLI} ${octave_args})
    set_tests_properties(valgrind_${NAME} PROPERTIES LABELS "octave;valgrind" TIMEOUT 900)
  endif()
endfunction()

# The names of the instruction sets, narrowest first, as the enum
# InstructionSet in common/instruction_set.h lists them, into OUT.
function(nbkernels_instruction_sets OUT)
  file(READ ${PROJECT_SOURCE_DIR}/common/instruction_set.h header)
  string(REGEX MATCH "enum class InstructionSet {[^}]*}" enum "${header}")
  string(REGEX MATCHALL "\n *([a-z0-9_]+)," members "${enum}")
  set(names "")
  foreach(member ${members})
    string(REGEX REPLACE "[\n ,]" "" member "${member}")
    list(APPEND names ${member})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "no instruction sets found in common/instruction_set.h")
  endif()
  set(${OUT} ${names} PARENT_SCOPE)
endfunction()
