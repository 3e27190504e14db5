// Track files through the file layer: read from a mapped directory and from
// a pack archive, a missing file, a damaged one, reading again after a
// change, and saving (into a new directory, refused where it cannot be).
#include "Base.h"
#include "../Base/test_file_support.h"
#include "Sync.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using synctest::readBytes;
using synctest::ScratchDir;
using synctest::writeBytes;

TEST(SyncFiles, TracksAreReadFromAMappedDirectoryAndAMissingFileMeansNoKeys)
{
    ScratchDir dir;
    const SyncKey keys[] = {{0, 1.5f, SYNC_LINEAR}, {16, 3.5f, SYNC_STEP}};
    writeBytes(dir / "mapped_glow.track", SyncEncodeTrack(keys, 2));
    ASSERT_EQ(0, SYS_FilePackOpen(dir.path.c_str()));

    SyncTracks tracks("mapped");
    const int glow = tracks.track("glow", 9.0f);
    const int fade = tracks.track("fade", 0.25f); // no file
    EXPECT_EQ(0, errGetLastError());
    ASSERT_EQ(2u, tracks.keys(glow).size());
    EXPECT_EQ(2.5f, tracks.value(glow, 8.0));
    EXPECT_EQ(3.5f, tracks.value(glow, 20.0));
    EXPECT_TRUE(tracks.keys(fade).empty());
    EXPECT_EQ(0.25f, tracks.value(fade, 8.0));
}

TEST(SyncFiles, TracksAreReadFromAPackArchive)
{
    ScratchDir dir;
    const SyncKey keys[] = {{4, -1.0f, SYNC_RAMP}, {8, 1.0f, SYNC_STEP}};
    const std::vector<uint8_t> track = SyncEncodeTrack(keys, 2);
    const std::string pack =
        filetest::makePack({{"packed_size.track", std::string(track.begin(), track.end())}, {"other.txt", "hi"}})
            .bytes();
    writeBytes(dir / "tracks.dat", std::vector<uint8_t>(pack.begin(), pack.end()));
    ASSERT_EQ(0, SYS_FilePackOpen((dir / "tracks.dat").c_str()));

    SyncTracks tracks("packed");
    const int size = tracks.track("size", 100.0f);
    ASSERT_EQ(2u, tracks.keys(size).size());
    EXPECT_EQ(-0.5f, tracks.value(size, 6.0));
    EXPECT_EQ(100.0f, tracks.value(tracks.track("speed", 100.0f), 6.0));
}

TEST(SyncFiles, ADamagedFileLeavesTheTrackAtItsDefaultWithALogLine)
{
    ScratchDir dir;
    synctest::LogCapture log(dir / "debug.log");
    writeBytes(dir / "broken_glow.track", {2, 0, 0, 0, 1, 2, 3});
    ASSERT_EQ(0, SYS_FilePackOpen(dir.path.c_str()));

    SyncTracks tracks("broken");
    const int glow = tracks.track("glow", 0.75f);
    EXPECT_EQ(0, glow);
    EXPECT_EQ(ERRDATACORRUPTED, errGetLastError());
    EXPECT_TRUE(tracks.keys(glow).empty());
    EXPECT_EQ(0.75f, tracks.value(glow, 3.0));
    EXPECT_NE(std::string::npos, log.text().find("[sync]"));
    EXPECT_NE(std::string::npos,
              log.text().find("track file broken_glow.track is damaged (its size is not that of its count of keys)"));
}

TEST(SyncFiles, ReloadTakesAChangedFileAndKeepsTheKeysOfADamagedOne)
{
    ScratchDir dir;
    const SyncKey first[] = {{0, 1.0f, SYNC_STEP}};
    writeBytes(dir / "again_x.track", SyncEncodeTrack(first, 1));
    ASSERT_EQ(0, SYS_FilePackOpen(dir.path.c_str()));
    SyncTracks tracks("again");
    const int x = tracks.track("x");
    EXPECT_EQ(1.0f, tracks.value(x, 5.0));

    const SyncKey second[] = {{0, 2.0f, SYNC_LINEAR}, {10, 4.0f, SYNC_STEP}};
    writeBytes(dir / "again_x.track", SyncEncodeTrack(second, 2));
    EXPECT_EQ(x, tracks.findFile("again_x.track"));
    ASSERT_EQ(0, tracks.reload(x));
    EXPECT_EQ(3.0f, tracks.value(x, 5.0));

    writeBytes(dir / "again_x.track", {1, 0, 0, 0});
    EXPECT_EQ(-1, tracks.reload(x));
    EXPECT_EQ(ERRDATACORRUPTED, errGetLastError());
    EXPECT_EQ(3.0f, tracks.value(x, 5.0));

    EXPECT_EQ(-1, tracks.reload(7));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(SyncFiles, SaveWritesEveryTrackIntoANewDirectory)
{
    ScratchDir dir;
    SyncTracks tracks("saved");
    const int a = tracks.track("a:b");
    tracks.track("empty");
    tracks.setKey(a, SyncKey{2, 0.5f, SYNC_SMOOTH});
    const std::string out = dir / "new/deeper";
    ASSERT_EQ(0, tracks.save(out.c_str()));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x3F, 2}), readBytes(out + "/saved_a-3Ab.track"));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), readBytes(out + "/saved_empty.track"));
    EXPECT_FALSE(synctest::exists(out + "/saved_a-3Ab.track.part"));
}

TEST(SyncFiles, SaveIsRefusedWhereItCannotWrite)
{
    ScratchDir dir;
    synctest::LogCapture log(dir / "debug.log");
    SyncTracks tracks("nowhere");
    tracks.track("x");
    EXPECT_EQ(-1, tracks.save(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    writeBytes(dir / "plainfile", {1});
    EXPECT_EQ(-1, tracks.save((dir / "plainfile").c_str()));
    EXPECT_EQ(ERRFILECREATIONERROR, errGetLastError());
    // A directory where the track's file name is taken by a directory.
    ASSERT_EQ(0, mkdir((dir / "taken").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir / "taken/nowhere_x.track").c_str(), 0755));
    EXPECT_EQ(-1, tracks.save((dir / "taken").c_str()));
    EXPECT_EQ(ERRFILEWRITEERROR, errGetLastError());
    EXPECT_FALSE(synctest::exists(dir / "taken/nowhere_x.track.part"));
    EXPECT_NE(std::string::npos, log.text().find("cannot write"));
}

} // namespace
