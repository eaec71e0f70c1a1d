#pragma once

#include "BrowserEngine.h"

#include <QString>

// Loads the web engine module the first time a page is wanted and keeps it for the rest of
// the run. Until then the program has not mapped a single library of the engine.
namespace engineloader {

// Where the module is: beside the program in the build tree, under lib/ when installed.
QString defaultModulePath();

// The engine, loading it on the first call; none when the module cannot be loaded. An empty
// path means the default one. Later calls return the first answer whatever path they give.
BrowserEngine* engine(const QString& modulePath = QString());

// Whether the module has been loaded in this process.
bool loaded();

} // namespace engineloader
