/*
 * Turns link files into text for the composer, and lists of links back into file bytes. On import,
 * read bounds the file and passes its bytes to parse, which answers with either the text or a
 * Refusal. On export, exportable picks the links, encode builds the bytes and write puts them on
 * disk.
 */
#include "library/LinkFiles.h"

#include "platform/LinkValidation.h"
#include "platform/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace linkfiles {

Import read(const QString& path)
{
    const QFileInfo info(path);
    // A device or pipe reports no meaningful size and may never end.
    if (!info.isFile() || info.size() > maximumSize)
        return {{}, Refusal::unreadable};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, Refusal::unreadable};
    // One byte past the limit is asked for, so a file that has grown since the size check is
    // noticed and refused, not cut short.
    const QByteArray bytes = file.read(maximumSize + 1);
    if (bytes.size() > maximumSize || file.error() != QFileDevice::NoError)
        return {{}, Refusal::unreadable};

    return parse(bytes, info.suffix().toLower() == QLatin1String("json"));
}

Import parse(const QByteArray& bytes, bool json)
{
    // Stateless, so that a sequence cut off at the end is an error rather than input the
    // decoder waits for.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {{}, Refusal::unreadable};

    if (!json)
        return {text, Refusal::none};

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {{}, Refusal::notLinkArray};
    QStringList links;
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        // One entry that is not a valid link refuses the whole array; an empty array passes and
        // gives empty text.
        if (!value.isString() || !platform::validLink(value.toString()))
            return {{}, Refusal::notLinkArray};
        links.append(value.toString());
    }
    return {links.join(QLatin1Char('\n')), Refusal::none};
}

QStringList exportable(const QList<Item>& items)
{
    QStringList links;
    // New items go in at the front of the library, so walking backwards gives the oldest first.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const Item& item = items.at(i);
        if (!item.tool && platform::validLink(item.link))
            links.append(item.link);
    }
    return links;
}

QByteArray encode(const QStringList& links, bool json)
{
    // An empty list still gives one line feed here, and [] as JSON.
    if (!json)
        return (links.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    QJsonArray array;
    for (const QString& link : links)
        array.append(link);
    QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // Compact output has "/" only inside strings, where "\/" is an equal escape.
    bytes.replace("/", "\\/");
    return bytes;
}

bool write(const QString& path, const QByteArray& bytes)
{
    return platform::replaceFile(path, bytes);
}

} // namespace linkfiles
