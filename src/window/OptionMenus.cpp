/*
 * Fills the composer's option menus and supplies the texts on their faces. Each fill function
 * empties its menu, copies the library's current options, and adds rows whose handlers write a
 * choice back through writeOptions or writeTune. The copy only decides what is marked, enabled or
 * shown while building; a handler reads the options afresh when it runs. The mp3 flag selects the
 * audio or video variant of the quality and format menus, and the face functions branch on the
 * same flag.
 */
#include "window/OptionMenus.h"

#include "library/Library.h"
#include "library/OptionValues.h"
#include "window/Captions.h"
#include "ui/PickerRows.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

namespace optionmenus {

namespace {

// The last path component that folderPath appends and folderValue strips again; both have to use
// the same text or the face would show this name instead of the chosen folder.
const QString kAppFolder = QStringLiteral("Ostrel Video Downloader");

// Every write goes through a copy of the current options, so each entry changes exactly the
// field it names and the window's options hook sees one change per write.
void writeOptions(Library* library, const std::function<void(TransferOptions&)>& change)
{
    // The read, the change and the write happen in one call, so a handler that fires long after
    // its menu was built still keeps whatever other fields were changed in between.
    TransferOptions options = library->options();
    change(options);
    library->setOptions(options);
}

// The tuning is nested in the options: it is copied out, changed and put back with setTune,
// without which the change would be lost. Since this goes through writeOptions, one tuning change
// is still one setOptions call.
void writeTune(Library* library, const std::function<void(Tuning&)>& change)
{
    writeOptions(library, [&](TransferOptions& options) {
        Tuning tune = options.tune();
        change(tune);
        options.setTune(tune);
    });
}

// Menus are rebuilt each time they open; the submenus and groups of the last build go too.
void reset(QMenu* menu)
{
    menu->clear();
    // clear() does not delete submenus, because they are children of the menu and own their menu
    // action; without this loop they would pile up with each rebuild. Only direct children are
    // listed, since a deeper submenu dies with its parent and a recursive list would then hold a
    // dangling pointer.
    for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        delete sub;
    for (QActionGroup* group : menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete group;
}

// The language name is the visible text and its code the stored value. Both the subtitle and the
// audio language lists put a row of their own in front of these.
QList<PickerRow> captionRows()
{
    QList<PickerRow> rows;
    for (const auto& [code, name] : captions::languages())
        rows.append({name, code});
    return rows;
}

// The handler receives the new checked state. It hangs on triggered, which setChecked does not
// emit, so building the menu writes no options.
QAction* addToggle(QMenu* menu, const QString& text, bool checked, const std::function<void(bool)>& toggled)
{
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    QObject::connect(action, &QAction::triggered, menu, [toggled](bool on) { toggled(on); });
    return action;
}

// A pop-up choice inside a menu: a submenu whose title carries the current row's text.
QMenu* addPopup(QMenu* menu, const QString& title, const QList<PickerRow>& rows, const QVariant& current,
                const std::function<void(const QVariant&)>& choose)
{
    // If no row holds the current value, this stays empty and the submenu shows the bare title.
    // With a matching 60 fps row the title becomes "Frame rate: Up to 60 fps".
    QString shown;
    for (const PickerRow& row : rows)
        if (row.value == current)
            shown = row.text;
    QMenu* sub = menu->addMenu(shown.isEmpty() ? title : title + QStringLiteral(": ") + shown);
    // The visible text changes with the choice, so the bare title is kept as a property on the
    // action.
    sub->menuAction()->setProperty("pickerTitle", title);
    addPickerRows(sub, rows, current, choose);
    return sub;
}

} // namespace

namespace {

// The values of the table without its leading 0, which the menus show as a row of its own.
QList<qint64> withoutZero(const QList<qint64>& values)
{
    QList<qint64> rest = values;
    rest.removeAll(0);
    return rest;
}

// Heights with a name of their own show both forms; the others take the default branch, so 1080
// becomes "1080p". 0 is the value for no fixed height.
QString qualityLabel(qint64 height)
{
    switch (height) {
    case 0: return QStringLiteral("Best");
    case 4320: return QStringLiteral("8K · 4320p");
    case 2160: return QStringLiteral("4K · 2160p");
    case 1440: return QStringLiteral("2K · 1440p");
    default: return QString::number(height) + QStringLiteral("p");
    }
}

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Unlike the bit rates and frame rates, this list keeps its 0, which is the "Best" row.
const QList<QPair<qint64, QString>>& qualityChoices()
{
    static const QList<QPair<qint64, QString>> choices = [] {
        QList<QPair<qint64, QString>> list;
        for (const qint64 height : OptionValues::qualities())
            list.append({height, qualityLabel(height)});
        return list;
    }();
    return choices;
}

// 0 is still a valid stored bit rate although it is missing here: fillQuality adds it as the
// "Best" row, and qualityValue shows it under the same word.
const QList<qint64>& bitrateChoices()
{
    static const QList<qint64> choices = withoutZero(OptionValues::bitrates());
    return choices;
}

// The dropped 0 returns as the "Highest" row in fillQuality.
const QList<qint64>& frameRateChoices()
{
    static const QList<qint64> choices = withoutZero(OptionValues::frameRates());
    return choices;
}

const QStringList& codecChoices()
{
    return OptionValues::codecs();
}

const QStringList& containerChoices()
{
    return OptionValues::containers();
}

const QStringList& audioFormatChoices()
{
    return OptionValues::audioFormats();
}

const QStringList& deviceChoices()
{
    return OptionValues::devices();
}

// These strings are both the menu texts and the keys folderPath compares, so a renamed entry has
// to change in both places.
const QStringList& folderChoices()
{
    static const QStringList choices = {QStringLiteral("Movies"), QStringLiteral("Downloads"),
                                        QStringLiteral("Pictures"), QStringLiteral("Documents")};
    return choices;
}

QString mediaTitle()
{
    return QStringLiteral("Download");
}

QString mediaValue(const TransferOptions& options)
{
    return options.mp3 ? QStringLiteral("Audio") : QStringLiteral("Video");
}

QString qualityTitle(const TransferOptions& options)
{
    return options.mp3 ? QStringLiteral("Audio quality") : QStringLiteral("Quality");
}

// Audio reads the bit rate from the tuning, so 192 gives "192 kbps". Video looks the height up in
// qualityChoices, which keeps the face and the menu row in the same words; a height not in that
// list shows as "Best".
QString qualityValue(const TransferOptions& options)
{
    if (options.mp3) {
        const qint64 bitrate = options.tune().bitrate;
        return bitrate == 0 ? QStringLiteral("Best") : QString::number(bitrate) + QStringLiteral(" kbps");
    }
    for (const auto& [height, label] : qualityChoices())
        if (height == options.quality)
            return label;
    return QStringLiteral("Best");
}

QString formatTitle(const TransferOptions& options)
{
    return options.mp3 ? QStringLiteral("Format") : QStringLiteral("For ") + options.tune().device;
}

// Shows the extension the options work out to, not the stored container, which can be "Auto".
QString formatValue(const TransferOptions& options)
{
    return options.ext().toUpper();
}

QString folderTitle()
{
    return QStringLiteral("Save to");
}

// Shows the folder the user picked, not the application's own folder inside it:
// "/Users/me/Downloads/Ostrel Video Downloader" gives "Downloads", while "/Volumes/Clips" gives
// "Clips". cleanPath removes a trailing slash, which would otherwise make fileName() empty.
QString folderValue(const QString& directory)
{
    const QFileInfo info(QDir::cleanPath(directory));
    const QString last = info.fileName();
    if (last == kAppFolder)
        return QFileInfo(info.path()).fileName();
    return last;
}

// Differs from qualityTitle only for audio, where the caption says "Bit rate".
QString qualityCaption(const TransferOptions& options)
{
    return options.mp3 ? QStringLiteral("Bit rate") : QStringLiteral("Quality");
}

QString formatCaption(const TransferOptions& options)
{
    return formatTitle(options);
}

// "Movies" has no branch because it is the starting value, which an unknown choice also gets.
QString folderPath(const QString& choice)
{
    QStandardPaths::StandardLocation location = QStandardPaths::MoviesLocation;
    if (choice == QLatin1String("Downloads"))
        location = QStandardPaths::DownloadLocation;
    else if (choice == QLatin1String("Pictures"))
        location = QStandardPaths::PicturesLocation;
    else if (choice == QLatin1String("Documents"))
        location = QStandardPaths::DocumentsLocation;
    QString base = QStandardPaths::writableLocation(location);
    // Qt returns an empty path when it cannot determine the location; "Pictures" then becomes a
    // folder of that name in the home directory.
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1Char('/') + choice;
    return QDir::cleanPath(base + QLatin1Char('/') + kAppFolder);
}

void fillMedia(QMenu* menu, Library* library)
{
    reset(menu);
    const TransferOptions options = library->options();
    const Tuning tune = options.tune();

    menu->addSection(QStringLiteral("Download"));
    // The row values are the two states of the mp3 flag itself, so the current flag marks its row
    // directly.
    addPickerRows(menu, {{QStringLiteral("Video"), false}, {QStringLiteral("Audio"), true}}, options.mp3,
                  [library](const QVariant& value) {
                      // The inner lambda can capture value by reference because writeOptions runs
                      // it before returning; the outer one outlives this function and holds only
                      // the library pointer.
                      writeOptions(library, [&](TransferOptions& o) { o.mp3 = value.toBool(); });
                  });
    menu->addSeparator();

    QMenu* subtitles = menu->addMenu(QStringLiteral("Subtitles"));
    subtitles->setStyleSheet(theme::scrollingMenuStyle());
    subtitles->addSection(QStringLiteral("Subtitles"));
    QList<PickerRow> subtitleRows = {{QStringLiteral("Off"), QString()}};
    subtitleRows += captionRows();
    addPickerRows(subtitles, subtitleRows, options.subtitles, [library](const QVariant& value) {
        writeOptions(library, [&](TransferOptions& o) { o.subtitles = value.toString(); });
    });
    subtitles->addSeparator();
    QAction* embed = addToggle(subtitles, QStringLiteral("Embed in video"), tune.embed, [library](bool on) {
        writeTune(library, [&](Tuning& t) { t.embed = on; });
    });
    // In audio mode the entry stays visible with its check mark but cannot be changed; the stored
    // setting is left alone.
    embed->setEnabled(!options.mp3);

    QMenu* tracks = menu->addMenu(QStringLiteral("Audio tracks"));
    tracks->setStyleSheet(theme::scrollingMenuStyle());
    tracks->addSection(QStringLiteral("Audio language"));
    QList<PickerRow> languageRows = {{QStringLiteral("Original / best available"), QString()}};
    languageRows += captionRows();
    QActionGroup* languages = addPickerRows(tracks, languageRows, tune.language, [library](const QVariant& value) {
        writeTune(library, [&](Tuning& t) { t.language = value.toString(); });
    });
    // Taking all streams makes a single language choice pointless, but only for video. With
    // extraTracks left on from video and mp3 now set, the condition is !(true && false), so the
    // languages stay available; the toggle is not offered in that mode, and nothing here could
    // unlock them.
    languages->setEnabled(!(tune.extraTracks && !options.mp3));
    if (!options.mp3) {
        tracks->addSeparator();
        addToggle(tracks, QStringLiteral("All available audio streams"), tune.extraTracks, [library](bool on) {
            writeTune(library, [&](Tuning& t) { t.extraTracks = on; });
        });
    }
}

void fillQuality(QMenu* menu, Library* library)
{
    reset(menu);
    const TransferOptions options = library->options();
    const Tuning tune = options.tune();

    // Audio has only a bit rate, so the early return leaves out the frame rate, codec and VR
    // submenus.
    if (options.mp3) {
        menu->addSection(QStringLiteral("Bit rate"));
        const auto rows = pickerNumberRows(QStringLiteral("Best"), bitrateChoices(), [](qint64 value) {
            return pickerUnitRow(value, QStringLiteral(" kbps"));
        });
        addPickerRows(menu, rows, tune.bitrate, [library](const QVariant& value) {
            writeTune(library, [&](Tuning& t) { t.bitrate = value.toLongLong(); });
        });
        return;
    }

    menu->addSection(QStringLiteral("Quality"));
    QList<PickerRow> qualityRows;
    for (const auto& [height, label] : qualityChoices())
        qualityRows.append({label, height});
    addPickerRows(menu, qualityRows, options.quality, [library](const QVariant& value) {
        writeOptions(library, [&](TransferOptions& o) { o.quality = value.toLongLong(); });
    });
    menu->addSeparator();

    const auto fpsRows = pickerNumberRows(QStringLiteral("Highest"), frameRateChoices(), [](qint64 value) {
        return PickerRow{QStringLiteral("Up to ") + QString::number(value) + QStringLiteral(" fps"), value};
    });
    addPopup(menu, QStringLiteral("Frame rate"), fpsRows, tune.fps, [library](const QVariant& value) {
        writeTune(library, [&](Tuning& t) { t.fps = value.toLongLong(); });
    });
    addPopup(menu, QStringLiteral("Codec"), pickerTitleRows(codecChoices()), tune.codec,
             [library](const QVariant& value) { writeTune(library, [&](Tuning& t) { t.codec = value.toString(); }); });
    // Only the text gets the "Labeled" prefix; the stored value stays the plain one, and "Any" is
    // shown as it is.
    QList<PickerRow> vrRows;
    for (const QString& spatial : OptionValues::spatials())
        vrRows.append({spatial == QLatin1String("Any") ? spatial : QStringLiteral("Labeled ") + spatial, spatial});
    addPopup(menu, QStringLiteral("VR"), vrRows, tune.spatial, [library](const QVariant& value) {
        writeTune(library, [&](Tuning& t) { t.spatial = value.toString(); });
    });
}

void fillFormat(QMenu* menu, Library* library)
{
    reset(menu);
    const TransferOptions options = library->options();
    const Tuning tune = options.tune();

    if (options.mp3) {
        menu->addSection(QStringLiteral("Audio"));
        // The upper case is for display only; the row's value keeps the spelling from
        // OptionValues.
        QList<PickerRow> rows;
        for (const QString& format : audioFormatChoices())
            rows.append({format.toUpper(), format});
        addPickerRows(menu, rows, tune.audioFormat, [library](const QVariant& value) {
            writeTune(library, [&](Tuning& t) { t.audioFormat = value.toString(); });
        });
        return;
    }

    menu->addSection(QStringLiteral("Format"));
    addPickerRows(menu, pickerTitleRows(containerChoices()), tune.container, [library](const QVariant& value) {
        writeTune(library, [&](Tuning& t) { t.container = value.toString(); });
    });
    menu->addSeparator();
    for (const QString& device : deviceChoices()) {
        // Plain actions with a drawn check mark, not picker rows, because choosing the marked
        // device again must still run its handler.
        QAction* action = menu->addAction(device);
        if (device == tune.device)
            action->setIcon(symbol::icon(QStringLiteral("checkmark"), theme::white(), 16));
        QObject::connect(action, &QAction::triggered, menu, [library, device] {
            // Two writes on purpose: a device choice always resets the container to "Auto",
            // even when the device was already the marked one.
            writeTune(library, [&](Tuning& t) { t.device = device; });
            // This write starts from the options the first one stored, so the new device is kept.
            writeTune(library, [&](Tuning& t) { t.container = QStringLiteral("Auto"); });
        });
    }
}

void fillFolders(QMenu* menu, Library* library, const std::function<void()>& browse, const std::function<void()>& reveal)
{
    reset(menu);
    for (const QString& choice : folderChoices()) {
        QAction* action = menu->addAction(choice);
        QObject::connect(action, &QAction::triggered, menu, [library, choice] {
            // The path is worked out when the entry is chosen, not when the menu is built.
            writeOptions(library, [&](TransferOptions& o) { o.directory = folderPath(choice); });
        });
    }
    menu->addSeparator();
    // The callbacks are copied into the handlers, since the references passed in may be gone when
    // the entry is triggered.
    QObject::connect(menu->addAction(QStringLiteral("Browse…")), &QAction::triggered, menu, [browse] { browse(); });
    QObject::connect(menu->addAction(QStringLiteral("Open in Finder")), &QAction::triggered, menu,
                     [reveal] { reveal(); });
}

} // namespace optionmenus
