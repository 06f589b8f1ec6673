# The game's libraries, one per folder of src/, for both the desktop and the
# browser build. Each links only the layers below it (README, "Design"); the
# layer check (tools/check_layers.cmake) holds the includes to the same order.
#
# The including file sets LUDO_WARN, and three targets for what comes from
# outside: ludo_sdl2 (SDL2), ludo_json (nlohmann-json) and ludo_late_libs
# (the late-loading helper's headers and SDL2).

# ludo_module(NAME DIRS folder... [DEPS target...] [ONLY desktop|web]
#             [NOT_ON_WEB file...])
function(ludo_module name)
  cmake_parse_arguments(M "" "ONLY" "DIRS;DEPS;NOT_ON_WEB" ${ARGN})
  if(M_ONLY STREQUAL "desktop" AND EMSCRIPTEN)
    return()
  endif()
  if(M_ONLY STREQUAL "web" AND NOT EMSCRIPTEN)
    return()
  endif()
  set(srcs)
  foreach(d ${M_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(EMSCRIPTEN)
    foreach(x ${M_NOT_ON_WEB})
      list(FILTER srcs EXCLUDE REGEX "/${x}$")
    endforeach()
  endif()
  # An empty part still makes a library, so parts can be built in any order.
  file(WRITE ${CMAKE_BINARY_DIR}/empty_${name}.cpp "")
  add_library(${name} STATIC ${srcs} ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${LUDO_WARN})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# The rules of the game: pure C++, nothing of ours below it.
ludo_module(ludo_rules DIRS rules)

# Services: their interfaces, and the implementations that need nothing
# from outside.
ludo_module(ludo_store DIRS store)
ludo_module(ludo_art DIRS art DEPS ludo_store)
ludo_module(ludo_audio DIRS audio)
ludo_module(ludo_net DIRS net)
# The engine core, pure C++.
ludo_module(ludo_engine DIRS engine DEPS ludo_store ludo_audio ludo_net)
target_compile_definitions(ludo_engine PUBLIC LUDO_VERSION="${PROJECT_VERSION}" LUDO_VERSION_CODE=1)
ludo_module(ludo_ads DIRS ads DEPS ludo_engine)
# The online matches' dice (keyed BLAKE2b, libsodium): the service rolls
# with them, the game checks a finished match's rolls. LUDO_DICE_CHECK off
# builds the game without the check (the browser build's default until its
# libsodium is built); the desktop build always has the library, for the
# service.
if(EMSCRIPTEN)
  set(_ludo_dice_default OFF)
else()
  set(_ludo_dice_default ON)
endif()
option(LUDO_DICE_CHECK "The game recomputes an online match's dice (needs libsodium)" ${_ludo_dice_default})
set(_ludo_dice)
if(LUDO_DICE_CHECK OR NOT EMSCRIPTEN)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  ludo_module(ludo_dice DIRS dice DEPS PkgConfig::SODIUM)
  if(LUDO_DICE_CHECK)
    set(_ludo_dice ludo_dice)
  endif()
endif()
# The game: only the engine and the service interfaces.
ludo_module(ludo_game DIRS pieces match ai shell online scenes DEPS ludo_engine ludo_ads ludo_rules ludo_json ${_ludo_dice})
if(LUDO_DICE_CHECK)
  target_compile_definitions(ludo_game PUBLIC LUDO_DICE_CHECK=1)
endif()
# Implementations of the services on outside libraries.
ludo_module(ludo_sqlite DIRS store/sqlite DEPS ludo_store SQLite::SQLite3 ONLY desktop)
ludo_module(ludo_curl DIRS net/curl DEPS ludo_net ludo_late_libs ONLY desktop)
ludo_module(ludo_fetch DIRS net/fetch DEPS ludo_net ONLY web)
# The front ends.
ludo_module(ludo_platform DIRS platform DEPS ludo_engine NOT_ON_WEB desktop_device.cpp)
ludo_module(ludo_sdl DIRS platform/sdl DEPS ludo_platform ludo_art ludo_late_libs ludo_sdl2)
ludo_module(ludo_web DIRS platform/web DEPS ludo_sdl ludo_json ONLY web)
