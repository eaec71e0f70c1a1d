// A view room uses its own core folder, ui/ and the hooks; another room's widget is refused.
#include "mediatools/view/MediaToolsParts.h"
#include "mediatools/LocalMediaJob.h"
#include "window/Views.h"
#include "ui/Controls.h"
#include "library/view/DownloadList.h" // refused
#include "subscriptions/view/SubscriptionView.h" // refused
#include "window/DownloadWindow.h" // refused
#include "engine/Transfer.h" // refused
#include <QLabel>
