# The fonts the page ships, made from Debian's files: DejaVu (in the data
# file, there from the start) without its hinting instructions, which the
# browser's FreeType hardly needs at phone densities and which are a sixth
# of the download; and the emoji font, fetched only when a name needs it, as
# the symbol font's emoji blocks. Sets LUDO_WEB_FONT_REGULAR, LUDO_WEB_FONT_BOLD
# and LUDO_WEB_FONT_EMOJI, made by the target ludo_fonts.
find_program(LUDO_PYFTSUBSET pyftsubset)
if(NOT LUDO_PYFTSUBSET)
  message(FATAL_ERROR "pyftsubset not found (Debian's fonttools)")
endif()
find_file(LUDO_FONT_SYMBOLS Symbola_hint.ttf PATH_SUFFIXES truetype/ancient-scripts PATHS /usr/share/fonts
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUDO_FONT_SYMBOLS)
  message(FATAL_ERROR "Symbola_hint.ttf not found (Debian's fonts-symbola)")
endif()
set(LUDO_WEB_FONT_REGULAR ${CMAKE_BINARY_DIR}/fonts/DejaVuSans.ttf)
set(LUDO_WEB_FONT_BOLD ${CMAKE_BINARY_DIR}/fonts/DejaVuSans-Bold.ttf)
set(LUDO_WEB_FONT_EMOJI ${CMAKE_BINARY_DIR}/fonts/emoji.ttf)
set(keep_all --glyphs=* --unicodes=* --layout-features=* --name-IDs=* --name-languages=* --notdef-outline)
foreach(pair "${LUDO_FONT_REGULAR}|${LUDO_WEB_FONT_REGULAR}" "${LUDO_FONT_BOLD}|${LUDO_WEB_FONT_BOLD}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
    COMMAND ${LUDO_PYFTSUBSET} ${from} ${keep_all} --no-hinting --output-file=${to}
    DEPENDS ${from} COMMENT "Dropping the hinting of ${from}")
endforeach()
add_custom_command(OUTPUT ${LUDO_WEB_FONT_EMOJI}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
  COMMAND ${LUDO_PYFTSUBSET} ${LUDO_FONT_SYMBOLS} --unicodes=U+2190-2BFF,U+1F000-1FAFF --no-hinting --notdef-outline
          --output-file=${LUDO_WEB_FONT_EMOJI}
  DEPENDS ${LUDO_FONT_SYMBOLS} COMMENT "Cutting the symbol font to its emoji")
add_custom_target(ludo_fonts DEPENDS ${LUDO_WEB_FONT_REGULAR} ${LUDO_WEB_FONT_BOLD} ${LUDO_WEB_FONT_EMOJI})
