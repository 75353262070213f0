# The snapshot's records as the page receives them: their JSON keys in key
# order and a visitor over the C++ records' fields in that order, generated
# from manifest/snapshot.json (which the page's types are derived from) into
# the header quorvel/snapshot_fields.hpp of the interface target
# quorvel::snapshot_fields. The writer and the test reader walk the records
# only through the visitor, so a field renamed or dropped in the file stops
# every use of the old member compiling, and the key order is written once.
set(_snapshot_file ${CMAKE_SOURCE_DIR}/manifest/snapshot.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_snapshot_file})
file(READ ${_snapshot_file} _snapshot)

function(_snapshot_fail text)
  message(FATAL_ERROR "manifest/snapshot.json: ${text}")
endfunction()

string(JSON _record_count LENGTH "${_snapshot}")
math(EXPR _record_last "${_record_count} - 1")
set(_record_names "")
foreach(r RANGE ${_record_last})
  string(JSON _record MEMBER "${_snapshot}" ${r})
  list(APPEND _record_names ${_record})
endforeach()
set(_kinds bool u64 u32 text list map ${_record_names})
set(_modifiers about or_null one_of most keys)

# Fails unless `field` (the entry of `key`) names exactly one kind; a list's or
# a map's inner entry is checked the same way.
function(_snapshot_check_kind key field)
  string(JSON _count LENGTH "${field}")
  math(EXPR _last "${_count} - 1")
  set(_kind "")
  foreach(m RANGE ${_last})
    string(JSON _member MEMBER "${field}" ${m})
    if(_member IN_LIST _kinds)
      if(NOT _kind STREQUAL "")
        _snapshot_fail("`${key}` names both `${_kind}` and `${_member}`")
      endif()
      set(_kind ${_member})
    elseif(NOT _member IN_LIST _modifiers)
      _snapshot_fail("`${key}` has the unknown key `${_member}`")
    endif()
  endforeach()
  if(_kind STREQUAL "")
    _snapshot_fail("`${key}` names no kind")
  endif()
  if(_kind STREQUAL "list" OR _kind STREQUAL "map")
    string(JSON _inner GET "${field}" ${_kind})
    _snapshot_check_kind("${key}" "${_inner}")
  endif()
endfunction()

# For the record `record` (`name` in lower case), appends to _KEYS its key
# table and to _VISITS its visitor.
set(QUORVEL_SNAPSHOT_KEYS "")
set(QUORVEL_SNAPSHOT_VISITS "")
function(_snapshot_record record name)
  # CMake sorts the members of the file's objects: the key order is the
  # record's "order" list, which names every field once.
  string(JSON _count LENGTH "${_snapshot}" ${record} order)
  string(JSON _field_count LENGTH "${_snapshot}" ${record} fields)
  if(NOT _count EQUAL _field_count)
    _snapshot_fail("the order of ${record} names ${_count} fields, and it has ${_field_count}")
  endif()
  math(EXPR _last "${_count} - 1")
  set(_keys "")
  set(_visits "")
  set(_lead "{")
  foreach(i RANGE ${_last})
    string(JSON _key GET "${_snapshot}" ${record} order ${i})
    if(NOT _key MATCHES "^[a-z][a-z0-9_]*$")
      _snapshot_fail("`${_key}` cannot name a field")
    endif()
    string(JSON _field ERROR_VARIABLE _missing GET "${_snapshot}" ${record} fields ${_key})
    if(_missing)
      _snapshot_fail("the order of ${record} names `${_key}`, which is none of its fields")
    endif()
    _snapshot_check_kind(${_key} "${_field}")
    string(APPEND _keys "    SnapshotKey{\"${_key}\", \"${_lead}\\\"${_key}\\\":\"},\n")
    string(APPEND _visits "    visit(${name}_keys[${i}], record.${_key});\n")
    set(_lead ",")
  endforeach()
  string(APPEND QUORVEL_SNAPSHOT_KEYS
    "inline constexpr std::array<SnapshotKey, ${_count}> ${name}_keys{{\n${_keys}}};\n")
  string(APPEND QUORVEL_SNAPSHOT_VISITS
    "template <class Record, class Visit>\n"
    "    requires std::same_as<std::remove_const_t<Record>, protocol::${record}>\n"
    "void visit_snapshot_fields(Record& record, Visit&& visit) {\n${_visits}}\n\n")
  set(QUORVEL_SNAPSHOT_KEYS "${QUORVEL_SNAPSHOT_KEYS}" PARENT_SCOPE)
  set(QUORVEL_SNAPSHOT_VISITS "${QUORVEL_SNAPSHOT_VISITS}" PARENT_SCOPE)
endfunction()

set(_snapshot_names
  Snapshot snapshot TopicResult topic_result JoinFailure join_failure
  DirectoryEntry directory_entry View view Line line)
list(LENGTH _snapshot_names _pairs)
math(EXPR _pairs "${_pairs} / 2")
if(NOT _pairs EQUAL _record_count)
  _snapshot_fail("it has ${_record_count} records, and the C++ side knows ${_pairs}")
endif()
while(_snapshot_names)
  list(POP_FRONT _snapshot_names _record _name)
  if(NOT _record IN_LIST _record_names)
    _snapshot_fail("the record ${_record} is missing")
  endif()
  _snapshot_record(${_record} ${_name})
endwhile()

configure_file(${CMAKE_SOURCE_DIR}/cmake/snapshot_fields.hpp.in
  ${CMAKE_BINARY_DIR}/generated/quorvel/snapshot_fields.hpp @ONLY)
add_library(quorvel_snapshot_fields INTERFACE)
add_library(quorvel::snapshot_fields ALIAS quorvel_snapshot_fields)
target_include_directories(quorvel_snapshot_fields INTERFACE ${CMAKE_BINARY_DIR}/generated)
