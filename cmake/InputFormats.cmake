# The audio files a slot takes, read from the list the program is built with
# (source/bank/reading/InputFormats.def), for what is made at configure time:
#   KELPO_INPUT_NAMES        the formats as the manual pages and the package name them: "WAV, AIFF or MP3"
#   KELPO_INPUT_EXTENSIONS   every extension: ".wav, .aif, .aiff or .mp3"
#   KELPO_INPUT_MIME_TYPES   the desktop entry's list: "audio/x-wav;...;audio/mpeg;"
# and packaging/open-with.nsh in the build folder, the installer's "Open with" extensions (scripts/build-windows).
set (KELPO_INPUT_FORMATS_FILE "${PROJECT_SOURCE_DIR}/source/bank/reading/InputFormats.def")
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KELPO_INPUT_FORMATS_FILE}")

# "a, b or c", as a sentence lists them.
function (kelpo_in_words output)
    set (items ${ARGN})
    list (POP_BACK items words)

    if (items)
        list (JOIN items ", " first)
        set (words "${first} or ${words}")
    endif()

    set (${output} "${words}" PARENT_SCOPE)
endfunction()

set (names)
set (extensions)
set (mime_types)
file (STRINGS "${KELPO_INPUT_FORMATS_FILE}" entries REGEX "^KELPO_INPUT_FORMAT")

foreach (entry IN LISTS entries)
    # The quoted texts in their order: name, full name, title name, extensions, MIME types.
    string (REGEX MATCHALL "\"[^\"]*\"" fields "${entry}")
    string (REPLACE "\"" "" fields "${fields}")
    list (LENGTH fields count)

    if (NOT count EQUAL 5)
        message (FATAL_ERROR "${KELPO_INPUT_FORMATS_FILE}: five quoted texts expected in: ${entry}")
    endif()

    list (GET fields 1 full_name)
    list (GET fields 3 entry_extensions)
    list (GET fields 4 entry_mime_types)
    separate_arguments (entry_extensions)
    separate_arguments (entry_mime_types)
    list (APPEND names "${full_name}")
    list (APPEND extensions ${entry_extensions})
    list (APPEND mime_types ${entry_mime_types})
endforeach()

if (NOT extensions)
    message (FATAL_ERROR "${KELPO_INPUT_FORMATS_FILE} lists no format")
endif()

list (TRANSFORM extensions PREPEND ".")
kelpo_in_words (KELPO_INPUT_NAMES ${names})
kelpo_in_words (KELPO_INPUT_EXTENSIONS ${extensions})
list (JOIN mime_types ";" KELPO_INPUT_MIME_TYPES)
string (APPEND KELPO_INPUT_MIME_TYPES ";")

set (open_with "; Made by cmake/InputFormats.cmake: hands each extension to the macro it is given.\n!macro OpenWith ACTION\n")

foreach (extension IN LISTS extensions)
    string (APPEND open_with "    !insertmacro \${ACTION} \"${extension}\"\n")
endforeach()

string (APPEND open_with "!macroend\n")
file (CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/packaging/open-with.nsh" CONTENT "${open_with}" @ONLY)
