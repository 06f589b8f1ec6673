# The site ludo-server --web-root serves, packed after the link by
# web/package.py: content-hashed names with .br and .gz siblings, the web app
# manifest and its icons, the service worker, and the fonts the page fetches
# only when a name needs them. Included by the browser build with the target
# `ludo` defined and LUDO_SITE naming the folder it is emitted into.
#
# site/ is what the run command serves; site-test/ is the same with
# test.html, the page that also takes ?dice= and ?seed=, for the browser
# tests alone.

find_program(LUDO_PYTHON3 python3)
find_program(LUDO_BROTLI brotli)
if(NOT LUDO_PYTHON3 OR NOT LUDO_BROTLI)
  message(FATAL_ERROR "the site needs python3 and brotli (Debian's python3 and brotli)")
endif()

# Drawn by the host's bench_web_icons (tools/web.sh makes them first).
set(LUDO_WEB_ICONS "" CACHE PATH "Folder of the icons drawn by bench_web_icons")
set(icon_files)
foreach(n icon-32 icon-180 icon-192 icon-512 maskable-512)
  if(NOT EXISTS "${LUDO_WEB_ICONS}/${n}.pam")
    message(FATAL_ERROR "no icon ${n}.pam in LUDO_WEB_ICONS ('${LUDO_WEB_ICONS}'): run bench_web_icons DIR "
                        "from a host build and pass DIR (tools/web.sh does)")
  endif()
  list(APPEND icon_files "${LUDO_WEB_ICONS}/${n}.pam")
endforeach()

# Chinese, Japanese and Korean whole, fetched on demand like the emoji
# (web/fonts.cmake).
find_file(LUDO_FONT_CJK DroidSansFallbackFull.ttf PATH_SUFFIXES truetype/droid PATHS /usr/share/fonts
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUDO_FONT_CJK)
  message(FATAL_ERROR "DroidSansFallbackFull.ttf not found (Debian's fonts-droid-fallback)")
endif()
add_dependencies(ludo ludo_fonts)
set_property(TARGET ludo APPEND PROPERTY LINK_DEPENDS ${LUDO_WEB_FONT_REGULAR} ${LUDO_WEB_FONT_BOLD})

set(page_files ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/ludo_page.js
    ${CMAKE_SOURCE_DIR}/web/ludo_load.js ${CMAKE_SOURCE_DIR}/web/sw.js)
set(site_stamp ${CMAKE_BINARY_DIR}/site.stamp)
add_custom_command(OUTPUT ${site_stamp}
  COMMAND ${LUDO_PYTHON3} ${CMAKE_SOURCE_DIR}/web/package.py --emitted ${LUDO_SITE} --page ${CMAKE_SOURCE_DIR}/web
          --icons ${LUDO_WEB_ICONS} --out ${CMAKE_BINARY_DIR}/site --test-out ${CMAKE_BINARY_DIR}/site-test
          --font cjk.ttf=${LUDO_FONT_CJK} --font emoji.ttf=${LUDO_WEB_FONT_EMOJI}
  COMMAND ${CMAKE_COMMAND} -E touch ${site_stamp}
  DEPENDS ludo ${page_files} ${icon_files} ${LUDO_WEB_FONT_EMOJI} ${LUDO_FONT_CJK} ${CMAKE_SOURCE_DIR}/web/package.py
  COMMENT "Packing the site")
add_custom_target(ludo_site ALL DEPENDS ${site_stamp})
