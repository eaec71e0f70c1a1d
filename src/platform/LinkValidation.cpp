/*
 * Decides whether a text is an acceptable link by a chain of refusals, where the first failed test
 * ends it. Tests on the raw text come before parsing, so the parser sees only text of limited
 * length without blanks, control characters or backslashes. The host table is consulted last.
 */
#include "LinkValidation.h"

#include "TextRules.h"
#include "UrlComponents.h"


namespace {

using platform::text::isControl;
using platform::text::isWhitespaceOrNewline;

// Every service the downloader accepts links of; each also matches its subdomains.
const char* const supportedDomains[] = {
    "youtube.com",   "youtu.be",      "youtube-nocookie.com", // YouTube
    "instagram.com",                                          // Instagram
    "facebook.com",  "fb.watch",                              // Facebook
    "tiktok.com",                                             // TikTok
    "vimeo.com",                                              // Vimeo
    "dailymotion.com", "dai.ly",                              // Dailymotion
    "reddit.com",    "redd.it",                               // Reddit
    "pinterest.com", "pin.it",                                // Pinterest
    "threads.net",   "threads.com",                           // Threads
    "vk.com",        "vkvideo.ru",                            // VK
    "ok.ru",         "odnoklassniki.ru",                      // OK
    "soundcloud.com",                                         // SoundCloud
    "twitch.tv",                                              // Twitch
    "bilibili.com",                                           // Bilibili
};

// Counted in UTF-8 bytes, not characters.
constexpr qsizetype longestLink = 8192;

bool supportedHost(const QString& host)
{
    for (const char* domain : supportedDomains) {
        const QLatin1String name(domain);
        if (host == name)
            return true;
        // The dot before the suffix keeps lookalikes out. For "m.youtube.com" (13 characters
        // against 11) index 1 is a dot, so it matches; for "notyoutube.com" index 2 is "t", so it
        // does not.
        if (host.size() > name.size() && host.endsWith(name)
            && host.at(host.size() - name.size() - 1) == QLatin1Char('.'))
            return true;
    }
    return false;
}

} // namespace

namespace platform {

bool validLink(const QString& text)
{
    if (text.toUtf8().size() > longestLink)
        return false;

    for (const char32_t c : text.toUcs4())
        if (isWhitespaceOrNewline(c) || isControl(c))
            return false;

    if (text.contains(QLatin1Char('\\')))
        return false;

    const std::optional<UrlComponents> url = UrlComponents::parse(text);
    if (!url)
        return false;

    if (!url->scheme() || url->scheme()->toLower() != QLatin1String("https"))
        return false;

    if (!url->host())
        return false;
    // The table is in lower case and compared exactly, so the host has to be lowered first.
    const QString host = url->host()->toLower();

    if (url->encodedUser() || url->encodedPassword() || url->port())
        return false;

    // A path of "/" alone is one character and names no item, so a bare home page is refused while
    // "/a" passes.
    if (platform::text::characterCount(url->path()) < 2)
        return false;

    // Tests the host as written, since percent escapes may no longer show in the decoded form
    // compared with the table.
    if (url->encodedHost()->contains(QLatin1Char('%')))
        return false;

    return supportedHost(host);
}

} // namespace platform
