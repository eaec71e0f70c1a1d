#pragma once

#include "browser/BrowserPage.h"

#include <QtPlugin>
#include <memory>

class QWidget;

// A page of the web engine together with the widget that draws it.
class WebPage : public BrowserPage {
public:
    // Owned by the page; gone with it.
    virtual QWidget* widget() const = 0;
};

// The one entry point of the web engine module. The module is loaded the first time a page
// opens, so a run that never browses never loads the engine.
class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;
    // A page with a profile of its own that keeps nothing after the page is gone.
    virtual std::unique_ptr<WebPage> makePage(BrowserPage::Delegate& delegate) = 0;
};

#define OSTREL_BROWSER_ENGINE_IID "net.ostrelvideodownloader.BrowserEngine/1"
Q_DECLARE_INTERFACE(BrowserEngine, OSTREL_BROWSER_ENGINE_IID)
