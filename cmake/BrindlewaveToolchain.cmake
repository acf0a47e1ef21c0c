# Compiler launcher, linker and sanitizer settings shared by every target of the build.

find_program(BRINDLEWAVE_CCACHE ccache)
if(BRINDLEWAVE_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/ccache-launcher.sh")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/ccache-launcher.sh")
endif()

find_program(BRINDLEWAVE_LLD ld.lld)
if(BRINDLEWAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(BRINDLEWAVE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BRINDLEWAVE_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    # Coverage feedback for libFuzzer in every target; only the fuzz targets link its main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(BRINDLEWAVE_SANITIZER)
    add_compile_options(-fsanitize=${BRINDLEWAVE_SANITIZER} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${BRINDLEWAVE_SANITIZER})
endif()

# Gives a target of our own the include directories, definitions and options of the plug-in's shared
# code, so that it compiles against exactly the JUCE configuration that the plug-in uses without
# compiling any JUCE module a second time.
function(brindlewave_use_shared_code_settings target)
    set(shared BrindlewaveBeta)
    target_include_directories(${target} PRIVATE
        "$<TARGET_PROPERTY:${shared},INCLUDE_DIRECTORIES>"
        "${CMAKE_SOURCE_DIR}"
        "${CMAKE_BINARY_DIR}/generated")
    target_compile_definitions(${target} PRIVATE "$<TARGET_PROPERTY:${shared},COMPILE_DEFINITIONS>")
    target_compile_options(${target} PRIVATE "$<TARGET_PROPERTY:${shared},COMPILE_OPTIONS>")
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
