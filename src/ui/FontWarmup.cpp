#include "ui/FontWarmup.h"

#include "ui/Symbol.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <QThread>

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <system_error>

namespace {

// A new thread often starts on its creator's processor and is moved only some milliseconds
// later, when the start is nearly over: sharing one, the two threads take turns and the main
// thread then waits for the fonts it would have read faster itself. So a worker is kept off
// that processor where the process has another: by its creator, before it has run at all,
// or else by itself once it runs.
void keepOff(pthread_t thread, int mainProcessor)
{
    cpu_set_t allowed;
    if (mainProcessor >= 0 && pthread_getaffinity_np(thread, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1
        && CPU_ISSET(mainProcessor, &allowed)) {
        CPU_CLR(mainProcessor, &allowed);
        pthread_setaffinity_np(thread, sizeof allowed, &allowed);
    }
}

// What FcInit() reads, from the same files and environment, less the icon font's web copies:
// Qt then draws the symbols from the TrueType file, which is read as it is, instead of from
// the WOFF2 copy, which every thread that draws a symbol decompressed again (a few
// milliseconds of the start). The copies are hidden from this process alone.
void readConfiguration()
{
    FcConfig* config = FcInitLoadConfig();
    if (!config) {
        FcInit();
        return;
    }
    QByteArray rules = "<fontconfig><selectfont><rejectfont>";
    for (const char* glob : symbol::webCopies)
        rules += QByteArray("<glob>") + glob + "</glob>";
    rules += "</rejectfont></selectfont></fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.constData()), FcFalse);
    // The current configuration holds a reference of its own.
    if (!FcConfigBuildFonts(config) || !FcConfigSetCurrent(config))
        FcInit();
    FcConfigDestroy(config);
}

} // namespace

FontWarmup::Configuration::Configuration()
{
    // Qt's font database takes the configuration that is current once it is read: fontconfig
    // keeps one per process.
    std::packaged_task<void()> read([] { readConfiguration(); });
    std::shared_future<void> done = read.get_future().share();
    try {
        m_thread = std::thread(std::move(read));
    } catch (const std::system_error&) {
        // No thread to be had: the warm-up reads it, as without a configuration.
        return;
    }
    keepOff(m_thread.native_handle(), sched_getcpu());
    m_read = std::move(done);
}

FontWarmup::Configuration::~Configuration()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FontWarmup::Configuration::wait() const
{
    if (m_read.valid())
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
        keepOff(pthread_self(), mainProcessor);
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
