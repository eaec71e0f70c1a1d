#pragma once

#include "library/Library.h"
#include "support/TestSupport.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace testsupport {

// A library environment in which no job ever starts: the factory makes no transfer.
inline Library::Environment idleEnvironment()
{
    Library::Environment environment;
    environment.make = [](const QString&, const TransferOptions&, TransferCallback) {
        return std::shared_ptr<RunningTransfer>();
    };
    return environment;
}

// A job of a fresh id in `phase`, with `link` and the title "Video".
inline Item job(Phase phase, const QString& link = QStringLiteral("https://youtu.be/dQw4w9WgXcQ"))
{
    Item item;
    item.id = QUuid::createUuid();
    item.link = link;
    item.title = QStringLiteral("Video");
    item.options.directory = QStringLiteral("/tmp/videos");
    item.phase = phase;
    item.detail = QStringLiteral("In queue");
    item.subscribed = false;
    return item;
}

// Waits (bounded) until every save handed in has reported its outcome; saves run on the
// writer's thread, so the file and storageWarning show a save only then.
inline bool settle(Library& library)
{
    return waitFor([&] { return !library.saving(); });
}

// A save, and its outcome waited for.
inline void save(Library& library)
{
    library.persist();
    EXPECT_TRUE(settle(library)) << "the save never reported";
}

} // namespace testsupport
