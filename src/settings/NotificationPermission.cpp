/*
 * Switching a field off writes it into the library's preferences at once; switching it on sends a
 * question through m_ask and writes the field when the answer arrives. A write counter per field,
 * copied when the question is asked, lets the answer handler see that a later write has overtaken
 * it.
 */
#include "NotificationPermission.h"

#include "library/Library.h"
#include "platform/DBusNotifier.h"

NotificationPermission::NotificationPermission(Library* library, Ask ask, QObject* parent)
    : QObject(parent), m_library(library), m_ask(std::move(ask))
{
    if (!m_ask)
        m_ask = [](QObject* context, std::function<void(bool)> answer) {
            platform::DBusNotifier::requestPermission(context, std::move(answer));
        };
}

NotificationPermission* NotificationPermission::of(Library* library)
{
    if (!library)
        return nullptr;
    if (auto* existing = library->findChild<NotificationPermission*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new NotificationPermission(library, {}, library);
}

quint64& NotificationPermission::writes(Field field)
{
    return field == &Preferences::notify ? m_notifyWrites : m_failureWrites;
}

bool NotificationPermission::value(Field field) const
{
    return m_library && m_library->preferences().*field;
}

void NotificationPermission::write(Field field, bool on)
{
    if (!m_library)
        return;
    if (!on) {
        ++writes(field);
        Preferences preferences = m_library->preferences();
        preferences.*field = false;
        m_library->setPreferences(preferences);
        return;
    }
    // With the count at 3, two requests for on made in a row both carry 3. The first answer writes
    // the field and makes it 4, so the second is dropped.
    const quint64 askedAt = writes(field);
    ++m_pending;
    m_ask(this, [this, field, askedAt](bool granted) {
        --m_pending;
        if (!m_library || writes(field) != askedAt)
            return;
        ++writes(field);
        Preferences preferences = m_library->preferences();
        preferences.*field = granted;
        m_library->setPreferences(preferences);
        emit answered(granted);
    });
}
