#include "WebEnginePage.h"

#include <QObject>

namespace webengine {

class WebEngineModule final : public QObject, public BrowserEngine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OSTREL_BROWSER_ENGINE_IID)
    Q_INTERFACES(BrowserEngine)

public:
    std::unique_ptr<WebPage> makePage(BrowserPage::Delegate& delegate) override
    {
        return std::make_unique<WebEnginePage>(delegate);
    }
};

} // namespace webengine

#include "WebEngineModule.moc"
