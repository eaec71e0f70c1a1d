#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace platform {

// A URL reference split into its components, read strictly by the generic syntax of
// RFC 3986. Nothing is repaired: a text with a character outside a component's allowed set
// (spaces, non-ASCII letters, "<", a second "#", ...) or a "%" not followed by two hex digits
// is refused as a whole. Relative references parse too; they simply have no scheme.
//
//     const auto url = UrlComponents::parse(text);
//     if (url && url->scheme() && url->host()) ...
//
// Conventions of the accessors:
// - An optional is empty when the component's delimiter is absent: no "//" gives no host,
//   no "@" no user, no ":" inside the user information no password, no "?" no query, no "#"
//   no fragment. A delimiter with nothing after it gives an empty text ("https://@x" has the
//   user "").
// - `encoded…` return the text exactly as written; the plain accessors percent-decode it and
//   read the bytes as UTF-8 (an escape sequence that is not UTF-8 becomes U+FFFD). Nothing is
//   case-folded: callers lower-case scheme and host where they compare them.
// - The host of an IP literal keeps its brackets ("[::1]"); its syntax (IPv6 or IPvFuture) is
//   checked, nothing more.
// - An empty port (":" with no digits) is no port; a port that does not fit 64 bits is refused.
class UrlComponents {
public:
    struct QueryItem {
        QString name;                 // decoded
        std::optional<QString> value; // decoded; empty when the piece has no "="

        bool operator==(const QueryItem&) const = default;
    };

    // The components of `text`, or nothing when it is not an RFC 3986 URL reference.
    static std::optional<UrlComponents> parse(const QString& text);

    const std::optional<QString>& scheme() const { return m_scheme; }

    std::optional<QString> user() const;
    const std::optional<QString>& encodedUser() const { return m_user; }
    std::optional<QString> password() const;
    const std::optional<QString>& encodedPassword() const { return m_password; }

    std::optional<QString> host() const;
    const std::optional<QString>& encodedHost() const { return m_host; }
    bool hostIsIpLiteral() const { return m_host && m_host->startsWith(QLatin1Char('[')); }

    const std::optional<qint64>& port() const { return m_port; }

    // Always present, possibly empty.
    QString path() const;
    const QString& encodedPath() const { return m_path; }

    std::optional<QString> query() const;
    const std::optional<QString>& encodedQuery() const { return m_query; }
    // The query cut at "&", each piece at its first "="; "+" is an ordinary character and
    // empty pieces are kept. Nothing when there is no query; an empty query gives an empty
    // list.
    std::optional<QList<QueryItem>> queryItems() const;

    std::optional<QString> fragment() const;
    const std::optional<QString>& encodedFragment() const { return m_fragment; }

    // Percent-decodes already validated text and reads the bytes as UTF-8.
    static QString decode(const QString& encoded);

private:
    UrlComponents() = default;

    std::optional<QString> m_scheme;
    std::optional<QString> m_user;
    std::optional<QString> m_password;
    std::optional<QString> m_host;
    std::optional<qint64> m_port;
    QString m_path;
    std::optional<QString> m_query;
    std::optional<QString> m_fragment;
};

} // namespace platform
