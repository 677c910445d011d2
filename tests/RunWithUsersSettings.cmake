# Runs tests as a user would who has used the program: HOME holds a settings file with high-quality
# resampling ticked, a silence threshold and folders of their own. The tests must pass all the same and
# leave the file as it was.
#   cmake -DTESTS=<kelpo_tests> -DHOME=<a folder to make> -DFILTER=<gtest filter> -P RunWithUsersSettings.cmake
file (REMOVE_RECURSE "${HOME}")
set (settings "${HOME}/.config/vesk-kelpo-bank-maker/Vesk Kelpo Bank Maker.settings")
file (WRITE "${settings}" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<PROPERTIES>
  <VALUE name=\"resampler\" val=\"highQuality\"/>
  <VALUE name=\"silenceThreshold\" val=\"-40.0\"/>
  <VALUE name=\"samplesFolder\" val=\"${HOME}\"/>
  <VALUE name=\"exportFolder\" val=\"${HOME}\"/>
  <VALUE name=\"banksFolder\" val=\"${HOME}\"/>
</PROPERTIES>
")
file (SHA256 "${settings}" before)

# Xlib looks for the display's key in the home folder when nothing else says where it is.
set (display_key)

if (NOT DEFINED ENV{XAUTHORITY} AND DEFINED ENV{HOME})
    set (display_key "XAUTHORITY=$ENV{HOME}/.Xauthority")
endif()

execute_process (COMMAND "${CMAKE_COMMAND}" -E env "HOME=${HOME}" "XDG_CONFIG_HOME=${HOME}/.config" ${display_key}
                         "${TESTS}" "--gtest_filter=${FILTER}"
                 RESULT_VARIABLE status)

file (SHA256 "${settings}" after)
file (REMOVE_RECURSE "${HOME}")

if (NOT status EQUAL 0)
    message (FATAL_ERROR "With the user's settings, the tests failed: ${status}")
endif()

if (NOT before STREQUAL after)
    message (FATAL_ERROR "The tests changed the user's settings file")
endif()
