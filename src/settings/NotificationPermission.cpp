#include "NotificationPermission.h"

#include "library/Library.h"
#include "platform/DBusNotifier.h"

NotificationPermission::NotificationPermission(Library* model, Ask ask, QObject* parent)
    : QObject(parent), m_model(model), m_ask(std::move(ask))
{
    if (!m_ask)
        m_ask = [](QObject* context, std::function<void(bool)> answer) {
            platform::DBusNotifier::requestPermission(context, std::move(answer));
        };
}

NotificationPermission* NotificationPermission::of(Library* model)
{
    if (!model)
        return nullptr;
    if (auto* existing = model->findChild<NotificationPermission*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new NotificationPermission(model, {}, model);
}

quint64& NotificationPermission::writes(Field field)
{
    return field == &Preferences::notify ? m_notifyWrites : m_failureWrites;
}

bool NotificationPermission::value(Field field) const
{
    return m_model && m_model->preferences().*field;
}

void NotificationPermission::write(Field field, bool on)
{
    if (!m_model)
        return;
    if (!on) {
        ++writes(field);
        Preferences preferences = m_model->preferences();
        preferences.*field = false;
        m_model->setPreferences(preferences);
        return;
    }
    const quint64 askedAt = writes(field);
    ++m_pending;
    m_ask(this, [this, field, askedAt](bool granted) {
        --m_pending;
        if (!m_model || writes(field) != askedAt)
            return;
        ++writes(field);
        Preferences preferences = m_model->preferences();
        preferences.*field = granted;
        m_model->setPreferences(preferences);
        emit answered(granted);
    });
}
