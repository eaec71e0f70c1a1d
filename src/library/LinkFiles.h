#pragma once

#include "library/Item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reading and writing the link files of the composer: plain text with one link per line, or
// a JSON array of link strings.
namespace linkfiles {

// The largest file the import reads; one byte more is refused.
constexpr qint64 maximumSize = 2'000'000;

enum class Refusal { none, unreadable, notLinkArray };

struct Import {
    // The text to hand to the composer: the file's text, or the JSON strings joined by a
    // line feed.
    QString text;
    Refusal refusal = Refusal::none;
};

// Reads a link file. Files whose extension is "json" in any letter case are read as JSON, the
// rest as text. Only regular files up to `maximumSize` bytes of valid UTF-8 are read.
Import read(const QString& path);
// The content of a link file: `bytes` must be valid UTF-8; with `json`, a JSON array of links
// that each pass the link check.
Import parse(const QByteArray& bytes, bool json);

// The links of downloads (not Media Tools results) that pass the link check, oldest first.
QStringList exportable(const QList<Item>& items);

// The file bytes of an export: text joined by line feeds with a final line feed, or a compact
// JSON array with every "/" escaped as "\/".
QByteArray encode(const QStringList& links, bool json);

// Replaces the file at `path` atomically; false when it could not be written.
bool write(const QString& path, const QByteArray& bytes);

} // namespace linkfiles
