#pragma once

#include "Library.h"

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// The keyed JSON coding of the history file. Decoding is strict: any missing required key,
// key given twice, wrong JSON type, unknown phase or malformed id gives no value at all.
namespace historyfile {

QByteArray encode(const Library::Session& session);
std::optional<Library::Session> decode(const QByteArray& bytes);

QJsonObject encodeItem(const Item& item);
QJsonObject encodeOptions(const TransferOptions& options);
QJsonObject encodePreferences(const Preferences& preferences);

// What a job that was busy when the last run ended shows until it is retried.
QString interruptedDetail();
// A job that an interruption (quit, log out, crash) stopped, as opposed to one the user
// stopped or that ended. The file has no key for it: such a job is the one stopped job with
// the interruption's detail, so files of every version read the same.
bool isInterrupted(const Item& item);

// The items a save keeps: every busy or interrupted job and the 100 newest other finished
// ones, in list order; none at all when history is off.
QList<Item> kept(const QList<Item>& items, bool saveHistory);

} // namespace historyfile
