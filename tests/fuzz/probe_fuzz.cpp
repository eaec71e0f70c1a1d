// The ffprobe reader: any output is read or refused; a read probe has a positive duration
// and a summary that starts with it.
#include "FuzzSupport.h"

#include "library/MediaFacts.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto probe = MediaFacts::readProbe(fuzz::bytes(data, size), QStringLiteral("mp4"));
    if (!probe)
        return 0;
    FUZZ_CHECK(std::isfinite(probe->duration) && probe->duration > 0);
    FUZZ_CHECK(probe->facts.summary.contains(QStringLiteral(" · MP4")));
    FUZZ_CHECK(!probe->facts.summary.contains(QLatin1Char('\n')));
    return 0;
}
