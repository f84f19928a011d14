# The tests' helper libraries; the benchmark links them too, with or without the suites.
find_package(Qt6 REQUIRED COMPONENTS Gui Test)

# The fixture files the suites, the benchmark and the end-to-end helper make: pictures,
# their encodings and noise. It needs the GUI module alone.
add_library(vepratestfixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/fixtures.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/fixtures.h)
target_include_directories(vepratestfixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vepratestfixtures PUBLIC Qt6::Gui)
# HEIF files are written by libheif's own encoders, where the build has libheif.
if(TARGET PkgConfig::LIBHEIF)
    target_link_libraries(vepratestfixtures PRIVATE PkgConfig::LIBHEIF)
    target_compile_definitions(vepratestfixtures PRIVATE VEPRA_TEST_HEIF)
    # The reader's owners of libheif's objects, the one place that says how each is freed.
    target_link_libraries(vepratestfixtures PRIVATE vepraheif)
endif()

# What the suites share without widgets: scratch folders and settings, warnings, memory,
# watchdogs, runs as an ordinary user and of other programs.
add_library(vepratestcore STATIC ${CMAKE_CURRENT_LIST_DIR}/vepratestcore.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/vepratestcore.h)
target_include_directories(vepratestcore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vepratestcore PUBLIC vepratestfixtures Qt6::Test)

# And with them: finding the window's parts, answering dialogs, grabbing what is painted.
add_library(vepratest STATIC ${CMAKE_CURRENT_LIST_DIR}/vepratest.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/vepratest.h)
target_include_directories(vepratest PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vepratest PUBLIC vepragame vepratestcore Qt6::Test)
