// The Subscriptions page is the subscriptions manager itself.
#include "settings/PreferencesView.h"
#include "subscriptions/view/SubscriptionView.h"

QWidget* PreferencesView::subscriptions()
{
    return new SubscriptionView(m_model, m_monitor);
}
