#include "Assembly.h"

#include "browser/view/ServiceBrowser.h"
#include "settings/PreferencesView.h"

#include <QWidget>

namespace assembly {

namespace {

// The browser's page engine is a module of its own, loaded by the browser on its first page.
QWidget* makeBrowser(const ViewContext&, const BrowserHooks& hooks, QWidget* parent)
{
    return new ServiceBrowser(hooks, {}, parent);
}

// The views below are not part of this program yet; each leaves its place empty.

QWidget* makeMediaTools(const ViewContext&, const QString&, const MediaToolsHooks&, QWidget*)
{
    return nullptr;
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
