// The browser policy: a destination is always allowed, and an address the policy refuses is
// never classified as a page.
#include "FuzzSupport.h"

#include "browser/PublicBrowserURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QList<MediaService>& services = MediaService::allCases();
    const MediaService service = services.at(data[0] % services.size());
    const QString text = fuzz::text(data + 1, size - 1);

    if (const auto destination = PublicBrowserURL::destination(text, service)) {
        FUZZ_CHECK(PublicBrowserURL::allowed(*destination));
        FUZZ_CHECK(PublicBrowserURL::allowedText(PublicBrowserURL::linkText(*destination)));
    }
    for (const QUrl& url : {QUrl(text, QUrl::StrictMode), QUrl(text, QUrl::TolerantMode)}) {
        if (!url.isValid())
            continue;
        if (!PublicBrowserURL::allowed(url))
            FUZZ_CHECK(!PublicBrowserURL::page(url));
    }
    return 0;
}
