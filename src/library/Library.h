#pragma once

#include "HistoryWriter.h"
#include "Item.h"
#include "Preferences.h"
#include "TransferEvent.h"
#include "TransferOptions.h"
#include "platform/TextRules.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace platform {
class ChildStop;
class Notifier;
class IdleInhibitor;
} // namespace platform

// How the library cuts a batch into lines: the shared text rule.
using platform::text::splitLines;

// The one observable library. Everything here runs on the main thread.
//
// `items` changes are announced per item: an insertion or removal of a contiguous range comes
// as an about-to / done pair, a change of one item as itemChanged(index). Nothing else changes
// the list.
class Library : public QObject {
    Q_OBJECT

public:
    // The whole content of the history file.
    struct Session {
        QList<Item> items;
        TransferOptions options;
        Preferences preferences;
    };

    // How saved files are examined; the engine has the real one (ffprobe and ffmpeg).
    struct Probe {
        // The summary and preview of a saved file; blocking, run on the probe queue. The tools
        // it starts run under `stop`, which shutdown() uses. Empty: nothing is probed.
        std::function<MediaFacts::Inspection(const QString& path,
                                             const std::shared_ptr<platform::ChildStop>& stop)>
            inspect;
        // Whether a file is a local media file that may be listed. Empty: none is.
        std::function<bool(const QString& path)> playable;
    };

    // What the library needs of the outside world. The application hands in the real parts
    // (app/ wires the engine's); tests hand in fakes.
    struct Environment {
        // Makes a transfer per started job; empty: a started job fails at once.
        TransferFactory make;
        Probe probe;
        // Posts notifications of finished jobs; none: nothing is posted.
        std::shared_ptr<platform::Notifier> notifier;
        // Keeps the machine awake while transfers run; none: nothing is held.
        std::shared_ptr<platform::IdleInhibitor> inhibitor;
        // Runs before each write of the history, on the thread that writes it (the writer's
        // thread for a large history); tests hold a save there.
        std::function<void()> beforeWrite;
    };

    explicit Library(const QString& file, Environment environment = {}, QObject* parent = nullptr);
    ~Library() override;

    // Published state.
    const QList<Item>& items() const { return m_items; }
    const TransferOptions& options() const { return m_options; }
    const Preferences& preferences() const { return m_preferences; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<Item>& notice() const { return m_notice; }
    const QHash<QUuid, QByteArray>& previews() const { return m_previews; }
    const std::optional<QString>& storageWarning() const { return m_storageWarning; }
    bool paused() const { return m_paused; }

    // Views edit these in place; each setter announces only a real change.
    void setOptions(const TransferOptions& options);
    void setPreferences(const Preferences& preferences);
    void setError(const std::optional<QString>& error);
    void setNotice(const std::optional<Item>& notice);
    void setPaused(bool paused);
    void setPreview(const QUuid& id, const QByteArray& jpeg);
    // Notifications may be allowed only once the start-up has gone on; from now on `notifier`
    // posts them (none: nothing is posted).
    void setNotifier(std::shared_ptr<platform::Notifier> notifier);

    // Index of the item with `id` in `items`, or -1.
    int indexOf(const QUuid& id) const;
    const Item* find(const QUuid& id) const;

    QString file() const { return m_file; }
    bool readOnly() const { return m_readOnly; }
    bool closing() const { return m_closing; }
    // The ids of the running transfers.
    QList<QUuid> activeIds() const;

    // Operations.
    bool enqueue(const QString& text, const TransferOptions& options, bool subscribed);
    void enqueueNew(const QStringList& links);
    void startNext();
    void stop(const QUuid& id);
    void retry(const QUuid& id);
    void clear(const std::optional<QUuid>& id = std::nullopt);
    void shutdown();
    // Saves the history file. A small history is written before this returns; a large one
    // is handed to the writer's thread, which writes it while the caller goes on, and its
    // outcome reaches storageWarning a little later. Saves reach the file in order and the
    // last one always does.
    void persist();
    // Saves now and returns once the file holds the current state (quitting needs that).
    void waitForSaves();
    // Whether a save handed in has not reported its outcome yet, or one waits to be handed in.
    bool saving() const { return m_saveDue || m_appliedSave < m_submittedSave; }
    void inspect(const Item& item);
    void recordProcessed(const Item& source, const QString& output, const QString& tool);

    // Applies one event of the running job `id`. Public so tests can drive it.
    void receive(const QUuid& id, const TransferEvent& event);

signals:
    void itemsAboutToBeInserted(int first, int last);
    void itemsInserted(int first, int last);
    void itemsAboutToBeRemoved(int first, int last);
    void itemsRemoved(int first, int last);
    void itemChanged(int index);
    void optionsChanged();
    void preferencesChanged();
    void errorChanged();
    void noticeChanged();
    void previewChanged(const QUuid& id);
    void previewsPruned();
    void storageWarningChanged();
    void pausedChanged();
    // Emitted after a probe result was applied (tests and benchmarks wait on it).
    void inspected(const QUuid& id);

private:
    // Queues the links of `text` as enqueue() does; the refusal's sentence, or none when
    // something was queued.
    std::optional<QString> queueLinks(const QString& text, const TransferOptions& options, bool subscribed);
    void load();
    void saved(const HistoryWriter::Result& result);
    void report(const Item& item);
    void updatePower();
    void finish(int index, const std::optional<QString>& message, bool cancelled);
    void insertItems(int at, const QList<Item>& items);
    void removeItemAt(int index);
    void changeItem(int index);
    void setStorageWarning(const std::optional<QString>& warning);

    QList<Item> m_items;
    TransferOptions m_options;
    Preferences m_preferences;
    std::optional<QString> m_error;
    std::optional<Item> m_notice;
    QHash<QUuid, QByteArray> m_previews;
    std::unique_ptr<QThreadPool> m_inspection;
    // Ends the probe's tools at shutdown and refuses any later ones.
    std::shared_ptr<platform::ChildStop> m_probeStop;
    QSet<QUuid> m_checked;
    std::optional<QString> m_storageWarning;
    QString m_file;
    Environment m_environment;
    QHash<QUuid, std::shared_ptr<RunningTransfer>> m_active;
    bool m_paused = false;
    bool m_closing = false;
    bool m_readOnly = false;
    std::unique_ptr<HistoryWriter> m_writer;
    qint64 m_lastSaveBytes = 0;
    quint64 m_appliedSave = 0;
    quint64 m_submittedSave = 0;
    // A change came while the writer still had a state in hand: the newest state is handed
    // in once that write has ended.
    bool m_saveDue = false;

    // Where each item sits, counted from the end of the list: new jobs go to the front, so
    // those counts survive insertions there and progress events find their item at once.
    mutable QHash<QUuid, qsizetype> m_fromEnd;
    mutable bool m_fromEndStale = true;
};
