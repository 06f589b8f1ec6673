# ludo-sim built with profile feedback: GCC builds it once counting, plays
# a few matches of every mode, and builds it again laid out for the paths
# those matches took. The simulator is branchy code that runs through many
# parts; the feedback makes it about a fifth faster, with the same traces.
#
# Both builds are nested ones of this source tree (pgo/gen and pgo/use in
# the build folder), so the libraries the tests link stay as they are.
# Only where it can work: a Release build with GCC for this machine.
option(LUDO_PGO "Profile-guided optimisation of ludo-sim in Release builds (GCC)" ON)

set(LUDO_PGO_PHASE "" CACHE STRING "Inside the nested builds: gen or use")
set(LUDO_PGO_DATA "" CACHE PATH "Inside the nested builds: the profile folder")
if(LUDO_PGO_PHASE STREQUAL "gen")
  # One thread plays the matches: plain counters are enough.
  add_compile_options(-fprofile-generate=${LUDO_PGO_DATA} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-update=single)
  add_link_options(-fprofile-generate=${LUDO_PGO_DATA})
elseif(LUDO_PGO_PHASE STREQUAL "use")
  # Code the matches never reach (menus, the network) is built small and
  # apart, which keeps the matches' code dense.
  add_compile_options(-fprofile-use=${LUDO_PGO_DATA} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -Wno-missing-profile)
  add_link_options(-fprofile-use=${LUDO_PGO_DATA} -Wno-missing-profile)
endif()

set(ludo_pgo OFF)
if(LUDO_PGO AND LUDO_PGO_PHASE STREQUAL "" AND CMAKE_BUILD_TYPE STREQUAL "Release"
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CROSSCOMPILING AND NOT LUDO_SANITIZE AND NOT LUDO_FUZZ)
  set(ludo_pgo ON)
elseif(LUDO_PGO AND LUDO_PGO_PHASE STREQUAL "" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  message(STATUS "ludo-sim without profile feedback: it needs GCC, no sanitizers and no cross build")
endif()

# Called where ludo-sim would be added: the program comes from the nested
# builds instead, rebuilt whenever a source, a build file or the tool
# chain's settings change.
function(ludo_sim_with_feedback)
  file(GLOB_RECURSE deps CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
       ${CMAKE_SOURCE_DIR}/src/*.cmake)
  list(APPEND deps ${CMAKE_SOURCE_DIR}/CMakeLists.txt)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/ludo-sim
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DBIN=${CMAKE_BINARY_DIR}/pgo
            -DGENERATOR=${CMAKE_GENERATOR} -DMAKE=${CMAKE_MAKE_PROGRAM} -DCC=${CMAKE_C_COMPILER}
            -DCXX=${CMAKE_CXX_COMPILER} -DLTO=${LUDO_LTO} -DWERROR=${LUDO_WERROR}
            -DOUT=${CMAKE_BINARY_DIR}/ludo-sim -P ${CMAKE_SOURCE_DIR}/src/sim/pgo_build.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/src/sim/pgo_build.cmake
    COMMENT "Building ludo-sim with profile feedback"
    USES_TERMINAL VERBATIM)
  add_custom_target(ludo_sim_pgo ALL DEPENDS ${CMAKE_BINARY_DIR}/ludo-sim)
endfunction()
