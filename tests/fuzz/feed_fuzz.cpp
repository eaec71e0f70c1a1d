// Followed sources: normalising is idempotent and yields canonical addresses; listing ids
// are unique, at most 15, and the fresh ones come from the current listing.
#include "FuzzSupport.h"

#include "subscriptions/FeedSource.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    if (const auto address = FeedSource::normalize(QString::fromUtf8(input))) {
        FUZZ_CHECK(address->startsWith(FeedSource::mainAddress()));
        FUZZ_CHECK(FeedSource::normalize(*address) == address);
    }

    const QStringList ids = FeedSource::ids(input);
    FUZZ_CHECK(ids.size() <= FeedSource::listingLength);
    FUZZ_CHECK(QSet<QString>(ids.cbegin(), ids.cend()).size() == ids.size());
    for (const QString& id : ids)
        FUZZ_CHECK(!id.isEmpty());

    // The same bytes cut in two give a current and a previous listing.
    const qsizetype half = input.size() / 2;
    const QStringList current = FeedSource::ids(input.left(half));
    const QStringList previous = FeedSource::ids(input.mid(half));
    for (const QString& id : FeedSource::fresh(current, previous))
        FUZZ_CHECK(current.contains(id) && !previous.contains(id));
    return 0;
}
