// The history decoder: any bytes either load or are refused, and what a loaded history saves
// loads back and saves to the very same bytes.
#include "FuzzSupport.h"

#include "library/HistoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto loaded = historyfile::decode(fuzz::bytes(data, size));
    if (!loaded)
        return 0;
    const QByteArray saved = historyfile::encode(*loaded);
    const auto again = historyfile::decode(saved);
    FUZZ_CHECK(again);
    FUZZ_CHECK(historyfile::encode(*again) == saved);
    FUZZ_CHECK(again->items.size() == loaded->items.size());
    for (qsizetype index = 0; index < loaded->items.size(); ++index) {
        FUZZ_CHECK(again->items.at(index).id == loaded->items.at(index).id);
        FUZZ_CHECK(again->items.at(index).phase == loaded->items.at(index).phase);
        FUZZ_CHECK(again->items.at(index).count == loaded->items.at(index).count);
        FUZZ_CHECK(again->items.at(index).options.tuning.has_value()
                   == loaded->items.at(index).options.tuning.has_value());
    }
    FUZZ_CHECK(again->options.quality == loaded->options.quality);
    FUZZ_CHECK(again->preferences.parallel == loaded->preferences.parallel);
    FUZZ_CHECK(again->preferences.subscriptions.size() == loaded->preferences.subscriptions.size());
    return 0;
}
