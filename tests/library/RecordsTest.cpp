/*
 * Checks the plain values that the library works with: transfer options, tuning, preferences, and
 * the text forms of phases and tabs. The tests share no state and build their own values, so they
 * can run in any order. Much of it concerns equality, above all the difference between options
 * with no tuning and options that store the default tuning, which read the same through tune() but
 * compare unequal. The text tests convert each value to its string and back and expect unknown
 * strings to give no value.
 */
#include "library/Item.h"
#include "library/LibraryTab.h"
#include "library/Phase.h"
#include "library/Preferences.h"
#include "library/TransferOptions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Records, StoredDefaultTuningIsNotEqualToNone)
{
    TransferOptions none;
    TransferOptions stored;
    stored.tuning = Tuning{};

    EXPECT_NE(none, stored);
    // tune() falls back to a default Tuning when none is stored, so the two read alike even though
    // the objects differ.
    EXPECT_EQ(none.tune(), stored.tune());
    EXPECT_EQ(none.tune(), Tuning{});

    TransferOptions other = stored;
    EXPECT_EQ(other, stored);
    // Changes the copy from the default 3 retries to 5; stored keeps its own tuning, so the two
    // now differ.
    other.tuning->retries = 5;
    EXPECT_NE(other, stored);
}

TEST(Records, WritingTuneAlwaysLeavesATuning)
{
    TransferOptions options;
    ASSERT_FALSE(options.tuning);
    // This looks like a no-op but is not: it reads the fallback defaults and writes them back,
    // which turns an empty optional into a filled one.
    options.setTune(options.tune());
    EXPECT_TRUE(options.tuning.has_value()) << "even a write of the defaults stores them";
    EXPECT_EQ(*options.tuning, Tuning{});

    Tuning changed = options.tune();
    changed.skip = true;
    options.setTune(changed);
    EXPECT_TRUE(options.tune().skip);
}

TEST(Records, EveryOptionsFieldTakesPartInEquality)
{
    const TransferOptions base;
    // Each edit sets one field to something other than its default, for example quality from 1080
    // to 720. A new field in TransferOptions needs its own entry here, or leaving it out of the
    // comparison would go unnoticed.
    const std::function<void(TransferOptions&)> edits[] = {
        [](TransferOptions& o) { o.quality = 720; },
        [](TransferOptions& o) { o.mp3 = true; },
        [](TransferOptions& o) { o.playlist = true; },
        [](TransferOptions& o) { o.subtitles = QStringLiteral("en"); },
        [](TransferOptions& o) { o.directory = QStringLiteral("/elsewhere"); },
        [](TransferOptions& o) { o.tuning = Tuning{}; },
    };
    for (const auto& edit : edits) {
        // A fresh copy each time, so a single field differs and no earlier edit can hide one that
        // equality ignores.
        TransferOptions changed = base;
        edit(changed);
        EXPECT_NE(changed, base);
    }
}

TEST(Records, TuningAndPreferenceDefaults)
{
    const Tuning t;
    EXPECT_EQ(t.container, QStringLiteral("MP4"));
    EXPECT_EQ(t.device, QStringLiteral("Mac OS"));
    EXPECT_EQ(t.codec, QStringLiteral("Auto"));
    EXPECT_EQ(t.spatial, QStringLiteral("Any"));
    EXPECT_EQ(t.audioFormat, QStringLiteral("mp3"));
    EXPECT_TRUE(t.subfolders);
    EXPECT_TRUE(t.metadata);
    EXPECT_EQ(t.retries, 3);
    EXPECT_FALSE(t.skip);

    const Preferences p;
    EXPECT_EQ(p.parallel, 2);
    EXPECT_TRUE(p.background);
    EXPECT_TRUE(p.confirm);
    EXPECT_TRUE(p.tools);
    EXPECT_TRUE(p.saveHistory);
    EXPECT_EQ(p.uiLanguage, QStringLiteral("System"));
    EXPECT_EQ(p.interval, 0);

    const TransferOptions o;
    EXPECT_EQ(o.quality, 1080);
    // The front of the path depends on the machine, so only its being absolute and its last
    // component are checked.
    EXPECT_TRUE(o.directory.startsWith(QLatin1Char('/')));
    EXPECT_TRUE(o.directory.endsWith(QStringLiteral("/Ostrel Video Downloader")));
}

TEST(Records, PreferencesCompareMapsAndListsInOrder)
{
    Preferences a;
    a.seen.insert(QStringLiteral("https://www.youtube.com/@x"), {QStringLiteral("1"), QStringLiteral("2")});
    Preferences b = a;
    EXPECT_EQ(a, b);
    // Same key and same two entries, but in reverse order: the lists inside the map compare by
    // position, not as sets.
    b.seen[QStringLiteral("https://www.youtube.com/@x")] = {QStringLiteral("2"), QStringLiteral("1")};
    EXPECT_NE(a, b);

    Preferences c = a;
    c.subscriptions = {QStringLiteral("a"), QStringLiteral("b")};
    Preferences d = a;
    d.subscriptions = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_NE(c, d);
}

TEST(Records, PhaseTextsAndBusy)
{
    // Busy covers the phases that have not ended yet: waiting, running and stopping. Saved, failed
    // and stopped are final.
    struct Case {
        Phase phase;
        const char* text;
        bool busy;
    };
    const Case cases[] = {
        {Phase::waiting, "waiting", true},  {Phase::running, "running", true},
        {Phase::stopping, "stopping", true}, {Phase::saved, "saved", false},
        {Phase::failed, "failed", false},   {Phase::stopped, "stopped", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toString(c.phase), QLatin1String(c.text));
        EXPECT_EQ(phaseFromString(QLatin1String(c.text)), c.phase);
        EXPECT_EQ(isBusy(c.phase), c.busy) << c.text;
    }
    // Parsing is exact: a capital letter, a leading space or an empty string gives nullopt rather
    // than a nearby phase.
    for (const char* unknown : {"paused", "Waiting", "", " saved"})
        EXPECT_EQ(phaseFromString(QLatin1String(unknown)), std::nullopt) << unknown;
}

TEST(Records, TabTextsInBarOrder)
{
    // Comparing the whole list catches a missing, added or moved tab as well as a changed text.
    const QStringList expected = {QStringLiteral("All"),       QStringLiteral("Video"),
                                  QStringLiteral("Audio"),     QStringLiteral("Playlists"),
                                  QStringLiteral("Channels"),  QStringLiteral("Subscriptions"),
                                  QStringLiteral("Processed")};
    QStringList texts;
    for (LibraryTab tab : allLibraryTabs()) {
        texts.append(toString(tab));
        EXPECT_EQ(libraryTabFromString(toString(tab)), tab);
    }
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(libraryTabFromString(QStringLiteral("all")), std::nullopt);
}

TEST(Records, AudioJobsArePlannedWithBestQuality)
{
    TransferOptions audio;
    audio.mp3 = true;
    audio.quality = 720;
    // With mp3 set, forPlan() replaces the chosen 720 with 0, so a leftover video height does not
    // limit an audio job.
    EXPECT_EQ(audio.forPlan().quality, 0);
    EXPECT_TRUE(audio.forPlan().mp3);

    TransferOptions video;
    video.quality = 720;
    // Without mp3 the plan equals the options, so the 720 stays.
    EXPECT_EQ(video.forPlan(), video);
}
