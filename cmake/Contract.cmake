# The native side of the command contract, generated from manifest/commands.json
# and manifest/typed_input.json (from which the page's contract.ts is written as
# well) into the header quorvel/contract.hpp of the interface target
# quorvel::contract: the command names as enumerations, where each command runs,
# its argument keys, the grant, and the facts of typed input. A command added, renamed
# or dropped in the file changes the grant and breaks the build of any switch
# or key that no longer matches it.
set(_contract_file ${CMAKE_SOURCE_DIR}/manifest/commands.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_contract_file})
file(READ ${_contract_file} _contract)

# `name` as a C++ identifier: the shell's "scope:operation" names take an
# underscore for the colon.
function(_contract_identifier name out)
  string(REPLACE ":" "_" _id "${name}")
  if(NOT _id MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "manifest/commands.json: `${name}` cannot name a command or key in C++")
  endif()
  set(${out} ${_id} PARENT_SCOPE)
endfunction()

# For the entries of `section`, whose enumeration is `type`, sets
# QUORVEL_CONTRACT_<prefix>_ENUM, _TABLE, _KEYS, _GRANT, _TASK_CASES (the
# "task" entries of "commands") and _COUNT.
function(_contract_section section type prefix)
  string(JSON _count LENGTH "${_contract}" ${section})
  set(_enum "")
  set(_table "")
  set(_keys "")
  set(_grant "")
  set(_tasks "")
  set(_seen "")
  math(EXPR _last "${_count} - 1")
  foreach(i RANGE ${_last})
    string(JSON _name GET "${_contract}" ${section} ${i} name)
    if("${_name}" IN_LIST _seen)
      message(FATAL_ERROR "manifest/commands.json: the command `${_name}` appears twice")
    endif()
    list(APPEND _seen "${_name}")
    _contract_identifier("${_name}" _id)
    string(APPEND _enum "    ${_id},\n")
    string(APPEND _table "    std::pair{std::string_view(\"${_name}\"), ${type}::${_id}},\n")
    string(APPEND _grant "    \"${_name}\",\n")
    string(APPEND _keys "namespace ${_id} {\n")
    string(JSON _args_count LENGTH "${_contract}" ${section} ${i} args)
    if(_args_count GREATER 0)
      math(EXPR _args_last "${_args_count} - 1")
      foreach(k RANGE ${_args_last})
        string(JSON _key MEMBER "${_contract}" ${section} ${i} args ${k})
        _contract_identifier("${_key}" _key_id)
        string(APPEND _keys "inline constexpr std::string_view ${_key_id} = \"${_key}\";\n")
      endforeach()
    endif()
    string(APPEND _keys "}  // namespace ${_id}\n")
    if(section STREQUAL "commands")
      string(JSON _where GET "${_contract}" ${section} ${i} runs)
      if(_where STREQUAL "task")
        string(APPEND _tasks "        case ${type}::${_id}:\n")
      elseif(NOT _where STREQUAL "main")
        message(FATAL_ERROR "manifest/commands.json: `${_name}` runs on `${_where}`, not main or task")
      endif()
    endif()
  endforeach()
  foreach(part ENUM TABLE KEYS GRANT TASKS COUNT)
    string(TOLOWER ${part} _local)
    set(QUORVEL_CONTRACT_${prefix}_${part} "${_${_local}}" PARENT_SCOPE)
  endforeach()
endfunction()

# The facts of typed input that the page's checks share with the session, from
# manifest/typed_input.json: the wire budget, the refusal of a line over it (its
# text around the byte count, written {}) and the command words that both read.
set(_input_file ${CMAKE_SOURCE_DIR}/manifest/typed_input.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_input_file})
file(READ ${_input_file} _input)
string(JSON QUORVEL_INPUT_WIRE_BUDGET GET "${_input}" wire_budget)
string(JSON _too_long GET "${_input}" too_long)
if(NOT _too_long MATCHES "^([^{}]*){}([^{}]*)$")
  message(FATAL_ERROR "manifest/typed_input.json: `too_long` must hold {} once, for the byte count")
endif()
# As C++ string literals: the text may hold a quote or a backslash.
set(QUORVEL_INPUT_TOO_LONG_BEFORE "${CMAKE_MATCH_1}")
set(QUORVEL_INPUT_TOO_LONG_AFTER "${CMAKE_MATCH_2}")
foreach(part BEFORE AFTER)
  string(REPLACE "\\" "\\\\" QUORVEL_INPUT_TOO_LONG_${part} "${QUORVEL_INPUT_TOO_LONG_${part}}")
  string(REPLACE "\"" "\\\"" QUORVEL_INPUT_TOO_LONG_${part} "${QUORVEL_INPUT_TOO_LONG_${part}}")
endforeach()
set(QUORVEL_INPUT_WORDS "")
string(JSON _words_count LENGTH "${_input}" words)
math(EXPR _words_last "${_words_count} - 1")
foreach(i RANGE ${_words_last})
  string(JSON _word GET "${_input}" words ${i})
  _contract_identifier("${_word}" _word_id)
  string(APPEND QUORVEL_INPUT_WORDS "inline constexpr std::string_view ${_word_id} = \"${_word}\";\n")
endforeach()

string(JSON QUORVEL_CONTRACT_WINDOW GET "${_contract}" window)
_contract_section(commands Command COMMAND)
_contract_section(shell ShellCommand SHELL)

configure_file(${CMAKE_SOURCE_DIR}/cmake/contract.hpp.in
  ${CMAKE_BINARY_DIR}/generated/quorvel/contract.hpp @ONLY)
add_library(quorvel_contract INTERFACE)
add_library(quorvel::contract ALIAS quorvel_contract)
target_include_directories(quorvel_contract INTERFACE ${CMAKE_BINARY_DIR}/generated)
