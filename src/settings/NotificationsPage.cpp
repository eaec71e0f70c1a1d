// The Notifications page: the two notices that ask the desktop first, the sound and the quit
// confirmation.
#include "settings/PageParts.h"
#include "settings/PreferencesView.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"

#include <QVBoxLayout>

// The rows and the note are made without their values: each registers a refresher, and the
// refresh() at the end of rebuildPage() fills them in.
QWidget* PreferencesView::notifications()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageparts::stack(18, layout);
    // The two rows made with permission() store an on only once the desktop has granted it, while
    // the two made with preference() write their field as soon as they are flipped.
    layout->addWidget(permission(QStringLiteral("Notify me when the final file is ready"), &Preferences::notify));
    layout->addWidget(permission(QStringLiteral("Notify me if a download or conversion fails"), &Preferences::failure));
    layout->addWidget(preference(QStringLiteral("Play the notification sound"), &Preferences::sound));
    layout->addWidget(preference(QStringLiteral("Confirm before quitting with incomplete downloads"), &Preferences::confirm));
    layout->addWidget(new Rule);
    layout->addWidget(hint(QStringLiteral("The first notification switch you turn on requests permission from macOS. No marketing alerts or video recommendations."),
                           QStringLiteral("Pehli martaba notifications on karne par macOS ijazat maangega. Koi marketing ya video ads nahi hain.")));
    return page;
}
