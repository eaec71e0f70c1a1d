#pragma once

#include "library/Library.h"
#include "window/Views.h"

#include <QString>
#include <memory>

// The one place that puts the application together: the library with its real parts and
// the factories of every view. The program and its self-test both build from here, so what
// the self-test pictures is what the program shows.
namespace assembly {

// The library on `file`; what `environment` leaves empty gets the real parts.
std::unique_ptr<Library> makeLibrary(const QString& file, Library::Environment environment = {});

// The views of the main window's lower pane and sheets.
ViewFactories makeViews();

} // namespace assembly
