#include "ui/FontWarmup.h"

#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <QThread>

FontWarmup::FontWarmup()
{
    // The platform theme answers here, on the main thread: a desktop's theme plugin need not
    // be safe to ask from another. The worker gets plain values and makes its own fonts, so
    // no font object is shared between the threads.
    const QStringList families = theme::font(13).families();
    m_thread.reset(QThread::create([families] {
        // The symbol font first: registering a font empties the database and the font cache
        // of the thread that registers it. Left to the first paint, the main thread did that
        // and then made every font of the window again.
        symbol::font(16);
        // Reads fontconfig's configuration and the database under Qt's lock, then makes the
        // fallback list of the window's family and shapes a line of it.
        QFont text(families);
        text.setPixelSize(13);
        const QFontMetrics metrics(text);
        metrics.horizontalAdvance(QStringLiteral("Ostrel Video Downloader"));
    }));
    m_thread->setObjectName(QStringLiteral("Font warm-up"));
    m_thread->start();
}

FontWarmup::~FontWarmup()
{
    wait();
}

void FontWarmup::wait()
{
    m_thread->wait();
}

bool FontWarmup::finished() const
{
    return m_thread->isFinished();
}
