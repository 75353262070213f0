# The keys of one record of a manifest file, in their declared order. CMake's JSON reader sorts
# an object's members, so a record lists its keys in "order", which must name each of its
# "fields" once, each a lower-case identifier. Sets `out` to that list; `file` names the manifest
# in the errors.
function(manifest_record_keys json file record out)
  string(JSON _count LENGTH "${json}" ${record} order)
  string(JSON _field_count LENGTH "${json}" ${record} fields)
  if(NOT _count EQUAL _field_count)
    message(FATAL_ERROR
      "${file}: the order of ${record} names ${_count} fields, and it has ${_field_count}")
  endif()
  set(_keys "")
  math(EXPR _last "${_count} - 1")
  foreach(i RANGE ${_last})
    string(JSON _key GET "${json}" ${record} order ${i})
    if(NOT _key MATCHES "^[a-z][a-z0-9_]*$")
      message(FATAL_ERROR "${file}: `${_key}` cannot name a field")
    endif()
    string(JSON _field ERROR_VARIABLE _missing GET "${json}" ${record} fields ${_key})
    if(_missing)
      message(FATAL_ERROR
        "${file}: the order of ${record} names `${_key}`, which is none of its fields")
    endif()
    list(APPEND _keys "${_key}")
  endforeach()
  set(${out} "${_keys}" PARENT_SCOPE)
endfunction()

# The texts that a field's "one_of" object accepts, as quoted C++ string literals in CMake's
# (ascending) member order; empty when the field lists none.
function(manifest_one_of field out)
  set(_texts "")
  string(JSON _count ERROR_VARIABLE _none LENGTH "${field}" one_of)
  if(NOT _none AND _count GREATER 0)
    math(EXPR _last "${_count} - 1")
    foreach(v RANGE ${_last})
      string(JSON _value MEMBER "${field}" one_of ${v})
      list(APPEND _texts "\"${_value}\"")
    endforeach()
  endif()
  set(${out} "${_texts}" PARENT_SCOPE)
endfunction()
