#include "Assembly.h"

#include "mediatools/view/MediaTools.h"
#include "settings/PreferencesView.h"

#include <QUrl>
#include <QWidget>

namespace assembly {

namespace {

// The views below that are not part of this program yet leave their place empty.

QWidget* makeBrowser(const ViewContext&, const BrowserHooks&, QWidget*)
{
    return nullptr;
}

QWidget* makeMediaTools(const ViewContext& context, const QString& source, const MediaToolsHooks& hooks,
                        QWidget* parent)
{
    MediaTools::Environment environment;
    environment.dialogs = context.dialogs;
    environment.desktop = context.desktop;
    MediaTools::Saved saved;
    if (hooks.onSaved)
        saved = [onSaved = hooks.onSaved](const QUrl& output, const QString& label) {
            onSaved(output.toLocalFile(), label);
        };
    return new MediaTools(QUrl::fromLocalFile(source), hooks.close, std::move(saved), std::move(environment), parent);
}

QWidget* makeSettings(const ViewContext& context, const SettingsHooks& hooks, QWidget* parent)
{
    return new PreferencesView(context, hooks, {}, parent);
}

QWidget* makeWalkthrough(const ViewContext&, const WalkthroughHooks&, QWidget*)
{
    return nullptr;
}

} // namespace

std::unique_ptr<Library> makeLibrary(const QString& file, Library::Environment environment)
{
    return std::make_unique<Library>(file, std::move(environment));
}

ViewFactories makeViews()
{
    ViewFactories views;
    views.browser = makeBrowser;
    views.mediaTools = makeMediaTools;
    views.settings = makeSettings;
    views.walkthrough = makeWalkthrough;
    return views;
}

} // namespace assembly
