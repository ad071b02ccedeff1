# The page's font file, made at build time by tools/make_web_font.py from xfonts-shinonome:
# WEB_FONT is the file, target tavik_web_font makes it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(WEB_FONT_FOLDER /usr/share/fonts/X11/misc CACHE PATH "where xfonts-shinonome's fonts are")
set(WEB_FONT ${CMAKE_BINARY_DIR}/generated/tavik-font.bin)
add_custom_command(OUTPUT ${WEB_FONT}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_web_font.py ${WEB_FONT_FOLDER} ${WEB_FONT}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_web_font.py
  COMMENT "Making the page's font file"
  VERBATIM)
add_custom_target(tavik_web_font ALL DEPENDS ${WEB_FONT})
