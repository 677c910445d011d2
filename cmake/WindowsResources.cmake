# Resources that only Windows executables carry. The framework's juce_add_gui_app already adds the
# version block and the icon groups (from ICON_BIG); the manifest is added here.

# Embeds resources/kelpo.manifest (run as the invoker; version 6 of the common controls) into a
# Windows executable. Does nothing when building for another system.
function (kelpo_add_windows_manifest target)
    if (NOT WIN32)
        return()
    endif()

    set (manifest "${PROJECT_SOURCE_DIR}/resources/kelpo.manifest")
    set (rc_file "${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc")
    # 1 and 24: CREATEPROCESS_MANIFEST_RESOURCE_ID and RT_MANIFEST.
    file (CONFIGURE OUTPUT "${rc_file}" CONTENT "1 24 \"${manifest}\"\n")
    set_source_files_properties ("${rc_file}" PROPERTIES OBJECT_DEPENDS "${manifest}")
    target_sources (${target} PRIVATE "${rc_file}")
endfunction()
