#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One of the ten services the built-in browser opens. A small value type around the case so
// that the service's facts read like members (`service.host()`); it compares and hashes by
// case, and its text is the display name.
class MediaService {
public:
    enum Case { youtube, soundCloud, facebook, vimeo, tikTok, instagram, twitch, dailyMotion,
                bilibili, reddit };

    // A colour in sRGB components from 0 to 1.
    struct Color {
        double red = 0;
        double green = 0;
        double blue = 0;
        double opacity = 1;
        bool operator==(const Color&) const = default;
    };

    struct Artwork {
        QString symbol;
        Color color;
        bool operator==(const Artwork&) const = default;
    };

    constexpr MediaService(Case value) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    // Every service in the order of the service grid and the services menu.
    static const QList<MediaService>& allCases();

    // The service's main web host ("www." form, bare for SoundCloud and Vimeo).
    QString host() const;
    Artwork artwork() const;
    // The service's search page for `term` (used unchanged), or none.
    std::optional<QUrl> search(const QString& term) const;
    // The service a host belongs to; the caller lower-cases the host first.
    static std::optional<MediaService> forHost(const QString& host);
    // The service's own domain: its host without "www.".
    QString domain() const;

private:
    Case m_case;
};

QString toString(MediaService service);
// Accepts exactly the ten display names, case-sensitive.
std::optional<MediaService> mediaServiceFromString(const QString& text);

inline size_t qHash(MediaService service, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(MediaService::Case(service)), seed);
}
