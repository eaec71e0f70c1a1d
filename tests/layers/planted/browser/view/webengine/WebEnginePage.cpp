// The web engine module implements the page interface without linking the session.
#include "browser/view/BrowserEngine.h"
#include "browser/BrowserPage.h"
#include "browser/BrowserSession.h" // refused
#include "ui/Theme.h" // refused
#include <QWebEngineView>
