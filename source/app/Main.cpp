#include "app/DisplayCheck.h"
#include "app/NewProjectApplication.h"

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (NewProjectApplication)

extern "C" JUCE_MAIN_FUNCTION
{
    if (! DisplayCheck::canOpenDisplay())
    {
        std::fputs ("Vesk Kelpo Bank Maker: cannot open a display (is DISPLAY set?)\n", stderr);
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
