#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The language pickers' names. They live beside the option menus rather than in the shared
// theme because they are built from the command line's accepted codes.
namespace theme {

// (language code, English language name) for every accepted subtitle and audio language
// except the empty "none" code, sorted by name in plain code-point order.
const QList<QPair<QString, QString>>& captions();

// The English name of a caption code, or the code itself when it has none.
QString captionName(const QString& code);

} // namespace theme
