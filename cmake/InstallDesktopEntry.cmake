# Run by `cmake --install`: writes the desktop entry with the program's installed path in Exec,
# so that a launcher starts it whether or not the prefix's bin folder is on PATH. The prefix is
# known only now (`cmake --install --prefix`). Expects QUORVEL_DESKTOP_TEMPLATE (the configured
# entry, with @QUORVEL_EXEC@ left in it) and QUORVEL_DESKTOP_ENTRY (where to write the result).
set(program "${CMAKE_INSTALL_PREFIX}/bin/quorvel")
string(ASCII 1 first_control)
string(ASCII 31 last_control)
string(ASCII 127 delete)
if(program MATCHES "[${first_control}-${last_control}${delete}]")
  message(FATAL_ERROR "The install prefix must not contain control characters: ${CMAKE_INSTALL_PREFIX}")
endif()
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
  # The Exec key's quoting: the argument in double quotes, with \ " ` and $ escaped by a
  # backslash; then the entry's own string escapes double every backslash.
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  string(REPLACE "`" "\\`" program "${program}")
  string(REPLACE "$" "\\$" program "${program}")
  string(REPLACE "\\" "\\\\" program "\"${program}\"")
endif()
string(REPLACE "%" "%%" program "${program}")

file(READ "${QUORVEL_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@QUORVEL_EXEC@" "${program}" entry "${entry}")
# Removed first: an entry left by an install as another user cannot be written over.
file(REMOVE "${QUORVEL_DESKTOP_ENTRY}")
file(WRITE "${QUORVEL_DESKTOP_ENTRY}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
  FILES "${QUORVEL_DESKTOP_ENTRY}")
