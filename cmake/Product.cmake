# The product: korvane.exe, a GUI executable with its pictures, icon, version and manifest as resources,
# the C and C++ runtimes linked in, so it needs only the DLLs that ship with Windows.
enable_language(RC)

set(assets ${CMAKE_SOURCE_DIR}/launcher/assets)
set(iconRc ${CMAKE_BINARY_DIR}/icon.rc)
add_custom_command(
    OUTPUT ${iconRc}
    COMMAND ${CMAKE_COMMAND} -DICO=${assets}/korvane.ico -DOUT=${iconRc} -DGROUP=1 -DFIRST_ID=30001
            -P ${CMAKE_SOURCE_DIR}/cmake/IconResource.cmake
    DEPENDS ${assets}/korvane.ico ${CMAKE_SOURCE_DIR}/cmake/IconResource.cmake
    COMMENT "Icon resources from korvane.ico")

add_executable(korvane WIN32
    launcher/win32/main.cpp
    launcher/win32/main_window.cpp
    launcher/win32/painter.cpp
    launcher/win32/system.cpp
    launcher/win32/error.cpp
    launcher/win32/runtime.cpp
    launcher/assets/korvane.rc
    ${iconRc})
set_source_files_properties(launcher/assets/korvane.rc PROPERTIES
    OBJECT_DEPENDS "${assets}/banner1.bmp;${assets}/banner2.bmp;${assets}/banner3.bmp;${assets}/close.bmp;${assets}/korvane.manifest")
target_include_directories(korvane PRIVATE launcher)
target_link_libraries(korvane PRIVATE korvane_core)
target_compile_definitions(korvane PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(korvane PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -ffunction-sections -fdata-sections>)
target_link_options(korvane PRIVATE -municode -static -s -Wl,--gc-sections -Wl,--dynamicbase -Wl,--nxcompat
    $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:-Wl,--high-entropy-va>)
set_target_properties(korvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_compile_options(korvane_core PRIVATE -ffunction-sections -fdata-sections)
