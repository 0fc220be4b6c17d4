# What the Windows cross build takes from the host's Debian packages:
# - CLI11 and nlohmann-json, header-only: their headers are staged in a folder of
#   their own, so that the cross compiler never sees the host's /usr/include, and
#   a package file of each, beside the host's version file, gives find_package
#   the target over that folder;
# - GoogleTest, built from the source package (/usr/src/googletest) for the tests;
# - Wine, through scripts/wine-run, as the emulator that runs the tests, with its
#   prefix inside the build folder.
set(VELMORA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
set(VELMORA_HOST_PACKAGES ${CMAKE_BINARY_DIR}/host-packages)
file(MAKE_DIRECTORY ${VELMORA_HOST_HEADERS})
foreach(folder nlohmann CLI)
    if(NOT EXISTS /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} is missing (scripts/deps.sh installs it)")
    endif()
    file(CREATE_LINK /usr/include/${folder} ${VELMORA_HOST_HEADERS}/${folder} SYMBOLIC)
endforeach()
foreach(package CLI11 nlohmann_json)
    set(version /usr/share/cmake/${package}/${package}ConfigVersion.cmake)
    if(NOT EXISTS ${version})
        message(FATAL_ERROR "${version} is missing (scripts/deps.sh installs it)")
    endif()
    file(COPY ${version} DESTINATION ${VELMORA_HOST_PACKAGES})
    file(CONFIGURE OUTPUT ${VELMORA_HOST_PACKAGES}/${package}Config.cmake CONTENT [[
if(NOT TARGET @package@::@package@)
    add_library(@package@::@package@ INTERFACE IMPORTED)
    set_target_properties(@package@::@package@ PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES @VELMORA_HOST_HEADERS@)
endif()
]] @ONLY)
    set(${package}_DIR ${VELMORA_HOST_PACKAGES})
endforeach()

set(VELMORA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(EXISTS ${VELMORA_GTEST_SOURCE}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VELMORA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()

set(VELMORA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${VELMORA_WINEPREFIX}
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
