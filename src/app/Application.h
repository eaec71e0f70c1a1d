#pragma once

#include <functional>

class OstrelVideoDownloaderApp;

// The normal run of the program, everything but the self-test: the application object, the
// single instance, the delegate with the real parts and its main window, until the event loop
// ends. `launched`, when given, runs once the main window is shown: the seam through which a
// test drives the whole program as it is.
int runApplication(int argc, char** argv,
                   const std::function<void(OstrelVideoDownloaderApp&)>& launched = {});
