// The unattended starts' edge cases: exact step logs, where the log goes,
// which drive an unattended open picks, one-chunk files and boot images.
#include <fstream>

#include "PelmoraTestSupport.h"
#include "platform/Files.h"

namespace {

using namespace pelmoratest;
using pelmoratest::ReadLines;

// Creates or truncates the file at path with the given text. The tests use it to plant a stale
// "OLD" log, so they can check that a run replaces the log instead of appending to it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

using UnattendedTest = PelmoraTest;

// The image names another model. The mix of -NOCHECK and -TEST must still end with the
// compatibility message, a log that stops after P3 and an unchanged revision: the check is not
// skipped.
TEST_F(UnattendedTest, NoCheckWithTestIsTestAloneAndStillChecks) {
    sim::SimDrive& drive = AttachDrive();
    sim::FirmwareImageLayout other;
    other.Model = "OTHERVENOTHER PRODUCT";
    WriteImage("AUTORUN.BIN", other);
    machine.CommandLine = "Pelmora.exe -NOCHECK -TEST";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Ended());
    // Masking Options with OptNoCheck and OptTestModes and comparing the result to OptTest shows
    // that the no-check bit was dropped and that test mode is the only mode left.
    EXPECT_EQ(MainForm->Options & (OptNoCheck | OptTestModes), OptTest);
    EXPECT_EQ(Shown(), Lines{"msg: This Firmware is not compatible\n with the selected drive."});
    EXPECT_EQ(ReadLines(FlashTestLog()), (Lines{"START", "P1", "P2", "P3"}));
    EXPECT_EQ(drive.FirmwareState().Revision, "1.00");
}

TEST_F(UnattendedTest, TestModeStartsItsLogAfresh) {
    sim::SimDrive& drive = AttachDrive();
    WriteImage("AUTORUN.BIN", {});
    // The stale line must be gone afterwards, so the run replaces the test log rather than
    // appending to it.
    WriteText(FlashTestLog(), "OLD\n");
    machine.CommandLine = "Pelmora.exe -TEST";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadLines(FlashTestLog()), kFullLog);
    EXPECT_EQ(drive.FirmwareState().Revision, "1.01");
}

// The environment variable points the flash-test directory at a path that does not exist. The run
// must not create it, must not fall back to the work log, and must still download.
TEST_F(UnattendedTest, TestModeWithoutTheFlashTestDirectoryLogsNothingAndDownloads) {
    sim::SimDrive& drive = AttachDrive();
    WriteImage("AUTORUN.BIN", {});
    ::setenv(kFlashTestDirVariable, (dir + "/missing").c_str(), 1);
    machine.CommandLine = "Pelmora.exe -TEST";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Ended());
    EXPECT_FALSE(fs::exists(dir + "/missing"));
    EXPECT_FALSE(ReadLines(WorkLog()));
    EXPECT_EQ(drive.FirmwareState().Revision, "1.01");
}

// Another user swaps the log for a link to a file of theirs' choosing once
// start-up has logged: the download thread's steps do not follow it either,
// the refusal is said once, and the download ends as it would have.
TEST_F(UnattendedTest, ALinkPutInPlaceOfTheLogIsNotFollowedAndTheDownloadGoesOn) {
    sim::SimDrive& drive = AttachDrive();
    WriteImage("AUTORUN.BIN", {});
    WriteText("victim", "precious\n");
    machine.CommandLine = "Pelmora.exe -LIVE";
    Start();
    // This runs before Settle. Start has already returned with start-up's four steps logged while
    // the download is still to come, so the swap below lands between start-up and the download
    // thread's own steps.
    EXPECT_EQ(ReadLines(WorkLog()), (Lines{"START", "P1", "P2", "P3"}));
    fs::remove(WorkLog());
    fs::create_symlink("victim", WorkLog());
    // Capturing starts before Settle, so the download thread's refusal is caught. The exact
    // equality at the end shows it is said only once.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Settle());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Ended());
    EXPECT_EQ(MainForm->ExitStatus(), 0);
    EXPECT_EQ(drive.FirmwareState().Revision, "1.01");
    EXPECT_EQ(ReadLines("victim"), Lines{"precious"});
    EXPECT_TRUE(fs::is_symlink(WorkLog()));
    EXPECT_EQ(said, "Pelmora: the step log \"" + dir + "/Quilbex.TMP\" is not written: " + platform::kCauseLink + ".\n");
}

// The backslashed path is kept as one file name and is not split. Opening it fails, so the new log
// holds just START and P1, and the earlier "OLD" is gone.
TEST_F(UnattendedTest, AWindowsPathIsTakenWholeAndStartsAFreshLog) {
    AttachDrive();
    WriteText(WorkLog(), "OLD\n");
    machine.CommandLine = "Pelmora.exe D:\\fw\\new.bin";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(MainForm->FileName, "D:\\fw\\new.bin");
    EXPECT_EQ(ReadLines(WorkLog()), (Lines{"START", "P1"}));
    EXPECT_EQ(Shown(), Lines{"msg: File Not Opened!!"});
}

// The quotes are removed and the blank inside them stays part of the path, so the file in "my fw"
// is found and fully downloaded.
TEST_F(UnattendedTest, AQuotedPathWithABlankIsDownloaded) {
    sim::SimDrive& drive = AttachDrive();
    WriteImage("my fw/NEW.BIN", {});
    machine.CommandLine = "Pelmora.exe \"my fw/NEW.BIN\"";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ReadLines(WorkLog()), kFullLog);
    EXPECT_EQ(drive.FirmwareState().Revision, "1.01");
}

// With no drive and no AUTORUN.BIN, test mode presses the button a single time. It logs E3 then
// P4, shows nothing, and the program is left running.
TEST_F(UnattendedTest, TestModeWithNeitherDriveNorFilePressesTheButtonOnce) {
    machine.CommandLine = "Pelmora.exe -TEST";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Ended());
    EXPECT_EQ(ReadLines(FlashTestLog()), (Lines{"START", "E3", "P4"}));
    EXPECT_EQ(Shown(), Lines{});
}

// With ChunkCount 1, the log runs to P6 and then COMPLETE without P7, and the drive records
// exactly one chunk write, the tuple shown below.
TEST_F(UnattendedTest, AOneChunkFileGoesInTheFirstChunksFormWithoutP7) {
    sim::SimDrive& drive = AttachDrive();
    sim::FirmwareImageLayout one;
    one.ChunkCount = 1;
    WriteImage("AUTORUN.BIN", one);
    machine.CommandLine = "Pelmora.exe -LIVE";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadLines(WorkLog()), (Lines{"START", "P1", "P2", "P3", "P4", "P5", "P6", "COMPLETE"}));
    EXPECT_EQ(ChunkWrites(drive), (std::vector<std::tuple<int, int, uint32_t>>{{0x00, 0x00, 32768}}));
    EXPECT_EQ(drive.FirmwareState().Revision, "1.01");
}

// A boot image writes its bytes 4,096 to 5,119 once, as the boot block, and
// logs "COMPLETE" for that write whatever its status.
struct BootCase {
    const char* Name;
    bool WriteFails;
    Lines Log;
};

// The fixture is combined with a BootCase parameter, so both instantiations below share the
// attach, image and settle steps.
class BootImageTest : public PelmoraTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(BootImageTest, WritesTheBootBlockOnce) {
    const BootCase& boot = GetParam();
    sim::SimDrive& drive = AttachDrive();
    sim::FirmwareImageLayout image;
    image.BootImage = true;
    image.Seed = 7;
    WriteImage("AUTORUN.BIN", image);
    // The boot checksum is read before the run so that the success case can show the boot block
    // really changed.
    const uint16_t bootBefore = drive.FirmwareState().BootChecksum;
    machine.CommandLine = "Pelmora.exe -TEST";
    Start();
    // The fault is added after Start returns, so start-up's commands are untouched and it hits the
    // next vendor command. The log then ends in E7 instead of a second COMPLETE.
    if (boot.WriteFails) drive.AddFault(NextVendorCommandFails());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ReadLines(FlashTestLog()), boot.Log);
    // This is asserted in both cases: the boot block is sent once, with 1024 bytes, whether the
    // drive takes it or refuses it.
    ASSERT_EQ(ChunkWrites(drive), (std::vector<std::tuple<int, int, uint32_t>>{{0x01, 0xF0, 1024}}));
    if (!boot.WriteFails) {
        // The image is rebuilt from the same layout, and the last logged command's data is
        // compared with bytes 4096 up to 5120. That is 1024 bytes, the range the comment above the
        // struct names.
        const std::vector<uint8_t> bytes = sim::BuildFirmwareImage(image);
        const sim::LoggedCommand write = drive.LogSnapshot().back();
        EXPECT_EQ(write.DataOut, std::vector<uint8_t>(bytes.begin() + 4096, bytes.begin() + 5120));
        EXPECT_NE(drive.FirmwareState().BootChecksum, bootBefore);
    }
}

// The name generator turns each case's Name into the test suffix, giving
// Writes/BootImageTest.WritesTheBootBlockOnce/Taken and /Refused.
INSTANTIATE_TEST_SUITE_P(
    Writes, BootImageTest,
    ::testing::Values(BootCase{"Taken", false, {"START", "P1", "P2", "P3", "P4", "P5", "COMPLETE", "COMPLETE"}},
                      BootCase{"Refused", true, {"START", "P1", "P2", "P3", "P4", "P5", "COMPLETE", "E7"}}),
    [](const ::testing::TestParamInfo<BootCase>& info) { return std::string(info.param.Name); });

// The unattended open takes the first drive the file fits; with none, the
// last drive's verdict is shown.
TEST_F(UnattendedTest, TheFirstFittingDriveIsChosen) {
    sim::DriveConfig other;
    other.Product = "DVD-RW SD-2000";
    sim::SimDrive& first = AttachDrive('d', other);
    sim::SimDrive& second = AttachDrive('e');
    WriteImage("AUTORUN.BIN", {});
    machine.CommandLine = "Pelmora.exe -LIVE";
    Start();
    // Drive 'd' reports SD-2000, which the default image does not fit, so the open lands on index
    // 1, drive 'e'. This is checked before Settle, right after the unattended open.
    EXPECT_EQ(MainForm->DriveIndex, 1);
    EXPECT_EQ(MainForm->LabelTarDrvInfo->text().toStdString(), "SIMDRIVEDVD-RW SD-1000  1.00");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadLines(WorkLog()), kFullLog);
    EXPECT_EQ(first.FirmwareState().Revision, "1.00");
    EXPECT_EQ(second.FirmwareState().Revision, "1.01");
}

TEST_F(UnattendedTest, WithNoFittingDriveTheLastVerdictIsShown) {
    sim::DriveConfig otherModel;
    otherModel.Product = "DVD-RW SD-2000";
    sim::DriveConfig otherCode;
    otherCode.Code = "SDX";
    // Drive 'e' matches the model but has another code and does not answer the code query. Its
    // verdict, the code mismatch, comes last and is the one shown, not the model mismatch from
    // 'd'.
    otherCode.AnswersDriveCodeQuery = false;
    AttachDrive('d', otherModel);
    AttachDrive('e', otherCode);
    WriteImage("AUTORUN.BIN", {});
    machine.CommandLine = "Pelmora.exe -LIVE";
    Start();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(MainForm->State, StateCodeMismatch);
    EXPECT_EQ(ReadLines(WorkLog()), (Lines{"START", "P1", "P2", "P3"}));
    EXPECT_EQ(Shown(), Lines{"msg: This Firmware is not compatible with the \nselected drive.Contact your system\n"
                             "manufacturer for information on firmware \nupdates available for this drive."});
}

// A slot whose INQUIRY fails gets no line, and the lines after it still
// reach their own drives.
TEST_F(UnattendedTest, ADriveWhoseInquiryFailsShiftsNoLaterLine) {
    sim::SimDrive& first = AttachDrive('d');
    sim::SimDrive& silent = AttachDrive('e');
    sim::DriveConfig thirdConfig;
    thirdConfig.Product = "DVD-RW SD-3000";
    sim::SimDrive& third = AttachDrive('f', thirdConfig);
    // Its second command is the drive list's INQUIRY (the first one found it).
    silent.AddFault(NthCommandFails(2));
    sim::FirmwareImageLayout forThird;
    // The image's model names only the third drive, so neither 'd' nor the failed slot fits it.
    forThird.Model = "SIMDRIVEDVD-RW SD-3000";
    WriteImage("AUTORUN.BIN", forThird);
    machine.CommandLine = "Pelmora.exe -LIVE";
    Start();
    ASSERT_EQ(MainForm->ComboBoxDrv->count(), 2);
    EXPECT_EQ(MainForm->ComboBoxDrv->itemText(1).toStdString(), "SIMDRIVEDVD-RW SD-3000  1.00");
    EXPECT_EQ(MainForm->DriveIndex, 2);
    EXPECT_EQ(MainForm->ComboBoxDrv->currentIndex(), 1);
    EXPECT_EQ(MainForm->LabelTarDrvInfo->text().toStdString(), "SIMDRIVEDVD-RW SD-3000  1.00");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadLines(WorkLog()), kFullLog);
    EXPECT_EQ(first.FirmwareState().Revision, "1.00");
    EXPECT_EQ(silent.FirmwareState().Revision, "1.00");
    EXPECT_EQ(third.FirmwareState().Revision, "1.01");
}

}  // namespace
