#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace symbol {

// The views name their icons by SF Symbols names; on this platform each one is drawn from
// the Material Icons font. This is the only place that knows the pairing, so a name that a
// view uses and this table lacks is a test failure instead of an empty icon.
struct Symbol {
    const char* name;     // the SF Symbols name the views use, such as "arrow.down.circle"
    const char* material; // the Material Icons ligature name, for reading the table
    char32_t codepoint;   // the glyph in the Material Icons font
};

// Every pairing, in no particular order.
const QList<Symbol>& table();

// The Material Icons glyph for an SF Symbols name; none when the table lacks the name.
std::optional<char32_t> codepointOf(const QString& name);

// The installed Material Icons font file (Debian fonts-material-design-icons-iconfont), or
// empty when it is not installed.
QString fontFile();

// fontconfig globs for the same font's web copies, which the package installs beside it
// (WOFF and WOFF2: the same glyphs, compressed). fontconfig lists all three under one family,
// and Qt draws from the WOFF2 one, decompressing it again in every thread that draws a symbol.
inline constexpr const char* webCopies[] = {"*/MaterialIcons-Regular.woff", "*/MaterialIcons-Regular.woff2"};

} // namespace symbol
