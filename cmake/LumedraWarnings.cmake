# Warnings and sanitizers shared by every target of the project.
function(lumedra_target_defaults target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
    if(LUMEDRA_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                           -Woverloaded-virtual -Wimplicit-fallthrough)
    if(LUMEDRA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

if(LUMEDRA_SANITIZE AND NOT MSVC)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where stack traces come from: the platform decides the backend. On Windows
# Boost captures the frames and DbgHelp names them (trace_text_windows.cpp).
function(lumedra_use_stacktrace target)
  if(WIN32)
    target_compile_definitions(${target} PUBLIC BOOST_STACKTRACE_USE_WINDBG)
    target_link_libraries(${target} PUBLIC dbghelp ole32 dbgeng)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_definitions(${target} PUBLIC BOOST_STACKTRACE_USE_BACKTRACE)
    target_link_libraries(${target} PUBLIC backtrace ${CMAKE_DL_LIBS})
  else()
    # clang has no libbacktrace of its own: frames are printed by address.
    target_compile_definitions(${target} PUBLIC BOOST_STACKTRACE_GNU_SOURCE_NOT_REQUIRED)
    target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
  endif()
endfunction()

# MinGW: DbgHelp reads no DWARF on Windows (and Wine's crashes on GCC's), so
# the programs export their functions and stack traces name their frames from
# the export table.
if(MINGW)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--export-all-symbols>)
endif()
