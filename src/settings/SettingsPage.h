#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <optional>

// The pages of the settings sheet, one row each, in sidebar order: the page's name in code, its
// title (what the sheet shows, and the text that travels in `section` between the window, the
// download list and the sheet), its symbol, and the member of PreferencesView that builds its
// content (each in a file of its own in this folder).
//
// The window and the download list read the names and titles here without linking the sheet;
// only the sheet expands the builder column. A new page is a row here and the file of its
// builder.
#define OSTREL_SETTINGS_PAGES(PAGE)                                        \
    PAGE(general, "General", "wrench", general)                            \
    PAGE(advanced, "Advanced", "slider.horizontal.3", advanced)            \
    PAGE(connection, "Connection", "network", connection)                  \
    PAGE(notifications, "Notifications", "bell", notifications)            \
    PAGE(subscriptions, "Subscriptions", "rectangle.stack", subscriptions) \
    PAGE(authorization, "Authorization", "person.crop.circle", auth)

enum class SettingsPage {
#define OSTREL_SETTINGS_PAGE_NAME(name, title, symbol, builder) name,
    OSTREL_SETTINGS_PAGES(OSTREL_SETTINGS_PAGE_NAME)
#undef OSTREL_SETTINGS_PAGE_NAME
};

struct SettingsPageRow {
    SettingsPage page;
    const char* title;
    const char* symbol;
};

inline const QList<SettingsPageRow>& settingsPageRows()
{
    static const QList<SettingsPageRow> rows{
#define OSTREL_SETTINGS_PAGE_ROW(name, title, symbol, builder) {SettingsPage::name, title, symbol},
        OSTREL_SETTINGS_PAGES(OSTREL_SETTINGS_PAGE_ROW)
#undef OSTREL_SETTINGS_PAGE_ROW
    };
    return rows;
}

inline QString toString(SettingsPage page)
{
    for (const SettingsPageRow& row : settingsPageRows())
        if (row.page == page)
            return QLatin1String(row.title);
    return {};
}

// Exactly (case-sensitive) one of the titles, or none.
inline std::optional<SettingsPage> settingsPageFromString(const QString& text)
{
    for (const SettingsPageRow& row : settingsPageRows())
        if (text == QLatin1String(row.title))
            return row.page;
    return std::nullopt;
}
