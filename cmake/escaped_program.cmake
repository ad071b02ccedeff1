# The program built from copies whose Shift-JIS texts are spelt as octal escapes
# (fuzz/cp932_escape.py), for compilers without a Shift-JIS execution character set (the fuzzing
# build's, emscripten's), so its bytes are the desktop's. tavik_escaped_program(TARGET) makes the
# static library TARGET of them, linked to tavik_machine; the copies go under the caller's binary
# folder.
function(tavik_escaped_program target)
  file(GLOB program_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/midi/*.cpp ${CMAKE_SOURCE_DIR}/sequencer/*.cpp
    ${CMAKE_SOURCE_DIR}/library/*.cpp ${CMAKE_SOURCE_DIR}/screen/*.cpp)
  set(escaped_sources)
  foreach(source ${program_sources})
    set(escaped ${CMAKE_CURRENT_BINARY_DIR}/cp932/${source})
    add_custom_command(OUTPUT ${escaped}
      COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/fuzz/cp932_escape.py ${CMAKE_SOURCE_DIR}/${source} ${escaped}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/fuzz/cp932_escape.py
      VERBATIM)
    list(APPEND escaped_sources ${escaped})
  endforeach()
  add_library(${target} STATIC ${escaped_sources})
  target_link_libraries(${target} PUBLIC tavik_machine)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wno-invalid-source-encoding)
endfunction()
