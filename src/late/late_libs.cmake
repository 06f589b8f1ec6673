# SDL2_ttf, SDL2_mixer, SDL2_image and libcurl are opened by name when they
# are first needed (SDL_LoadObject), not linked: the program starts without
# loading them and the libraries they pull in. Their own headers give the
# types and signatures; the name opened is the soname of the library found
# here, read from the file at configure time.
#
# Gives ludo_late_libs: an interface target with their headers and
# late_sonames.h (LUDO_SONAME_TTF, _MIXER, _IMAGE and _CURL), and
# PkgConfig::LUDO_LATE, the three SDL libraries linked, for code that calls
# them directly (tests).
pkg_check_modules(LUDO_LATE REQUIRED IMPORTED_TARGET SDL2_ttf SDL2_mixer SDL2_image)
pkg_check_modules(LUDO_LATE_TTF REQUIRED SDL2_ttf)
pkg_check_modules(LUDO_LATE_MIXER REQUIRED SDL2_mixer)
pkg_check_modules(LUDO_LATE_IMAGE REQUIRED SDL2_image)
find_package(CURL REQUIRED)

# The file a library name or an imported target stands for.
function(ludo_late_file out lib)
  if(TARGET ${lib})
    get_target_property(loc ${lib} IMPORTED_LOCATION)
    foreach(cfg RELEASE RELWITHDEBINFO NOCONFIG DEBUG)
      if(NOT loc)
        get_target_property(loc ${lib} IMPORTED_LOCATION_${cfg})
      endif()
    endforeach()
    set(lib ${loc})
  endif()
  if(NOT lib OR NOT EXISTS "${lib}")
    message(FATAL_ERROR "late_libs: no library file for '${lib}'")
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

function(ludo_soname out lib)
  get_filename_component(real "${lib}" REALPATH)
  set(tool ${CMAKE_OBJDUMP})
  if(NOT tool)
    find_program(tool NAMES objdump llvm-objdump)
  endif()
  execute_process(COMMAND ${tool} -p "${real}" OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE rc)
  string(REGEX MATCH "SONAME[ \t]+([^ \t\r\n]+)" found "${dump}")
  if(NOT rc EQUAL 0 OR NOT found)
    message(FATAL_ERROR "late_libs: cannot read the soname of ${real} with '${tool} -p'")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# pkg-config's first library is the package's own (the rest is SDL2).
list(GET LUDO_LATE_TTF_LINK_LIBRARIES 0 ttf_file)
list(GET LUDO_LATE_MIXER_LINK_LIBRARIES 0 mixer_file)
list(GET LUDO_LATE_IMAGE_LINK_LIBRARIES 0 image_file)
list(GET CURL_LIBRARIES 0 curl_file)
ludo_late_file(ttf_file ${ttf_file})
ludo_late_file(mixer_file ${mixer_file})
ludo_late_file(image_file ${image_file})
ludo_late_file(curl_file ${curl_file})
ludo_soname(LUDO_SONAME_TTF ${ttf_file})
ludo_soname(LUDO_SONAME_MIXER ${mixer_file})
ludo_soname(LUDO_SONAME_IMAGE ${image_file})
ludo_soname(LUDO_SONAME_CURL ${curl_file})
message(STATUS "Opened when needed: ${LUDO_SONAME_TTF}, ${LUDO_SONAME_MIXER}, ${LUDO_SONAME_IMAGE}, ${LUDO_SONAME_CURL}")

set(late_dir ${CMAKE_BINARY_DIR}/late_libs)
file(CONFIGURE OUTPUT ${late_dir}/late_sonames.h CONTENT [[
// Made by late_libs.cmake: the sonames of the libraries opened when needed.
#pragma once
#define LUDO_SONAME_TTF "@LUDO_SONAME_TTF@"
#define LUDO_SONAME_MIXER "@LUDO_SONAME_MIXER@"
#define LUDO_SONAME_IMAGE "@LUDO_SONAME_IMAGE@"
#define LUDO_SONAME_CURL "@LUDO_SONAME_CURL@"
]] @ONLY)

add_library(ludo_late_libs INTERFACE)
target_include_directories(ludo_late_libs SYSTEM INTERFACE ${late_dir} ${LUDO_LATE_INCLUDE_DIRS} ${CURL_INCLUDE_DIRS})
