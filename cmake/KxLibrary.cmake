# kx_add_shared_library(<name> SOURCES ... EXPORTS <list files>...)
#
# Builds one of the three shared libraries. The sources first become the
# static library <name>_impl (position independent, hidden symbols), which the
# tests link together with kxcore to reach internals: it exposes the whole
# folder and the core's. Users of the shared library see only its public
# header (the folder's include/) and the core's (core/include/). The shared
# library links that archive and the whole camera-geometry core in, exports exactly the functions named in the export lists (one name a
# line, '#' comments) through a version script, hides everything else and binds
# every call to the library's own copy of the core (-Bsymbolic), so a process
# that loads several of the libraries never mixes their cores.
function(kx_add_shared_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;EXPORTS" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(CONFIGURE OUTPUT ${ARG_SOURCES} CONTENT "// no family code yet\n")
    endif()
    add_library(${name}_impl STATIC ${ARG_SOURCES})
    target_include_directories(${name}_impl PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
    target_include_directories(${name}_impl PUBLIC ${CMAKE_SOURCE_DIR}/core/include ${CMAKE_SOURCE_DIR}/core)
    target_link_libraries(${name}_impl PUBLIC kxnumeric)
    set_target_properties(${name}_impl PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)

    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_library.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// ${name}: the family code and the core come from the archives\n")
    add_library(${name} SHARED ${stub})
    target_link_libraries(${name} PRIVATE
        "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_impl>"
        "$<LINK_LIBRARY:WHOLE_ARCHIVE,kxcore>")
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/core/include)

    set(symbols "")
    foreach(list_file IN LISTS ARG_EXPORTS)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
        file(STRINGS ${list_file} lines)
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            if(line AND NOT line MATCHES "^#")
                string(APPEND symbols "    ${line};\n")
            endif()
        endforeach()
    endforeach()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n${symbols}  local:\n    *;\n};\n")

    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${script}
        KX_EXPORT_LISTS "${ARG_EXPORTS}")
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${script}
        -Wl,-Bsymbolic
        -Wl,--no-undefined)
endfunction()
