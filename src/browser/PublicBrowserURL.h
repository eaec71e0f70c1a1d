#pragma once

#include "MediaService.h"

#include <QString>
#include <QUrl>
#include <optional>

// The public-page policy of the built-in browser. Every address the browser loads, follows,
// shows or hands out passes `allowed` first. Pure functions; callable from any thread.
namespace PublicBrowserURL {

// What kind of page an allowed address shows.
enum class Page { video, collection };

// The address for the text typed into the address field: a link, or a search page of
// `service`; none when the text is neither or the result is not allowed.
std::optional<QUrl> destination(const QString& text, MediaService service);

// The text of an address exactly as `allowed` judges it: the one form the browser shows in
// its address field and hands out, so what leaves the browser is what the policy checked.
QString linkText(const QUrl& url);

// True when the browser may load, keep or hand out this address. A `QUrl` is judged by its
// fully encoded text, so what the web engine is given is exactly what was checked.
bool allowed(const QUrl& url);
// The same rules on the address text as written (used for typed links, before Qt's parser
// has had a chance to normalise anything away).
bool allowedText(const QString& text);

// Whether an allowed address is the page of one video, of a collection, or neither.
std::optional<Page> page(const QUrl& url);

} // namespace PublicBrowserURL
