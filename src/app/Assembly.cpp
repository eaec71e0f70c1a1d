#include "Assembly.h"

#include "settings/PreferencesView.h"
#include "settings/Welcome.h"

#include <QWidget>

namespace assembly {

namespace {

// The views below are not part of this program yet; each leaves its place empty.

QWidget* makeBrowser(const ViewContext&, const BrowserHooks&, QWidget*)
{
    return nullptr;
}

QWidget* makeMediaTools(const ViewContext&, const QString&, const MediaToolsHooks&, QWidget*)
{
    return nullptr;
}

QWidget* makeSettings(const ViewContext& context, const SettingsHooks& hooks, QWidget* parent)
{
    return new PreferencesView(context, hooks, {}, parent);
}

QWidget* makeWalkthrough(const ViewContext& context, const WalkthroughHooks& hooks, QWidget* parent)
{
    return new Welcome(context, hooks, {}, parent);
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
