#include "JsonText.h"

#include "JsonReader.h"

namespace historyfile::text {

bool hasDuplicateKeys(const QByteArray& bytes)
{
    // On text the parser accepted, the reader's only objection left is a key given twice.
    Reader reader(bytes);
    return !reader.document([&] { return reader.skip(); });
}

} // namespace historyfile::text
