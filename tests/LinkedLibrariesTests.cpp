#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <regex>

namespace
{
/** The shared libraries the program needs to start, its own and theirs, by file name: what ldd finds. */
juce::StringArray librariesOf (const juce::String& program)
{
    juce::ChildProcess ldd;

    if (! ldd.start (juce::StringArray { "ldd", program }))
        return {};

    const auto output = ldd.readAllProcessOutput();

    if (! ldd.waitForProcessToFinish (30000) || ldd.getExitCode() != 0)
        return {};

    // "\tlibX11.so.6 => /lib/x86_64-linux-gnu/libX11.so.6 (0x...)"
    juce::StringArray names;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (const auto name = line.trim().upToFirstOccurrenceOf (" ", false, false); name.startsWith ("lib"))
            names.add (name);

    return names;
}

/** Those of a desktop's display, fonts, graphics and sound devices, which a server or a card-writing
    machine need not have. */
juce::StringArray displayOrDeviceLibraries (const juce::StringArray& libraries)
{
    static const std::regex desktop ("lib(X[A-Za-z0-9]+|xcb[-a-z0-9]*|freetype|fontconfig|GL[A-Za-z]*|EGL|OpenGL"
                                     "|wayland-[a-z]+|gtk-[0-9.]+|gdk-[0-9.]+|asound|jack|pulse[-a-z]*)\\.so.*");
    juce::StringArray found;

    for (const auto& name : libraries)
        if (std::regex_match (name.toStdString(), desktop))
            found.add (name);

    return found;
}
} // namespace

TEST (LinkedLibraries, CommandLineToolsStartWithoutADisplayOrAudioDeviceLibrary)
{
    for (const auto* program : { KELPO_EXPORT_PATH, KELPO_CARD_PATH })
    {
        SCOPED_TRACE (program);
        const auto tool = librariesOf (program);
        ASSERT_TRUE (tool.contains ("libmpg123.so.0")) << "ldd read the tool: " << tool.joinIntoString (", ");
        EXPECT_EQ (displayOrDeviceLibraries (tool).joinIntoString (", "), "");
    }

    // The same look finds them in the window program, which opens a display and plays through a device.
    const auto window = displayOrDeviceLibraries (librariesOf (KELPO_APP_PATH));

    for (const auto* expected : { "libX11.so.6", "libfreetype.so.6", "libasound.so.2" })
        EXPECT_TRUE (window.contains (expected)) << expected << " in " << window.joinIntoString (", ");
}
