#pragma once

#include "library/Preferences.h"

#include <QObject>
#include <QPointer>
#include <functional>

class Library;

// The two notification switches of the settings. Turning one on asks the desktop for
// permission first and only an answer of yes turns the field on.
//
// One object serves every settings sheet of a library, so an answer that arrives after its
// sheet has closed still reaches the field, and a question asked from an earlier sheet is
// still known when a later one writes the field.
class NotificationPermission : public QObject {
    Q_OBJECT

public:
    // A field of `Preferences` the switches stand for: `notify` or `failure`.
    using Field = bool Preferences::*;
    // Asks the desktop; `answer` runs later on `context`'s thread.
    using Ask = std::function<void(QObject* context, std::function<void(bool granted)> answer)>;

    // `ask` empty: the notification server of the session bus.
    explicit NotificationPermission(Library* library, Ask ask = {}, QObject* parent = nullptr);

    // The library's own object, made on first use with the session's notification server and
    // kept as long as the library.
    static NotificationPermission* of(Library* library);

    bool value(Field field) const;
    // Off is written at once and never asks. On asks and leaves the field as it is until the
    // answer comes.
    void write(Field field, bool on);
    // Questions asked and not yet answered (tests and the self-test look at it).
    int pending() const { return m_pending; }

signals:
    // An answer reached the field; `granted` is what the desktop said.
    void answered(bool granted);

private:
    quint64& writes(Field field);

    QPointer<Library> m_library;
    Ask m_ask;
    // How often each field was written: an answer to a question asked before the latest write
    // is stale (the user has changed the switch since) and is dropped.
    quint64 m_notifyWrites = 0;
    quint64 m_failureWrites = 0;
    int m_pending = 0;
};
