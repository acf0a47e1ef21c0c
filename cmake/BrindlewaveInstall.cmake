# `cmake --install build` copies the VST3 bundle into the per-user folder that Linux hosts scan:
# ~/.vst3 of whoever runs the install, unless BRINDLEWAVE_VST3_INSTALL_DIR names another folder.
# Building and testing install nothing.

set(BRINDLEWAVE_VST3_INSTALL_DIR "" CACHE PATH
    "Folder that `cmake --install` copies the VST3 bundle into (empty: ~/.vst3 at install time)")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Run at install time, so that ~ is the home of whoever installs. The bundle is the folder two
    # levels above the plug-in binary (<bundle>.vst3/Contents/<architecture>-linux/<binary>.so).
    install(CODE "
        set(destination \"${BRINDLEWAVE_VST3_INSTALL_DIR}\")
        if(NOT destination)
            set(destination \"\$ENV{HOME}/.vst3\")
        endif()
        get_filename_component(bundle \"$<TARGET_FILE_DIR:BrindlewaveBeta_VST3>\" DIRECTORY)
        get_filename_component(bundle \"\${bundle}\" DIRECTORY)
        file(INSTALL DESTINATION \"\${destination}\" TYPE DIRECTORY FILES \"\${bundle}\" USE_SOURCE_PERMISSIONS)")
endif()
