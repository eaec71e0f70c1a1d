/*
 * Gathers the application-wide settings in one copyable value whose member initialisers are the
 * defaults.
 */
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

struct Preferences {
    QMap<QString, QStringList> seen;
    qint64 parallel = 2;
    bool smart = false;
    bool background = true;
    bool awake = false;
    bool confirm = true;
    bool removeSaved = false;
    bool notify = false;
    bool failure = false;
    bool sound = false;
    bool tools = true;
    bool accepted = false;
    bool tour = false;
    bool saveHistory = true;
    QString uiLanguage = QStringLiteral("System");
    QStringList subscriptions;
    qint64 interval = 0;

    /* Compares each field, maps and lists by content; a field added later takes part by itself. */
    bool operator==(const Preferences&) const = default;
};
