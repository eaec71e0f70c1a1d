#pragma once

#include <QString>
#include <QStringList>

// The character classes that links and pasted text are checked against, in one place so
// that the link check, the browser policy and the followed sources agree.
namespace platform::text {

// Unicode separators (Zs, Zl, Zp) plus tab, line feed, vertical tab, form feed, carriage
// return and next line.
bool isWhitespaceOrNewline(char32_t c);
// Unicode control and format characters (Cc, Cf): zero-width joiners, soft hyphens and
// byte-order marks among them.
bool isControl(char32_t c);

bool containsWhitespaceOrNewline(const QString& text);
bool containsControl(const QString& text);
// How many user-perceived characters (grapheme clusters) `text` holds: a letter with its
// combining marks counts once, however many code units it takes.
qsizetype characterCount(const QString& text);
// `text` without whitespace and newlines at either end.
QString trimmed(const QString& text);
// `text` without spaces and tabs at either end (Unicode space separators and tab; newlines
// stay): how a pasted or imported line and a field of a progress record are trimmed.
QString trimSpacesAndTabs(const QString& text);

// Cuts text at every newline character (grapheme-wise; CR LF is one separator) and drops the
// empty pieces. No trimming.
QStringList splitLines(const QString& text);

// Text from outside (titles, artists, paths, file names, problem messages) for one line of
// plain text: control characters and line breaks become spaces and explicit direction
// controls are dropped, so a title can neither break the line nor reorder the text drawn
// after it.
QString singleLine(const QString& text);

} // namespace platform::text
