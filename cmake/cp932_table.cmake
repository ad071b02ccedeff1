# The CP932 table of formats/cp932.cpp, made at build time by tools/make_cp932_table.py:
# CP932_TABLE is the generated file, CP932_TABLE_DIR the folder to include it from.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CP932_TABLE_DIR ${CMAKE_BINARY_DIR}/generated)
set(CP932_TABLE ${CP932_TABLE_DIR}/cp932_table.inc)
add_custom_command(OUTPUT ${CP932_TABLE}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_cp932_table.py ${CP932_TABLE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_cp932_table.py
  COMMENT "Making the CP932 table"
  VERBATIM)
