# Writes a C++ source defining orvane::electrum::detail::builtin_root_store_bytes
# from every *.crt file of a directory (sorted by name, concatenated). Fails the
# configuration when the directory holds no certificate.
function(orvane_embed_root_store dir output)
  file(GLOB certificates CONFIGURE_DEPENDS "${dir}/*.crt")
  if(NOT certificates)
    message(FATAL_ERROR
      "No root certificates found in ${dir}. The Electrum client embeds the Mozilla "
      "root store of Debian's ca-certificates package: install it (apt-get install "
      "ca-certificates) or set ORVANE_ROOT_STORE_DIR to a directory of PEM *.crt files.")
  endif()
  list(SORT certificates)
  set(bytes "")
  set(count 0)
  foreach(certificate IN LISTS certificates)
    file(READ ${certificate} content HEX)
    string(FIND "${content}" "2d2d2d2d2d424547494e204345525449464943415445" begin)  # -----BEGIN CERTIFICATE
    if(begin EQUAL -1)
      message(FATAL_ERROR "${certificate} is not a PEM certificate")
    endif()
    # A newline between files keeps one file's last line apart from the next one's first.
    string(APPEND bytes "${content}0a")
    math(EXPR count "${count} + 1")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${certificate})
  endforeach()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(source "// Generated from ${dir} (${count} certificates); do not edit.\n")
  string(APPEND source "#include <cstddef>\n#include <cstdint>\n\n")
  string(APPEND source "namespace orvane::electrum::detail {\n")
  string(APPEND source "extern const std::uint8_t builtin_root_store_bytes[];\n")
  string(APPEND source "extern const std::size_t builtin_root_store_size;\n")
  string(APPEND source "const std::uint8_t builtin_root_store_bytes[] = {\n${bytes}\n};\n")
  string(APPEND source "const std::size_t builtin_root_store_size = sizeof builtin_root_store_bytes;\n")
  string(APPEND source "}  // namespace orvane::electrum::detail\n")
  file(CONFIGURE OUTPUT ${output} CONTENT "${source}" @ONLY)
  message(STATUS "Electrum root store: ${count} certificates from ${dir}")
endfunction()
