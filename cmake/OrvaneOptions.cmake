# Compile options shared by every target of the project. Applied per target
# (orvane_target_options) so that a parent project embedding us keeps its own flags.
add_library(orvane_options INTERFACE)
# Every function returning Result is [[nodiscard]]: an error ignored by
# mistake fails the build instead of passing unseen.
target_compile_options(orvane_options INTERFACE -Wall -Wextra -Wpedantic -Werror=unused-result)
if(ORVANE_SANITIZE)
  target_compile_options(orvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orvane_options INTERFACE -fsanitize=address,undefined)
endif()

function(orvane_target_options target)
  target_link_libraries(${target} PRIVATE orvane_options)
endfunction()

# A static library from every .cpp under src/ of the calling directory, with its
# public headers under include/.
function(orvane_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    orvane_target_options(${target})
  else()
    # Not written yet: a header-only placeholder so dependants still configure.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
