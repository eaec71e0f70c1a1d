#include "ui/FontWarmup.h"

#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <QThread>

#include <fontconfig/fontconfig.h>
#include <sched.h>

namespace {

// A new thread often starts on its creator's processor and is moved only some milliseconds
// later, when the start is nearly over: sharing one, the two threads take turns and the main
// thread then waits for the fonts it would have read faster itself. So a worker leaves that
// processor to the main thread where it has another.
void leaveProcessor(int mainProcessor)
{
    cpu_set_t allowed;
    if (mainProcessor >= 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1
        && CPU_ISSET(mainProcessor, &allowed)) {
        CPU_CLR(mainProcessor, &allowed);
        sched_setaffinity(0, sizeof allowed, &allowed);
    }
}

} // namespace

FontWarmup::Configuration::Configuration()
{
    const int mainProcessor = sched_getcpu();
    // Qt's font database takes the configuration that is current once it is read: fontconfig
    // keeps one per process, from the same files and environment either way.
    m_read = std::async(std::launch::async, [mainProcessor] {
                 leaveProcessor(mainProcessor);
                 FcInit();
             }).share();
}

FontWarmup::Configuration::~Configuration()
{
    wait();
}

void FontWarmup::Configuration::wait() const
{
    m_read.wait();
}

FontWarmup::FontWarmup(const Configuration* configuration)
{
    // The platform theme answers here, on the main thread: a desktop's theme plugin need not
    // be safe to ask from another. The worker gets plain values and makes its own fonts, so
    // no font object is shared between the threads.
    const QStringList families = theme::font(13).families();
    const int mainProcessor = sched_getcpu();
    std::shared_future<void> read = configuration ? configuration->m_read : std::shared_future<void>();
    m_thread.reset(QThread::create([families, mainProcessor, read] {
        leaveProcessor(mainProcessor);
        // Without a configuration read ahead, the symbol font's registration below reads it.
        if (read.valid())
            read.wait();
        // The symbol font first: registering a font empties the database and the font cache
        // of the thread that registers it. Left to the first paint, the main thread did that
        // and then made every font of the window again.
        symbol::font(16);
        // Reads the database under Qt's lock, then makes the fallback list of the window's
        // family and shapes a line of it.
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
