#pragma once

#include <QObject>
#include <QString>

// The in-process notification centre: one sender (the Settings command of the application)
// reaches the main window without either knowing the other.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name) { emit posted(name); }

signals:
    void posted(const QString& name);
};

// Posted by the Settings command; the main window opens its settings on the General page.
inline const char* const kOstrelSettings = "OstrelSettings";
