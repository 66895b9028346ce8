#pragma once
// The start of a benchmark that builds the program's windows: headless unless a display is asked for,
// with the program's fonts.

#include "common/display/fonts.h"

#include <QApplication>

namespace kv::bench {

class WindowedBench {
public:
    // The platform must be chosen before the application object exists.
    WindowedBench(int& argc, char** argv) : m_app((offscreenUnlessSet(), argc), argv) { installClassicFonts(); }

private:
    static void offscreenUnlessSet()
    {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication m_app;
};

}  // namespace kv::bench
