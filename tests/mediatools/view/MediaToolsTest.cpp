#include "mediatools/MediaTestSupport.h"

#include "mediatools/view/MediaTools.h"
#include "mediatools/view/MediaToolsParts.h"
#include "support/FakeTools.h"
#include "support/Media.h"
#include "support/ui/Accessibility.h"
#include "support/ui/RecordingDesktop.h"
#include "support/ui/ScriptedDialogs.h"
#include "ui/Sheet.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

using namespace Qt::Literals::StringLiterals;
using mediatest::entries;
using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// Media made by the real ffmpeg the first time a test asks for it.
QString fixture(const QString& name)
{
    // The lambda only builds the ffmpeg input and codec arguments for the name asked for. A name
    // that matches no branch gives an empty list, so a new fixture needs its own branch here.
    return testsupport::madeOnce(name, [&] {
        // The bar separates the two channels. Both carry the 300 Hz tone, but the left adds 1000
        // Hz and the right 1700 Hz, so the channels differ and the vocal tools, which ask for two
        // distinct channels, are offered. The length of 1.5 seconds is what the tests expect as
        // "1.500".
        const QString stereo = u"aevalsrc=exprs='0.3*sin(2*PI*300*t)+0.2*sin(2*PI*1000*t)|"
                               "0.3*sin(2*PI*300*t)+0.2*sin(2*PI*1700*t)':s=48000:d=1.5"_s;
        QStringList arguments;
        // The names are also the base of the exported file names: "Stereo Video.mkv" leads to
        // "Stereo Video – Clip.mp4" in the save tests.
        if (name == "Stereo Video.mkv"_L1)
            arguments = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=s=64x48:d=1.5:r=10"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                         stereo, u"-c:v"_s, u"ffv1"_s, u"-c:a"_s, u"flac"_s, u"-shortest"_s};
        else if (name == "Mono.wav"_L1)
            arguments = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=500:duration=1"_s};
        else if (name == "Ten seconds.wav"_L1)
            arguments = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=500:duration=10:sample_rate=8000"_s};
        else if (name == "No Audio.mkv"_L1)
            arguments = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=s=64x48:d=1:r=10"_s, u"-c:v"_s, u"ffv1"_s};
        else if (name == "Cover.mp3"_L1)
            arguments = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=1"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                         u"color=c=red:s=32x32:d=1"_s, u"-map"_s, u"0"_s, u"-map"_s, u"1"_s, u"-frames:v"_s, u"1"_s,
                         u"-c:a"_s, u"libmp3lame"_s, u"-c:v"_s, u"mjpeg"_s, u"-disposition:v"_s, u"attached_pic"_s};
        return arguments;
    });
}

// What one call of the sheet's save callback delivered. Harness appends one per call, so the size
// of the list shows whether a save was reported once, twice or not at all.
struct Saved {
    QUrl output;
    QString label;
};

// One sheet on a file, shown off screen inside a dialog as the window presents it.
class Harness {
public:
    // Both callbacks capture this harness, so it must stay at one address and outlive the sheet.
    // SlowExport therefore builds it in place behind a unique_ptr. With no tool folders given, the
    // environment's list stays empty.
    explicit Harness(const QString& file, QStringList toolFolders = {})
        : dialogs(std::make_shared<testsupport::ScriptedDialogs>()),
          desktop(std::make_shared<testsupport::RecordingDesktop>())
    {
        MediaTools::Environment environment;
        environment.toolFolders = std::move(toolFolders);
        // Just the program name, as in a normal start. The self-test arguments used further down
        // make the sheet probe while it is constructed, and the checks on the reading state would
        // then have nothing to see.
        environment.arguments = QStringList {u"ostrel-video-downloader"_s};
        environment.dialogs = dialogs;
        environment.desktop = desktop;
        sheet = new MediaTools(
            QUrl::fromLocalFile(file), [this] { ++closes; },
            [this](const QUrl& output, const QString& label) {
                // The save is stored first and the row is looked up within the same callback, so
                // the flag tells the state at the moment of the report and not the state after the
                // event loop has gone on.
                saves.append({output, label});
                // The caller sees the output row already in place.
                rowShownAtSave = sheet->findChild<QWidget*>(u"outputRow"_s)->isVisibleTo(sheet);
            },
            environment);
        // Presented as the window presents it: a sheet that may be dismissed when idle.
        dialog = new Sheet(sheet, true, nullptr);
    }
    // The dialog is held by a QPointer, which turns null if the dialog has already been destroyed,
    // and deleting null does nothing. The sheet is not deleted separately, and its plain pointer
    // must not be used after this.
    ~Harness() { delete dialog; }

    void show() { dialog->show(); }
    // Needs a result as well as an idle sheet. A probe that fails or is cancelled leaves the info
    // empty, so this would wait the full 20 seconds and return false; tests that expect such an
    // end call idle() instead.
    bool probed() { return waitFor([this] { return sheet->info().has_value() && !sheet->busy(); }, 20000); }
    // Returns true at once when no job is running, so call it after the job has started. It says
    // nothing about success: a failed or cancelled job also ends idle, and the caller has to check
    // the outcome.
    bool idle(int timeoutMs = 30000) { return waitFor([this] { return !sheet->busy(); }, timeoutMs); }

    // Finds a widget by object name and type. ASSERT cannot be used in a function that returns a
    // value, so a name that is missing or has another type is reported with EXPECT and null is
    // returned. The helpers below use the result directly and need names that exist.
    template <class T = QWidget>
    T* part(const QString& name) const
    {
        T* found = sheet->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Asks whether the part would be visible if the sheet were, so the answer does not depend on
    // the dialog being on screen. A hidden parent between the part and the sheet still makes it
    // false.
    bool shown(const QString& name) const { return part(name)->isVisibleTo(sheet); }
    QString text(const QString& name) const { return part<QLabel>(name)->text(); }
    // Sends a press and a release to the widget, as a user would. A disabled widget ignores them,
    // which is what the trim test relies on when it clicks save on a refused range.
    void click(const QString& name) { QTest::mouseClick(part(name), Qt::LeftButton); }

    std::shared_ptr<testsupport::ScriptedDialogs> dialogs;
    std::shared_ptr<testsupport::RecordingDesktop> desktop;
    QPointer<Sheet> dialog;
    MediaTools* sheet = nullptr;
    // The close callback only counts. The sheet therefore stays alive after it has asked to be
    // closed, and tests can go on reading its labels and state.
    int closes = 0;
    QList<Saved> saves;
    // Stays false if no save is reported, so a missing callback cannot pass for a visible row.
    bool rowShownAtSave = false;
};

// The order must be that of allAudioTools(), because the start test uses one index for both lists
// when it compares the tooltips.
const QStringList tileNames = {u"removeVocals"_s, u"extractVocals"_s, u"extractVoice"_s, u"removeEcho"_s};

// The start state of the sheet per kind of file.
struct StartCase {
    // Becomes the last part of the test's name, where gtest accepts only letters, digits and
    // underscores, and each label must be unique within its suite.
    const char* label;
    QString file;
    QString chosen; // the copy button that starts selected
    // Whether each tile is enabled, in the order of tileNames.
    QList<bool> tiles;
    QString help;   // of a disabled tile
    // Whether the two copy buttons are enabled. This is apart from which one starts selected.
    bool clip;
    bool mp3;
    QString note;
    QString saveLabel;
    QString duration; // empty: whatever the encoder made it
};

class SheetStart : public testing::TestWithParam<StartCase> {};

TEST_P(SheetStart, OffersWhatTheTracksAllow)
{
    // Follows the sheet from before the probe to its start state. For Mono.wav the tiles are
    // {false, false, true, true}: the two vocal tiles are disabled and explain themselves with the
    // stereo text, while the other two are enabled and show their own description as tooltip.
    const StartCase& c = GetParam();
    Harness harness(fixture(c.file));
    EXPECT_EQ(harness.text(u"footerText"_s), u"Your original stays unchanged."_s);
    harness.show();
    // Checked with no wait after show(), so the probe has to start within show() itself and the
    // footer has to change along with it.
    EXPECT_TRUE(harness.sheet->busy());
    EXPECT_EQ(harness.text(u"footerText"_s), u"Reading file…"_s);
    EXPECT_TRUE(harness.shown(u"cancel"_s));
    EXPECT_FALSE(harness.shown(u"options"_s));
    ASSERT_TRUE(harness.probed());

    EXPECT_TRUE(harness.shown(u"options"_s));
    // The sheet shows three decimals, so a probed 1.5 becomes "1.500". The label adds " s" to it,
    // and the end field holds the same text without the unit.
    const QString duration = QString::asprintf("%.3f", harness.sheet->info()->duration);
    if (!c.duration.isEmpty()) {
        EXPECT_EQ(duration + u" s"_s, c.duration);
    }
    EXPECT_EQ(harness.text(u"duration"_s), duration + u" s"_s);
    const auto* clip = harness.part<mediaview::CopyChoice>(u"videoClip"_s);
    const auto* mp3 = harness.part<mediaview::CopyChoice>(u"mp3"_s);
    // The case names one button, so these two lines together demand that the named one is selected
    // and the other is not.
    EXPECT_EQ(clip->selected(), c.chosen == "videoClip"_L1);
    EXPECT_EQ(mp3->selected(), c.chosen == "mp3"_L1);
    EXPECT_EQ(clip->isEnabled(), c.clip);
    EXPECT_EQ(mp3->isEnabled(), c.mp3);
    for (int i = 0; i < tileNames.size(); ++i) {
        const auto* tile = harness.part<mediaview::ToolTile>(tileNames.at(i));
        EXPECT_EQ(tile->isEnabled(), c.tiles.at(i)) << tileNames.at(i).toStdString();
        EXPECT_FALSE(tile->selected());
        EXPECT_EQ(tile->toolTip(), c.tiles.at(i) ? MediaTools::description(allAudioTools().at(i)) : c.help)
            << tileNames.at(i).toStdString();
    }
    EXPECT_EQ(harness.text(u"note"_s), c.note);
    EXPECT_EQ(harness.part<QAbstractButton>(u"save"_s)->text(), c.saveLabel);
    EXPECT_TRUE(harness.part<QAbstractButton>(u"save"_s)->isEnabled());
    EXPECT_TRUE(harness.shown(u"done"_s));
    EXPECT_FALSE(harness.shown(u"cancel"_s));
    EXPECT_FALSE(harness.shown(u"warning"_s));
    EXPECT_FALSE(harness.shown(u"trimRow"_s));
    // The end comes from the probe with three decimals, but the start is the plain text "0" and
    // not "0.000".
    EXPECT_EQ(harness.sheet->end(), duration);
    EXPECT_EQ(harness.sheet->start(), u"0"_s);
}

// Labels and tooltips are compared as whole sentences, so a change of wording in the sheet has to
// be repeated here.
const QString stereoNote = u"Choose a filter for 24-bit FLAC audio, or export an MP4 or MP3 copy."_s;
const QString monoNote = u"Vocal separation needs stereo. Voice and echo processing also work on mono."_s;
const QString silentNote = u"This file has no audio track. You can still save a video clip."_s;
const QString needsStereo = u"Two distinct stereo channels required"_s;

// Cover.mp3 contains a video stream, but only as an attached picture, so it must be treated like
// an audio file: no video clip, and MP3 selected. Its tone is mono, as is that of Mono.wav, which
// is why both expect the same tiles and the same note.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SheetStart,
    testing::Values(
        StartCase {"StereoVideo", u"Stereo Video.mkv"_s, u"videoClip"_s, {true, true, true, true}, {}, true, true,
                   stereoNote, u"Save MP4"_s, u"1.500 s"_s},
        StartCase {"MonoWav", u"Mono.wav"_s, u"mp3"_s, {false, false, true, true}, needsStereo, false, true,
                   monoNote, u"Save MP3"_s, u"1.000 s"_s},
        StartCase {"VideoWithoutAudio", u"No Audio.mkv"_s, u"videoClip"_s, {false, false, false, false},
                   u"No audio track"_s, true, false, silentNote, u"Save MP4"_s, u"1.000 s"_s},
        StartCase {"AudioWithCover", u"Cover.mp3"_s, u"mp3"_s, {false, false, true, true}, needsStereo, false, true,
                   monoNote, u"Save MP3"_s, {}}),
    [](const testing::TestParamInfo<StartCase>& generated) { return std::string(generated.param.label); });

// The trim fields as typed, against a probed duration of 10 seconds.
struct TrimCase {
    const char* label;
    QString start;
    QString end;
    // The range the two texts must give, or nothing if the sheet has to refuse them.
    std::optional<MediaTools::Range> range;
};

class SheetTrim : public testing::TestWithParam<TrimCase> {};

TEST_P(SheetTrim, ValidatesTheFieldsAsTyped)
{
    // Types both fields, then checks the range, the save button, the selection line and the click
    // on save against the same expected value. For " 1,5 " and " 3 " the range is 1.5 to 3 and the
    // line reads "Selection · 1.500 seconds".
    const TrimCase& c = GetParam();
    Harness harness(fixture(u"Ten seconds.wav"_s));
    harness.show();
    ASSERT_TRUE(harness.probed());
    // Compared exactly, because the cases near the end of the file are measured against this
    // number: 10.0004 must pass and 10.001 must not.
    ASSERT_EQ(harness.sheet->info()->duration, 10.0);
    // Until trimming is switched on, the range is the whole file.
    EXPECT_EQ(harness.sheet->range(), (MediaTools::Range {0, 10}));

    harness.click(u"trim"_s);
    ASSERT_TRUE(harness.sheet->trim());
    ASSERT_TRUE(harness.shown(u"trimRow"_s));
    // Typed as a person would, into fields that start at 0 and the duration.
    auto* start = harness.part<QLineEdit>(u"start"_s);
    auto* end = harness.part<QLineEdit>(u"end"_s);
    EXPECT_EQ(start->text(), u"0"_s);
    EXPECT_EQ(end->text(), u"10.000"_s);
    // The fields already hold text and keyClicks would add to it, so the old text is selected and
    // deleted first. In the EmptyEnd case no key follows, and the field stays empty.
    start->selectAll();
    QTest::keyClick(start, Qt::Key_Backspace);
    QTest::keyClicks(start, c.start);
    end->selectAll();
    QTest::keyClick(end, Qt::Key_Backspace);
    QTest::keyClicks(end, c.end);
    // start() and end() return the text exactly as typed, with spaces and comma. Only range()
    // interprets it.
    EXPECT_EQ(harness.sheet->start(), c.start);
    EXPECT_EQ(harness.sheet->end(), c.end);

    EXPECT_EQ(harness.sheet->range(), c.range);
    EXPECT_EQ(harness.part<QAbstractButton>(u"save"_s)->isEnabled(), c.range.has_value());
    const QString line = harness.text(u"selection"_s);
    const QString expected = c.range ? u"Selection · "_s + QString::asprintf("%.3f", c.range->end - c.range->start)
                                           + u" seconds"_s
                                     : u"Start at zero or later. End after the start and within the file."_s;
    EXPECT_EQ(line, expected);

    // Refused ranges never start an export.
    harness.click(u"save"_s);
    EXPECT_EQ(harness.sheet->busy(), c.range.has_value());
    // An accepted range has now started a real export that this test has no use for. It is
    // cancelled and waited for before the harness goes. For a refused range no job is running and
    // idle() returns at once.
    harness.sheet->cancelRunning();
    EXPECT_TRUE(harness.idle());
}

// The end may pass the duration by less than half a millisecond and is then cut back to it:
// 10.0004 is 0.4 ms over and gives 10, while 10.001 is a full millisecond over and is refused. A
// range of no length is refused too, as 3 to 3 and 10 to 10 show.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SheetTrim,
    testing::Values(TrimCase {"CommaAndSpaces", u" 1,5 "_s, u" 3 "_s, MediaTools::Range {1.5, 3}},
                    TrimCase {"EndWithinHalfAMillisecond", u"2"_s, u"10.0004"_s, MediaTools::Range {2, 10}},
                    TrimCase {"EndPastTheFile", u"2"_s, u"10.001"_s, std::nullopt},
                    TrimCase {"EmptyEnd", u"1"_s, u""_s, std::nullopt},
                    TrimCase {"StartAtTheDuration", u"10"_s, u"10"_s, std::nullopt},
                    TrimCase {"NegativeStart", u"-1"_s, u"3"_s, std::nullopt},
                    TrimCase {"EndEqualToStart", u"3"_s, u"3"_s, std::nullopt},
                    TrimCase {"NotANumber", u"1"_s, u"3 s"_s, std::nullopt},
                    TrimCase {"TwoNumbers", u"1 2"_s, u"3"_s, std::nullopt}),
    [](const testing::TestParamInfo<TrimCase>& generated) { return std::string(generated.param.label); });

// A sheet on a stereo video, read and with a fresh folder chosen with the panel.
struct StereoSave {
    // Declared before the harness, so that it is destroyed after it: the sheet is gone before the
    // folder it saves into.
    TempDir out;
    Harness harness {fixture(u"Stereo Video.mkv"_s)};

    // Returns false if the probe fails, so the caller should ASSERT on it. The answer of the
    // folder panel has to be set before the click on change, which is what opens the panel.
    bool ready()
    {
        harness.show();
        if (!harness.probed())
            return false;
        harness.dialogs->folder = out.path();
        harness.click(u"change"_s);
        return true;
    }
};

// Every kind of save on a stereo video, into a folder chosen with the panel.
struct SaveCase {
    const char* label;
    // Object name of the button to click.
    QString choice;
    QString saveLabel;
    // The label that the save callback must receive. It is not always the file's suffix: "Extract
    // MP3" goes with "Audio.mp3".
    QString kind;
    // Follows the source's base name and a dash, so "Clip.mp4" stands for "Stereo Video –
    // Clip.mp4".
    QString suffix;
};

class SheetSave : public testing::TestWithParam<SaveCase> {};

TEST_P(SheetSave, ReportsTheFileOnceAndShowsIt)
{
    const SaveCase& c = GetParam();
    StereoSave run;
    ASSERT_TRUE(run.ready());
    const TempDir& out = run.out;
    Harness& harness = run.harness;
    // The scripted dialogs kept what the sheet asked for in ready(): the prompt, and the source
    // file's own folder as the place to start. The chosen folder then replaces that as
    // destination.
    EXPECT_EQ(harness.dialogs->folderPrompt, u"Save here"_s);
    EXPECT_EQ(harness.dialogs->folderStart, QFileInfo(fixture(u"Stereo Video.mkv"_s)).absolutePath());
    EXPECT_EQ(harness.sheet->destination(), QUrl::fromLocalFile(out.path()));
    EXPECT_EQ(harness.part<mediaview::ElidedLabel>(u"folder"_s)->text(), out.path());

    harness.click(c.choice);
    EXPECT_EQ(harness.part<QAbstractButton>(u"save"_s)->text(), c.saveLabel);
    harness.click(u"save"_s);
    EXPECT_TRUE(harness.sheet->busy());
    EXPECT_EQ(harness.text(u"footerText"_s), u"Exporting a copy…"_s);
    // The options are locked during an export, so the choice cannot change under the running job.
    EXPECT_FALSE(harness.part(u"options"_s)->isEnabled());
    ASSERT_TRUE(harness.idle(60000));

    // Compared as text and before the saves are counted, so that a failed export prints its own
    // message in the test log.
    EXPECT_EQ(harness.text(u"warning"_s), QString());
    ASSERT_EQ(harness.saves.size(), 1);
    EXPECT_EQ(harness.saves.first().label, c.kind);
    const QString expected = out.file(u"Stereo Video – "_s + c.suffix);
    EXPECT_EQ(harness.saves.first().output, QUrl::fromLocalFile(expected));
    EXPECT_TRUE(QFileInfo(expected).isFile());
    // The listing also includes hidden names, as SlowExport depends on, so this proves that the
    // work folder has been removed and the finished file is the only thing left.
    EXPECT_EQ(entries(out.path()), QStringList {QFileInfo(expected).fileName()});
    EXPECT_TRUE(harness.rowShownAtSave);
    EXPECT_TRUE(harness.shown(u"outputRow"_s));
    EXPECT_EQ(harness.part<mediaview::ElidedLabel>(u"outputName"_s)->text(), QFileInfo(expected).fileName());
    // The button is found as the single push button in the row, so a second one added there would
    // fail this check.
    const auto buttons = harness.part(u"outputRow"_s)->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), u"Show in Finder"_s);
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    EXPECT_EQ(harness.desktop->revealed, QStringList {expected});

    // Another choice starts over: the row goes.
    harness.click(u"extractVoice"_s);
    EXPECT_FALSE(harness.shown(u"outputRow"_s));
    // Picking another choice must not report the earlier file again.
    EXPECT_EQ(harness.saves.size(), 1);
}

// "Show in Finder" that reaches no file manager and no opener says so, as the list does.
TEST(SheetSaved, ShowInFinderThatFailsSaysSo)
{
    StereoSave run;
    ASSERT_TRUE(run.ready());
    Harness& harness = run.harness;
    harness.click(u"mp3"_s);
    harness.click(u"save"_s);
    ASSERT_TRUE(harness.idle(60000));
    ASSERT_EQ(harness.saves.size(), 1);
    auto* show = harness.part(u"outputRow"_s)->findChild<QPushButton*>();
    ASSERT_NE(show, nullptr);

    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_FALSE(harness.shown(u"warning"_s)) << "a reveal that worked reports nothing";
    // The desktop now reports failure but still records the request, which is why two reveals are
    // counted below although only the first one worked.
    harness.desktop->revealWorks = false;
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(harness.desktop->revealed.size(), 2);
    EXPECT_TRUE(harness.shown(u"warning"_s));
    EXPECT_EQ(harness.text(u"warning"_s), u"Finder could not open that folder."_s);
    EXPECT_TRUE(harness.shown(u"outputRow"_s)) << "the saved file stays listed";
}

// The four audio tools save FLAC and use their label as the file's suffix. The two copies have
// suffixes of their own.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SheetSave,
    testing::Values(SaveCase {"VideoClip", u"videoClip"_s, u"Save MP4"_s, u"Save Video Clip"_s, u"Clip.mp4"_s},
                    SaveCase {"Mp3", u"mp3"_s, u"Save MP3"_s, u"Extract MP3"_s, u"Audio.mp3"_s},
                    SaveCase {"RemoveVocals", u"removeVocals"_s, u"Save FLAC"_s, u"Remove Vocals"_s,
                              u"Remove Vocals.flac"_s},
                    SaveCase {"ExtractVocals", u"extractVocals"_s, u"Save FLAC"_s, u"Extract Vocals"_s,
                              u"Extract Vocals.flac"_s},
                    SaveCase {"ExtractVoice", u"extractVoice"_s, u"Save FLAC"_s, u"Extract Voice"_s,
                              u"Extract Voice.flac"_s},
                    SaveCase {"RemoveEcho", u"removeEcho"_s, u"Save FLAC"_s, u"Remove Echo"_s,
                              u"Remove Echo.flac"_s}),
    [](const testing::TestParamInfo<SaveCase>& generated) { return std::string(generated.param.label); });

// A tool folder whose ffprobe or ffmpeg takes long; the other tool is the real one.
class SlowTools {
public:
    // Puts one real tool and one fake into a single folder, which the harness passes to the sheet.
    // The real one is linked from /usr/bin and has to be installed there.
    explicit SlowTools(const QString& slow)
    {
        const QString other = slow == "ffmpeg"_L1 ? u"ffprobe"_s : u"ffmpeg"_s;
        testsupport::linkTool(u"/usr/bin/"_s + other, folder.file(other));
        if (slow == "ffmpeg"_L1) {
            testsupport::installFake(u"fake-slow-ffmpeg"_s, folder.file(slow));
        } else {
            testsupport::installFake(u"fake-ffprobe"_s, folder.file(slow));
            // The fake ffprobe takes its instructions from this file. Thirty seconds is far longer
            // than the 5 seconds the tests allow for stopping, so a probe that merely ran to its
            // end could not pass for a cancelled one.
            folder.write(slow + u".control"_s, "sleep 30\n");
        }
    }
    QStringList folders() const { return {folder.path()}; }
    // The process id of the slow ffmpeg once it has written its partial output.
    std::optional<pid_t> started() const
    {
        // An empty text means that the fake has not yet written its id, so callers poll this until
        // there is a value.
        const QByteArray text = testsupport::readAll(folder.file(u"ffmpeg.started"_s)).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return static_cast<pid_t>(text.toInt());
    }

    // The sheet runs its tools from here, so this object has to outlive the harness and any job it
    // started.
    TempDir folder;
};

// Signal 0 is not delivered; kill() only checks whether the process exists. ESRCH is required
// because another error, such as missing permission, would still mean that it exists. A child that
// has ended but has not been waited for also counts as existing, so a true result means that it
// was reaped as well.
bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(SheetCancel, CancelWhileReadingClosesTheSheet)
{
    SlowTools tools(u"ffprobe"_s);
    Harness harness(fixture(u"Mono.wav"_s), tools.folders());
    harness.show();
    ASSERT_TRUE(harness.sheet->busy());
    EXPECT_EQ(harness.text(u"footerText"_s), u"Reading file…"_s);
    // Fetched before the click, so that the cancel can be checked on the very job that was
    // running.
    LocalMediaJob* job = harness.sheet->job();
    harness.click(u"cancel"_s);
    // Cancelling the probe asks for the sheet to be closed at once, without waiting for the
    // process. During an export Cancel keeps the sheet open instead, as the next test shows.
    EXPECT_EQ(harness.closes, 1);
    EXPECT_TRUE(job->isCancelled());
    EXPECT_TRUE(harness.sheet->stopping());
    EXPECT_EQ(harness.text(u"footerText"_s), u"Stopping…"_s);
    EXPECT_FALSE(harness.part(u"cancel"_s)->isEnabled());
    // The terminated probe ends well before its 30 seconds.
    ASSERT_TRUE(harness.idle(5000));
    // A cancelled probe leaves no info behind.
    EXPECT_FALSE(harness.sheet->info());
}

// Starts an export through the slow ffmpeg and waits until its partial output exists.
struct SlowExport {
    // The members are destroyed in reverse order: first the harness with its sheet, then the
    // output folder and the tools, which a running job still needs.
    SlowTools tools {u"ffmpeg"_s};
    TempDir out;
    std::unique_ptr<Harness> harness;
    pid_t pid = 0;

    // The source is mono, so a choice other than the default must be one that mono allows; the
    // vocal tools are disabled for it. A false result means that the probe failed, the fake never
    // started or the folder does not look as expected.
    bool start(const QString& choice = u"mp3"_s)
    {
        harness = std::make_unique<Harness>(fixture(u"Mono.wav"_s), tools.folders());
        harness->show();
        if (!harness->probed())
            return false;
        harness->dialogs->folder = out.path();
        harness->click(u"change"_s);
        harness->click(choice);
        harness->click(u"save"_s);
        if (!waitFor([this] { return tools.started().has_value(); }, 20000))
            return false;
        pid = *tools.started();
        // The partial output sits in the hidden work folder.
        const QStringList inside = entries(out.path());
        // Exactly one entry, and a hidden one: while the export runs, nothing may appear under the
        // final name.
        return inside.size() == 1 && inside.first().startsWith(u".ostrel-"_s);
    }
};

TEST(SheetCancel, CancelDuringExportLeavesNothing)
{
    SlowExport run;
    ASSERT_TRUE(run.start());
    Harness& harness = *run.harness;
    EXPECT_EQ(harness.text(u"footerText"_s), u"Exporting a copy…"_s);
    harness.click(u"cancel"_s);
    EXPECT_EQ(harness.text(u"footerText"_s), u"Stopping…"_s);
    // Cancelling an export does not close the sheet, because it still has to say how the export
    // ended.
    EXPECT_EQ(harness.closes, 0);
    ASSERT_TRUE(harness.idle(5000));
    EXPECT_EQ(harness.text(u"warning"_s), u"Export cancelled."_s);
    EXPECT_TRUE(harness.shown(u"warning"_s));
    EXPECT_FALSE(harness.shown(u"outputRow"_s));
    EXPECT_TRUE(harness.saves.isEmpty());
    // Once the sheet is idle, the work folder must already be gone and the process ended, so
    // neither is waited for separately.
    EXPECT_EQ(entries(run.out.path()), QStringList());
    EXPECT_TRUE(gone(run.pid));
    EXPECT_EQ(harness.text(u"footerText"_s), u"Your original stays unchanged."_s);
    EXPECT_TRUE(harness.part(u"options"_s)->isEnabled());
    // The user may simply try again; a new choice clears the message.
    harness.click(u"extractVoice"_s);
    EXPECT_FALSE(harness.shown(u"warning"_s));
}

TEST(SheetCancel, HidingDoesNotStopTheExport)
{
    SlowExport run;
    ASSERT_TRUE(run.start());
    Harness& harness = *run.harness;
    LocalMediaJob* job = harness.sheet->job();
    // What minimising the window or hiding it to the background does to the sheet.
    harness.dialog->hide();
    // Keeps the event loop running for 300 ms, so that a stop caused by hiding would have time to
    // take effect.
    QTest::qWait(300);
    harness.dialog->show();
    // The same job as before: showing the sheet again has started neither a new probe nor another
    // export.
    EXPECT_EQ(harness.sheet->job(), job);
    EXPECT_FALSE(job->isCancelled());
    EXPECT_FALSE(gone(run.pid));
    EXPECT_EQ(harness.text(u"footerText"_s), u"Exporting a copy…"_s);
    // Ends the slow fake, so that it does not run on after the test.
    harness.click(u"cancel"_s);
    EXPECT_TRUE(harness.idle(5000));
}

TEST(SheetCancel, QuittingDuringExportLeavesNothing)
{
    SlowExport run;
    ASSERT_TRUE(run.start());
    // What the application does when it is about to end.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The clean-up happened before the signal returned: nothing is left to outlive the run.
    EXPECT_TRUE(gone(run.pid));
    EXPECT_EQ(entries(run.out.path()), QStringList());
    // The signal was only sent by hand and the process lives on, so the sheet can still settle. An
    // export stopped by quitting must not be reported as a save.
    EXPECT_TRUE(run.harness->idle(5000));
    EXPECT_TRUE(run.harness->saves.isEmpty());
}

// The application's own quit: it closes every window first, the busy sheet included, and
// only then ends the event loop. Run in a child process, whose application really ends.
TEST(SheetCancelDeathTest, QuitRequestGoesThroughAndLeavesNothing)
{
    // This style runs the test program anew for the child and does not continue from a fork, so
    // the child has an application of its own to end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, as failed expectations inside it would not reach
    // the parent: 0 if all is well, 1 if a check failed, 3 if the event loop was still running
    // after 8 seconds. The quit is queued so that it is handled inside exec(). The dialog may be
    // hidden or destroyed by then, and the QPointer covers both.
    EXPECT_EXIT(
        {
            SlowExport run;
            bool good = run.start();
            QPointer<Sheet> sheet = run.harness->dialog;
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            // Ends only when every window agreed to close.
            QTimer::singleShot(8000, [] { std::_Exit(3); });
            QCoreApplication::exec();
            good = good && gone(run.pid) && entries(run.out.path()).isEmpty()
                   && !(sheet && sheet->isVisible()) && run.harness->saves.isEmpty();
            std::_Exit(good ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Destroys the sheet once while it reads and once while it exports. The tools and the output
// folder are declared outside the inner block because the job still uses them after the sheet is
// gone.
TEST(SheetCancel, SheetDestroyedBeforeItsResult)
{
    for (const QString& slow : {u"ffprobe"_s, u"ffmpeg"_s}) {
        SCOPED_TRACE(slow.toStdString());
        std::optional<pid_t> pid;
        TempDir out;
        SlowTools tools(slow);
        {
            Harness harness(fixture(u"Mono.wav"_s), tools.folders());
            harness.show();
            if (slow == "ffmpeg"_L1) {
                ASSERT_TRUE(harness.probed());
                harness.dialogs->folder = out.path();
                harness.click(u"change"_s);
                // No choice is clicked first: a file with sound only starts with MP3 selected.
                harness.click(u"save"_s);
                ASSERT_TRUE(waitFor([&] { return tools.started().has_value(); }, 20000));
                pid = tools.started();
            }
            ASSERT_TRUE(harness.sheet->busy());
        }
        // The job ends by itself and its result finds no sheet.
        if (pid) {
            // Only the export round has a process id to follow, since the fake ffprobe's id is not
            // read here.
            EXPECT_TRUE(waitFor([&] { return gone(*pid); }, 5000));
        }
        EXPECT_TRUE(waitFor([&] { return entries(out.path()).isEmpty(); }, 5000));
        // Gives a late result time to arrive, so that a delivery to the destroyed sheet would show
        // up inside this test.
        QTest::qWait(100);
    }
}

TEST(SheetCancel, EscapeWhileExportingKeepsTheSheet)
{
    SlowExport run;
    ASSERT_TRUE(run.start());
    Harness& harness = *run.harness;
    QPointer<QDialog> dialog(harness.dialog.data());
    // Counts the dialog's own rejections. Escape has to reach the sheet's Cancel without the
    // dialog being rejected along the way, so this stays at 0 during the export.
    int rejected = 0;
    QObject::connect(dialog, &QDialog::rejected, [&] { ++rejected; });
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // The close button does nothing while the job runs.
    static_cast<QDialog*>(dialog.data())->reject();
    EXPECT_TRUE(dialog->isVisible());
    // A refused close must leave the export running, whereas the Escape below does cancel it.
    EXPECT_FALSE(harness.sheet->job()->isCancelled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(rejected, 0);
    EXPECT_EQ(harness.closes, 0);
    // Escape is the sheet's Cancel button, and a second one while stopping does nothing.
    EXPECT_TRUE(harness.sheet->stopping());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(harness.closes, 0);
    ASSERT_TRUE(harness.idle(5000));
    EXPECT_EQ(harness.text(u"warning"_s), u"Export cancelled."_s);
    // Idle again: Escape is Done.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The first request to close in this test. While the job was running or stopping, the count
    // stayed at 0.
    EXPECT_EQ(harness.closes, 1);
}

TEST(SheetProbe, UnreadableFileShowsOnlyDone)
{
    TempDir folder;
    const QString file = folder.write(u"Broken.mp4"_s, "not a video");
    Harness harness(file);
    harness.show();
    // Waits for idle() and not probed(), because the info never arrives for a file that cannot be
    // read.
    ASSERT_TRUE(harness.idle());
    EXPECT_FALSE(harness.sheet->info());
    EXPECT_EQ(harness.text(u"warning"_s), u"Could not read the duration or tracks in this file."_s);
    EXPECT_FALSE(harness.shown(u"options"_s));
    EXPECT_FALSE(harness.shown(u"save"_s));
    EXPECT_FALSE(harness.shown(u"duration"_s));
    EXPECT_TRUE(harness.shown(u"done"_s));
    harness.click(u"done"_s);
    EXPECT_EQ(harness.closes, 1);
}

// File names may hold line breaks and direction controls; the header shows the name on its
// one line, as it reads.
TEST(SheetProbe, ANameWithALineBreakShowsOnOneLine)
{
    TempDir folder;
    // Holds a line feed and a right-to-left override. The header turns the first into a space and
    // drops the second, so "line", "break" and ".mkv" read as "line break.mkv".
    const QString file = folder.file(u"line\nbreak\u202E.mkv"_s);
    ASSERT_TRUE(QFile::copy(fixture(u"Stereo Video.mkv"_s), file));
    Harness harness(file);
    harness.show();
    ASSERT_TRUE(harness.idle());
    auto* name = harness.part<mediaview::ElidedLabel>(u"sourceName"_s);
    EXPECT_EQ(name->text(), u"line break.mkv"_s);
    // The height of one line of text plus 2 pixels; a name broken over two lines would need more.
    EXPECT_EQ(name->sizeHint().height(), name->fontMetrics().height() + 2);
    EXPECT_TRUE(harness.sheet->info()) << "the file itself is read by its real name";
}

TEST(SheetProbe, SelfTestProbesOnCreation)
{
    MediaTools::Environment environment;
    // With these arguments the constructor does the whole probe itself. The sheet is never shown
    // and no event loop runs, yet the info is there on the next line.
    environment.arguments = QStringList {u"ostrel-video-downloader"_s, u"--check"_s, u"Media"_s, u"--render"_s};
    MediaTools sheet(QUrl::fromLocalFile(fixture(u"Stereo Video.mkv"_s)), {}, {}, environment);
    ASSERT_TRUE(sheet.info());
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(sheet.end(), u"1.500"_s);
    // The copy kind stays as created; only the interactive probe picks it from the tracks.
    EXPECT_FALSE(sheet.audioOnly());
    // In this mode the line does not name the fixture's folder, unlike the normal start in the
    // next test.
    EXPECT_EQ(sheet.folderText(), u"Movies / Ostrel Video Downloader"_s);
    EXPECT_EQ(sheet.width(), 640);
}

TEST(SheetFolder, HomeIsAbbreviated)
{
    TempDir folder;
    MediaTools::Environment environment;
    environment.arguments = QStringList {u"ostrel-video-downloader"_s};
    const QString home = QDir::homePath();
    // The file need not exist: the sheet is never shown, and only the folder part of the path
    // matters. The home folder is replaced by a tilde, so Movies inside it reads "~/Movies".
    MediaTools sheet(QUrl::fromLocalFile(home + u"/Movies/Talk.mp4"_s), {}, {}, environment);
    EXPECT_EQ(sheet.folderText(), u"~/Movies"_s);
    MediaTools elsewhere(QUrl::fromLocalFile(folder.file(u"Talk.mp4"_s)), {}, {}, environment);
    // A folder outside home is shown in full. This needs the temporary folder to lie outside the
    // home folder.
    EXPECT_EQ(elsewhere.folderText(), folder.path());
}

} // namespace

// The six choices as assistive tools see them: one checked radio button, picked by their Toggle
// as by a click.
TEST(SheetAccessibility, TheChoiceIsTheOneCheckedAndToggleChoosesAsAClickDoes)
{
    Harness harness(fixture(u"Stereo Video.mkv"_s));
    harness.show();
    ASSERT_TRUE(harness.probed());
    const QStringList choices = tileNames + QStringList{u"videoClip"_s, u"mp3"_s};
    // Collects every choice that reports itself as checked. Comparing the result with a list of
    // one name therefore proves two things: that the right one is checked, and that no other is.
    const auto checked = [&] {
        QStringList names;
        for (const QString& name : choices) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(harness.part(name));
            EXPECT_EQ(face->role(), QAccessible::RadioButton) << name.toStdString();
            if (face->state().checked)
                names.append(name);
        }
        return names;
    };
    EXPECT_EQ(checked(), QStringList{u"videoClip"_s});

    struct Step {
        const char* name;
        QString choice;
        bool toggle;
        QString save;
    };
    // The steps run in order on one sheet, each starting from the choice before it. Two of them
    // repeat the current choice, since a radio button that is toggled or clicked again must stay
    // checked.
    const Step steps[] = {
        {"Toggle on Extract Voice", u"extractVoice"_s, true, u"Save FLAC"_s},
        {"Toggle on the one chosen", u"extractVoice"_s, true, u"Save FLAC"_s},
        {"Toggle on Extract MP3", u"mp3"_s, true, u"Save MP3"_s},
        {"a click on Remove Echo", u"removeEcho"_s, false, u"Save FLAC"_s},
        {"a click on the one chosen", u"removeEcho"_s, false, u"Save FLAC"_s},
        {"Toggle on Save Video Clip", u"videoClip"_s, true, u"Save MP4"_s},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.toggle) {
            ASSERT_TRUE(testsupport::doAccessibleAction(harness.part(step.choice), QAccessibleActionInterface::toggleAction()));
        } else {
            harness.click(step.choice);
        }
        EXPECT_EQ(checked(), QStringList{step.choice});
        // The accessible state, the card and the save button must all agree on the choice.
        EXPECT_TRUE(harness.part<mediaview::ChoiceCard>(step.choice)->selected());
        EXPECT_EQ(harness.part<QAbstractButton>(u"save"_s)->text(), step.save);
    }
}

TEST(SheetAccessibility, TheFocusItOpensWithNamesTheSheet)
{
    Harness harness(fixture(u"Stereo Video.mkv"_s));
    harness.show();
    ASSERT_TRUE(harness.probed());
    // The dialog remembers its focus widget even when its window is not the active one, so this
    // test need not wait for activation.
    QWidget* focused = harness.dialog->focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name), u"Media Tools"_s);
}
