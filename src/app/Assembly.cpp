/*
 * Binds the concrete widgets to the factory slots through which the main window and the self-test
 * create their views, and builds the library. Each factory passes the caller's context and hooks
 * on to one widget's constructor and returns the widget as a child of the given parent. With a
 * null parent the caller owns it.
 */
#include "Assembly.h"

#include "browser/view/ServiceBrowser.h"
#include "mediatools/view/MediaTools.h"
#include "settings/PreferencesView.h"
#include "settings/Welcome.h"

#include <QUrl>
#include <QWidget>

namespace assembly {

namespace {

// The browser's page engine is a module of its own, loaded by the browser on its first page.
QWidget* makeBrowser(const ViewContext&, const BrowserHooks& hooks, QWidget* parent)
{
    return new ServiceBrowser(hooks, {}, parent);
}

QWidget* makeMediaTools(const ViewContext& context, const QString& source, const MediaToolsHooks& hooks,
                        QWidget* parent)
{
    MediaTools::Environment environment;
    environment.dialogs = context.dialogs;
    environment.desktop = context.desktop;
    MediaTools::Saved saved;
    // Without a hook the callback stays empty, because a lambda around an empty function would
    // throw when called. The lambda also turns the tool's URL into the plain path the hook
    // expects.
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

QWidget* makeWalkthrough(const ViewContext& context, const WalkthroughHooks& hooks, QWidget* parent)
{
    return new Welcome(context, hooks, {}, parent);
}

} // namespace

std::unique_ptr<Library> makeLibrary(const QString& file, Library::Environment environment)
{
    return std::make_unique<Library>(file, std::move(environment));
}

// Nothing is built here; a widget comes into being only when its slot is called.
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
