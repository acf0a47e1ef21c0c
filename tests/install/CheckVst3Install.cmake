# Installs the build tree at BUILD_DIR with HOME=SCRATCH_HOME and checks that exactly the VST3 bundle
# holding PLUGIN_BINARY arrived in SCRATCH_HOME/.vst3.

file(REMOVE_RECURSE "${SCRATCH_HOME}")
file(MAKE_DIRECTORY "${SCRATCH_HOME}")

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "HOME=${SCRATCH_HOME}" --unset=DESTDIR "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

# <bundle>.vst3/Contents/<architecture>-linux/<binary>.so
get_filename_component(architecture_dir "${PLUGIN_BINARY}" DIRECTORY)
get_filename_component(contents_dir "${architecture_dir}" DIRECTORY)
get_filename_component(bundle_dir "${contents_dir}" DIRECTORY)
file(RELATIVE_PATH binary_in_bundle "${bundle_dir}" "${PLUGIN_BINARY}")
get_filename_component(bundle_name "${bundle_dir}" NAME)

file(GLOB_RECURSE built RELATIVE "${bundle_dir}" "${bundle_dir}/*")
file(GLOB_RECURSE installed RELATIVE "${SCRATCH_HOME}" "${SCRATCH_HOME}/*" "${SCRATCH_HOME}/.*")
list(TRANSFORM built PREPEND ".vst3/${bundle_name}/")
list(SORT built)
list(SORT installed)

if(NOT installed STREQUAL built)
    message(FATAL_ERROR "installed:\n  ${installed}\nexpected (the bundle only):\n  ${built}")
endif()

file(SHA256 "${PLUGIN_BINARY}" built_hash)
file(SHA256 "${SCRATCH_HOME}/.vst3/${bundle_name}/${binary_in_bundle}" installed_hash)

if(NOT installed_hash STREQUAL built_hash)
    message(FATAL_ERROR "the installed plug-in binary differs from the built one")
endif()

file(REMOVE_RECURSE "${SCRATCH_HOME}")
