#pragma once

#include <QString>

namespace platform {

// The single test that a text is a public HTTPS link of a supported service. It sits below
// the library and the engine alike, which both refuse what it refuses; the text is used
// exactly as passed (callers trim first where they want trimming).
bool validLink(const QString& text);

} // namespace platform
