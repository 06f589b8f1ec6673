# The layers, held to their order: each folder of src/ names the folders its
# files may include, and the pure layers (the rules, the engine, the game and
# the services' interfaces) may not include SDL, curl, SQLite, PostgreSQL,
# the HTTP server library or the browser's runtime. See the README's
# "Design".
#
# Included by CMakeLists.txt, it checks at configure time, and gives the
# build a target (ludo_layers) that checks again whenever a source changes.
# As a script: cmake -DLUDO_SRC=path/to/src -P layers.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

# A module is a folder, or one of these sub-folders, which are layers of
# their own (longest first).
set(LUDO_LAYER_SUBDIRS store/sqlite net/curl net/fetch platform/sdl platform/web app/web)

set(_svc store audio net)
set(_game pieces match ai shell online ads engine ${_svc} rules dice)
# module -> the modules its files may include (itself always).
set(LUDO_LAYER_rules "")
# The dice: standard C++ and libsodium.
set(LUDO_LAYER_dice "")
set(LUDO_LAYER_store "")
set(LUDO_LAYER_audio "")
set(LUDO_LAYER_net "")
set(LUDO_LAYER_late "")
set(LUDO_LAYER_art store)
set(LUDO_LAYER_engine ${_svc} rules)
set(LUDO_LAYER_ads engine ${_svc} rules)
foreach(m pieces match ai shell online)
  set(LUDO_LAYER_${m} ${_game})
endforeach()
set(LUDO_LAYER_scenes ${_game})
set(LUDO_LAYER_store/sqlite store)
set(LUDO_LAYER_net/curl net late)
set(LUDO_LAYER_net/fetch net)
set(_front engine art ${_svc} late rules)
set(LUDO_LAYER_platform ${_front})
set(LUDO_LAYER_platform/sdl platform ${_front})
set(LUDO_LAYER_platform/web platform/sdl platform ${_front})
set(_all scenes ${_game} art late store/sqlite net/curl net/fetch platform platform/sdl platform/web)
set(LUDO_LAYER_sim scenes ${_game})
set(LUDO_LAYER_monkey scenes ${_game})
set(LUDO_LAYER_app ${_all})
set(LUDO_LAYER_app/web app ${_all})
# Where outside libraries may not be included.
set(LUDO_PURE_LAYERS rules engine ads store art audio net pieces match ai shell online scenes sim monkey)
set(LUDO_FORBIDDEN_HEADERS
  "^SDL2?/" "^SDL[A-Za-z0-9_]*\\.h$" "^curl/" "^sqlite3(ext)?\\.h$" "^libpq-fe\\.h$" "^postgresql/"
  "^httplib\\.h$" "^boost/" "^emscripten")

function(ludo_layer_of out path)
  foreach(s ${LUDO_LAYER_SUBDIRS})
    if(path MATCHES "^${s}/")
      set(${out} ${s} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(REGEX MATCH "^[^/]+" top "${path}")
  set(${out} ${top} PARENT_SCOPE)
endfunction()

# Sets `out` to the list of faults, one "file: what" each.
function(ludo_check_layers src out)
  file(GLOB_RECURSE files RELATIVE ${src} ${src}/*.h ${src}/*.cpp)
  set(faults)
  foreach(f ${files})
    ludo_layer_of(mine ${f})
    if(NOT DEFINED LUDO_LAYER_${mine})
      list(APPEND faults "${f}: its folder '${mine}' has no place in the layers (src/layers.cmake)")
      continue()
    endif()
    set(allowed ${mine} ${LUDO_LAYER_${mine}})
    list(FIND LUDO_PURE_LAYERS ${mine} pure)
    file(STRINGS ${src}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(l ${lines})
      string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${l}")
      set(inc "${CMAKE_MATCH_1}")
      if(pure GREATER -1)
        foreach(bad ${LUDO_FORBIDDEN_HEADERS})
          if(inc MATCHES "${bad}")
            list(APPEND faults "${f}: includes <${inc}>, which only the front ends and the services' implementations may")
          endif()
        endforeach()
        # The rules core: the standard library and itself, nothing more.
        if(mine STREQUAL "rules" AND l MATCHES "<" AND NOT inc MATCHES "^[a-z_0-9]+$")
          list(APPEND faults "${f}: includes <${inc}>; the rules use the standard library only")
        endif()
      endif()
      if(l MATCHES "\"" AND inc MATCHES "/")
        ludo_layer_of(theirs ${inc})
        if(EXISTS ${src}/${inc} AND NOT theirs IN_LIST allowed)
          list(APPEND faults "${f}: includes \"${inc}\", from '${theirs}', which '${mine}' may not reach")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT LUDO_SRC)
    message(FATAL_ERROR "usage: cmake -DLUDO_SRC=path/to/src -P layers.cmake")
  endif()
  get_filename_component(src ${LUDO_SRC} ABSOLUTE)
  ludo_check_layers(${src} faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "layers broken:\n  ${text}")
  endif()
  if(LUDO_STAMP)
    file(TOUCH ${LUDO_STAMP})
  endif()
  message(STATUS "layers: held")
else()
  ludo_check_layers(${CMAKE_SOURCE_DIR}/src faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "layers broken:\n  ${text}")
  endif()
  file(GLOB_RECURSE ludo_layer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layers.stamp
    COMMAND ${CMAKE_COMMAND} -DLUDO_SRC=${CMAKE_SOURCE_DIR}/src -DLUDO_STAMP=${CMAKE_BINARY_DIR}/layers.stamp
            -P ${CMAKE_SOURCE_DIR}/src/layers.cmake
    DEPENDS ${ludo_layer_sources} ${CMAKE_SOURCE_DIR}/src/layers.cmake
    COMMENT "Checking the layers' includes")
  add_custom_target(ludo_layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.stamp)
endif()
