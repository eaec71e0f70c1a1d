// The strict URL parser: the components of an accepted text, put together again, parse to
// the same components.
#include "FuzzSupport.h"

#include "platform/UrlComponents.h"

using platform::UrlComponents;

namespace {

// Puts the delimiters back around the encoded parts, because the decoded host and path may hold
// characters that would parse as structure. An optional part that is present but empty still gets
// its delimiter.
QString assemble(const UrlComponents& url)
{
    QString text;
    if (url.scheme())
        text += *url.scheme() + QLatin1Char(':');
    // The user, password and port belong to the authority, so they are written inside the host
    // branch, and a password needs a user before it.
    if (url.encodedHost()) {
        text += QStringLiteral("//");
        if (url.encodedUser()) {
            text += *url.encodedUser();
            if (url.encodedPassword())
                text += QLatin1Char(':') + *url.encodedPassword();
            text += QLatin1Char('@');
        }
        text += *url.encodedHost();
        if (url.port())
            text += QLatin1Char(':') + QString::number(*url.port());
    }
    text += url.encodedPath();
    if (url.encodedQuery())
        text += QLatin1Char('?') + *url.encodedQuery();
    if (url.encodedFragment())
        text += QLatin1Char('#') + *url.encodedFragment();
    return text;
}

// Compares the decoded views as well as the encoded ones.
bool same(const UrlComponents& a, const UrlComponents& b)
{
    return a.scheme() == b.scheme() && a.encodedUser() == b.encodedUser()
        && a.encodedPassword() == b.encodedPassword() && a.encodedHost() == b.encodedHost()
        && a.port() == b.port() && a.encodedPath() == b.encodedPath()
        && a.encodedQuery() == b.encodedQuery() && a.encodedFragment() == b.encodedFragment()
        && a.host() == b.host() && a.path() == b.path() && a.queryItems() == b.queryItems();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto url = UrlComponents::parse(fuzz::text(data, size));
    if (!url)
        return 0;
    // The assembled text may differ from the input; what must hold is that it is accepted and
    // yields equal components.
    const auto again = UrlComponents::parse(assemble(*url));
    FUZZ_CHECK(again);
    FUZZ_CHECK(same(*url, *again));
    return 0;
}
