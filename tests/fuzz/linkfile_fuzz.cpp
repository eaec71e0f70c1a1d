// Link-file import: text files come back as their text, JSON files only as valid links.
#include "FuzzSupport.h"

#include "engine/Transfer.h"
#include "library/LinkFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const linkfiles::Import text = linkfiles::parse(bytes, false);
    // The text is the file's own, less a byte order mark at its start.
    if (text.refusal == linkfiles::Refusal::none)
        FUZZ_CHECK(text.text.toUtf8() == (bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes));

    const linkfiles::Import json = linkfiles::parse(bytes, true);
    FUZZ_CHECK(json.refusal != linkfiles::Refusal::none || text.refusal == linkfiles::Refusal::none);
    if (json.refusal == linkfiles::Refusal::none && !json.text.isEmpty()) {
        for (const QString& link : json.text.split(QLatin1Char('\n')))
            FUZZ_CHECK(Transfer::validLink(link));
    }
    return 0;
}
