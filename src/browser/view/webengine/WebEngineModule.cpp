#include "WebEnginePage.h"

#include <QObject>
#include <QtGlobal>
#include <cstring>

namespace webengine {

namespace {

QtMessageHandler s_previous = nullptr;

// What the engine says about itself while it starts: its own settings, and that it draws
// without a GL context it shares, which it then does without. Neither helps a user; whatever
// else is said, by anyone, is passed on as it was.
void quietStart(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strcmp(context.category, "qt.webenginecontext") == 0)
        return;
    if (message.startsWith(QLatin1String("WebEngineContext used before QtWebEngineCore::initialize()"))
        || message == QLatin1String("No suitable graphics backend found"))
        return;
    if (s_previous)
        s_previous(type, context, message);
}

} // namespace

class WebEngineModule final : public QObject, public BrowserEngine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OSTREL_BROWSER_ENGINE_IID)
    Q_INTERFACES(BrowserEngine)

public:
    std::unique_ptr<WebPage> makePage(BrowserPage::Delegate& delegate) override
    {
        // The engine starts with the first page.
        if (m_started)
            return std::make_unique<WebEnginePage>(delegate);
        m_started = true;
        s_previous = qInstallMessageHandler(quietStart);
        auto page = std::make_unique<WebEnginePage>(delegate);
        qInstallMessageHandler(s_previous);
        return page;
    }

private:
    bool m_started = false;
};

} // namespace webengine

#include "WebEngineModule.moc"
