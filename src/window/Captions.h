#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The language pickers' names, beside the option menus because they are built from the
// command line's accepted codes.
namespace captions {

// (language code, English language name) for every accepted subtitle and audio language
// except the empty "none" code, sorted by name in plain code-point order.
const QList<QPair<QString, QString>>& languages();

// The English name of a caption code, or the code itself when it has none.
QString name(const QString& code);

} // namespace captions
