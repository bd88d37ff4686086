# kx_add_tests(<folder> <libraries>...)
#
# Every `*_test.cpp` of the calling folder goes into one GoogleTest program,
# `<folder>_tests`, whose cases CTest runs one by one.
function(kx_add_tests folder)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(NOT test_sources)
        return()
    endif()
    add_executable(${folder}_tests ${test_sources})
    target_link_libraries(${folder}_tests PRIVATE ${ARGN} kxtestsupport GTest::gtest_main)
    gtest_discover_tests(${folder}_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
