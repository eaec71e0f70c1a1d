/*
 * Supplies the working transfer factory and media probe for a library environment, filling only
 * the parts the caller left empty, so a substitute set beforehand stays in place.
 */
#include "RealParts.h"

#include "Transfer.h"
#include "library/MediaFacts.h"

namespace engine {

Library::Probe mediaProbe(const QStringList& toolFolders)
{
    Library::Probe probe;
    // The folder list is captured by copy because the probe can outlive the reference passed in.
    probe.inspect = [toolFolders](const QString& path, const std::shared_ptr<platform::ChildStop>& stop) {
        return MediaFacts::inspect(path, toolFolders, stop);
    };
    probe.playable = [](const QString& path) { return MediaFacts::playable(path); };
    return probe;
}

Library::Environment realParts(Library::Environment environment, const QStringList& toolFolders)
{
    if (!environment.make)
        environment.make = Transfer::factory(toolFolders);
    const Library::Probe real = mediaProbe(toolFolders);
    if (!environment.probe.inspect)
        environment.probe.inspect = real.inspect;
    if (!environment.probe.playable)
        environment.probe.playable = real.playable;
    return environment;
}

} // namespace engine
