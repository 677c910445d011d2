# The framework's recommended warnings, for whichever compiler builds (GCC, clang or MinGW's GCC). CI's builds
# make them errors in the program's own code.
option (KELPO_WARNINGS_AS_ERRORS "Fail the build on a warning in the program's own code" OFF)

add_library (kelpo_warnings INTERFACE)
target_link_libraries (kelpo_warnings INTERFACE juce::juce_recommended_warning_flags)

if (KELPO_WARNINGS_AS_ERRORS)
    target_compile_options (kelpo_warnings INTERFACE -Werror)
endif()
