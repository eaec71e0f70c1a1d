#include "Library.h"

#include "MediaFacts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace {

// The media tools hand over a path; a file URL is taken as well.
QString localPath(const QString& output)
{
    if (output.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(output).toLocalFile();
    return output;
}

} // namespace

void Library::inspect(const Item& item)
{
    if (item.phase != Phase::saved || !item.lastFile)
        return;
    // Once per item and run: `checked` is never saved, so the next start probes again.
    if (m_checked.contains(item.id))
        return;
    m_checked.insert(item.id);

    const QPointer<Library> self(this);
    const QUuid id = item.id;
    const QString path = *item.lastFile;
    const auto probe = m_environment.probe.inspect;
    if (!probe)
        return;
    m_inspection->start([self, id, path, probe, stop = m_probeStop] {
        const MediaFacts::Inspection result = probe(path, stop);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, result] {
                // After shutdown the last save is made: nothing more is recorded.
                if (!self || self->m_closing)
                    return;
                const int index = self->indexOf(id);
                if (index < 0)
                    return; // cleared or retried meanwhile
                if (result.preview)
                    self->setPreview(id, *result.preview);
                // Each row that scrolls into view probes again in a new run; the same facts
                // as stored are no change, to announce or to save.
                if (result.facts && self->m_items[index].facts != result.facts) {
                    self->m_items[index].facts = result.facts;
                    self->changeItem(index);
                    self->persist();
                }
                emit self->inspected(id);
            },
            Qt::QueuedConnection);
    });
}

void Library::recordProcessed(const Item& source, const QString& output, const QString& tool)
{
    const auto& playable = m_environment.probe.playable;
    if (!playable || !playable(output)) {
        setError(QStringLiteral("The processed file could not be opened."));
        return;
    }
    const QFileInfo file(localPath(output));

    Item item;
    item.id = QUuid::createUuid();
    item.link = source.link;
    item.title = file.completeBaseName();
    item.options = source.options;
    item.options.playlist = false;
    item.options.directory = file.absolutePath();
    item.phase = Phase::saved;
    item.detail = QStringLiteral("Processed");
    item.lastFile = file.absoluteFilePath();
    item.count = 1;
    item.tool = tool;
    item.artist = source.artist;
    item.profile = source.profile;

    insertItems(0, {item});
    setNotice(item);
    inspect(item);
    persist();
}
