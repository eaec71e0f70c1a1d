// The Authorization page: text only, since the application signs in nowhere.
#include "settings/PageParts.h"
#include "settings/PreferencesView.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

// Builds a fixed stack of labels and rules. Unlike the pages that show stored settings, it adds
// nothing to m_refreshers, because no text here depends on the model.
QWidget* PreferencesView::auth()
{
    // stack() has to set this pointer, since the page adds to the layout straight after the call.
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageparts::stack(18, layout);
    layout->addWidget(pageparts::symbolLabel(QStringLiteral("lock.shield"), QStringLiteral("Public media only"),
                                             theme::font(15, QFont::DemiBold), theme::lime()));
    // Each hint carries its message twice, in English and in Roman Urdu, so a change of meaning in
    // one text needs the same change in the other.
    layout->addWidget(hint(QStringLiteral("Open YouTube and other supported sites in Browser. Choose a public video page and click Use link. The download tool receives the link alone."),
                           QStringLiteral("Browser se public video khol kar Use link dabayein. Downloader ko sirf link milta hai.")));
    layout->addWidget(new Rule);
    layout->addWidget(pageparts::text(QStringLiteral("YouTube sign-in"), theme::font(14, QFont::DemiBold), theme::white()));
    layout->addWidget(hint(QStringLiteral("This build has no Google account connection. Private videos, Watch Later, Liked videos and account-only audio are unavailable."),
                           QStringLiteral("Is version mein Google login nahi hai.")));
    layout->addWidget(hint(QStringLiteral("The browser uses a temporary session. Home clears it. Do not paste passwords or login tokens."),
                           QStringLiteral("Home se temporary browsing session clear ho jata hai. Password ya login token paste na karein.")));
    return page;
}
