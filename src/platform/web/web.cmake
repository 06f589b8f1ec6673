# The browser build, included by the top CMakeLists.txt under emcmake: the
# libraries of src/modules.cmake that the page needs (the game, the SDL front
# end's drawing and sound, fetch and the web front end); no curl, no SQLite,
# no tests. The web libraries come from tools/web_deps.sh (LUDO_WEB_DEPS), the
# page from web/.
set(LUDO_WEB_DEPS "$ENV{LUDO_WEB_DEPS}" CACHE PATH "Prefix of the web libraries built by tools/web_deps.sh")
if(NOT LUDO_WEB_DEPS OR NOT EXISTS "${LUDO_WEB_DEPS}/include/SDL2/SDL.h")
  message(FATAL_ERROR "the web libraries are missing: run tools/web_deps.sh and pass its folder as LUDO_WEB_DEPS")
endif()

option(LUDO_WERROR "Treat warnings in our own code as errors" OFF)
set(LUDO_WARN -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    # emscripten's own EM_ASM macros take no arguments this way.
    -Wno-gnu-zero-variadic-macro-arguments -Wno-dollar-in-identifier-extension)
if(LUDO_WERROR)
  list(APPEND LUDO_WARN -Werror)
endif()

# nlohmann-json is header-only; its folder alone is linked in, since the
# rest of the host's include folder is not for this target.
find_path(LUDO_NLOHMANN_ROOT nlohmann/json.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUDO_NLOHMANN_ROOT)
  message(FATAL_ERROR "nlohmann/json.hpp not found (Debian's nlohmann-json3-dev)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/web-include)
file(CREATE_LINK ${LUDO_NLOHMANN_ROOT}/nlohmann ${CMAKE_BINARY_DIR}/web-include/nlohmann SYMBOLIC)
add_library(ludo_json INTERFACE)
target_include_directories(ludo_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/web-include)

add_library(ludo_sdl2 INTERFACE)
target_include_directories(ludo_sdl2 SYSTEM INTERFACE ${LUDO_WEB_DEPS}/include/SDL2 ${LUDO_WEB_DEPS}/include)
foreach(lib SDL2_ttf SDL2_mixer SDL2_image harfbuzz freetype png16 z SDL2)
  # Named directly, not found and cached, so a new LUDO_WEB_DEPS takes effect.
  set(path ${LUDO_WEB_DEPS}/lib/lib${lib}.a)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "lib${lib}.a not in ${LUDO_WEB_DEPS}/lib: run tools/web_deps.sh again")
  endif()
  target_link_libraries(ludo_sdl2 INTERFACE ${path})
endforeach()

# libsodium's minimal build, for the online dice: the same library the
# desktop and the server hash with.
if(NOT EXISTS ${LUDO_WEB_DEPS}/lib/libsodium.a OR NOT EXISTS ${LUDO_WEB_DEPS}/include/sodium.h)
  message(FATAL_ERROR "libsodium.a not in ${LUDO_WEB_DEPS}/lib: run tools/web_deps.sh again")
endif()
add_library(ludo_sodium INTERFACE)
target_include_directories(ludo_sodium SYSTEM INTERFACE ${LUDO_WEB_DEPS}/include)
target_link_libraries(ludo_sodium INTERFACE ${LUDO_WEB_DEPS}/lib/libsodium.a)

# The browser links SDL2_ttf, SDL2_mixer and SDL2_image in: the late-loading
# helper only fills its tables.
add_library(ludo_late_libs INTERFACE)
target_link_libraries(ludo_late_libs INTERFACE ludo_sdl2)
include(${CMAKE_SOURCE_DIR}/src/modules.cmake)
# inline_threads.cpp answers waits by running the work not yet run.
target_link_options(ludo_web INTERFACE "LINKER:--wrap=pthread_cond_wait,--wrap=pthread_cond_timedwait")

# The program: ludo.js, ludo.wasm and ludo.data (the fonts), in emitted/;
# web/package.cmake packs them with the page into site/.
set(LUDO_SITE ${CMAKE_BINARY_DIR}/emitted)
find_file(LUDO_FONT_REGULAR DejaVuSans.ttf PATH_SUFFIXES truetype/dejavu dejavu TTF
          PATHS /usr/share/fonts NO_CMAKE_FIND_ROOT_PATH)
find_file(LUDO_FONT_BOLD DejaVuSans-Bold.ttf PATH_SUFFIXES truetype/dejavu dejavu TTF
          PATHS /usr/share/fonts NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUDO_FONT_REGULAR OR NOT LUDO_FONT_BOLD)
  message(FATAL_ERROR "DejaVuSans.ttf and DejaVuSans-Bold.ttf not found (Debian's fonts-dejavu-core)")
endif()

include(${CMAKE_SOURCE_DIR}/web/fonts.cmake)

add_executable(ludo src/app/web/web_main.cpp)
target_compile_options(ludo PRIVATE ${LUDO_WARN})
target_link_libraries(ludo PRIVATE ludo_game ludo_web ludo_fetch ludo_json)
set(LUDO_WEB_EXPORTS _main,_ludo_key,_ludo_text,_ludo_fps,_ludo_state,_ludo_find,_ludo_field_at,_ludo_add_font,_ludo_http_probe,_ludo_http_result,_ludo_text_of)
target_link_options(ludo PRIVATE
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sFETCH=1 -lidbfs.js
  -sEXPORTED_FUNCTIONS=${LUDO_WEB_EXPORTS} -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString
  -sMAX_WEBGL_VERSION=2
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/src/platform/web/web_lib.js"
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/src/platform/web/web_pre.js"
  "SHELL:--preload-file ${LUDO_WEB_FONT_REGULAR}@/fonts/DejaVuSans.ttf"
  "SHELL:--preload-file ${LUDO_WEB_FONT_BOLD}@/fonts/DejaVuSans-Bold.ttf")
# Checks in emscripten's runtime, with readable stacks, for finding faults.
option(LUDO_WEB_ASSERTIONS "Build the page with emscripten's run-time assertions" OFF)
if(LUDO_WEB_ASSERTIONS)
  target_link_options(ludo PRIVATE -sASSERTIONS=2 -g2)
endif()
set_target_properties(ludo PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${LUDO_SITE}
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/web/web_pre.js;${CMAKE_SOURCE_DIR}/src/platform/web/web_lib.js")
include(${CMAKE_SOURCE_DIR}/web/package.cmake)

# The browser tests that start a ludo-server of their own (this machine's
# build beside the page, tools/web.sh's build-web/host) and play the site in
# headless Chromium; tools/web_test.sh runs them with ctest after
# tests/web/browser_test.mjs. node and tests/web's node_modules come from
# that script too.
enable_testing()
set(LUDO_WEB_SERVER "${CMAKE_BINARY_DIR}/host/ludo-server" CACHE FILEPATH "ludo-server for the browser tests")
find_program(LUDO_NODE node NO_CMAKE_FIND_ROOT_PATH)
foreach(t web_http_long_wait=http_test web_online_room_match=online_room_test)
  string(REPLACE "=" ";" t "${t}")
  list(GET t 0 name)
  list(GET t 1 script)
  add_test(NAME ${name} COMMAND ${LUDO_NODE} ${CMAKE_SOURCE_DIR}/tests/web/${script}.mjs
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/web)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LUDO_SERVER=${LUDO_WEB_SERVER};LUDO_WEB_SITE=${CMAKE_BINARY_DIR}/site;LUDO_WEB_SHOTS=${CMAKE_BINARY_DIR}/shots")
endforeach()
# A whole match played by taps at the page's own pace.
set_tests_properties(web_online_room_match PROPERTIES TIMEOUT 1200)
