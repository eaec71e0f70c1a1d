#pragma once

#include "library/TransferOptions.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class Library;
class QMenu;

// The composer's option menus: their fixed choices, their faces and their contents. Each
// entry writes its field of `Library::options` in place.
namespace optionmenus {

const QList<QPair<qint64, QString>>& qualityChoices();
const QList<qint64>& bitrateChoices();
const QList<qint64>& frameRateChoices();
const QStringList& codecChoices();
const QStringList& containerChoices();
const QStringList& audioFormatChoices();
const QStringList& deviceChoices();
const QStringList& folderChoices();

// Face titles and values of the menus (the title also starts the accessible name).
QString mediaTitle();
QString mediaValue(const TransferOptions& options);
QString qualityTitle(const TransferOptions& options);
QString qualityValue(const TransferOptions& options);
QString formatTitle(const TransferOptions& options);
QString formatValue(const TransferOptions& options);
QString folderTitle();
QString folderValue(const QString& directory);

// Captions of the composer slots above the menus.
QString qualityCaption(const TransferOptions& options);
QString formatCaption(const TransferOptions& options);

// The path a fixed folder choice ("Movies", "Downloads", "Pictures", "Documents") writes.
QString folderPath(const QString& choice);

// Rebuild a menu's content from the current options of `library`.
void fillMedia(QMenu* menu, Library* library);
void fillQuality(QMenu* menu, Library* library);
void fillFormat(QMenu* menu, Library* library);
void fillFolders(QMenu* menu, Library* library, const std::function<void()>& browse,
                 const std::function<void()>& reveal);

} // namespace optionmenus
