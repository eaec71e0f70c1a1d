// Link validation: never crashes, and what it accepts is an HTTPS URL with a host.
#include "FuzzSupport.h"

#include "engine/Transfer.h"
#include "platform/UrlComponents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    if (!Transfer::validLink(text))
        return 0;
    const auto url = platform::UrlComponents::parse(text);
    FUZZ_CHECK(url);
    FUZZ_CHECK(url->scheme() && url->scheme()->toLower() == QLatin1String("https"));
    FUZZ_CHECK(url->host() && !url->host()->isEmpty());
    FUZZ_CHECK(Transfer::validLink(text));
    return 0;
}
