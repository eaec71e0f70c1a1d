// The Subscriptions page is the subscriptions manager, which the table lets settings use.
#include "settings/PreferencesView.h"
#include "subscriptions/view/SubscriptionView.h"
#include "engine/Transfer.h"
#include "mediatools/view/MediaTools.h" // refused
