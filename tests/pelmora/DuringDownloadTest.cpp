// While a download runs, nothing the user or a timer does in any window of
// the program changes the selected drive, the opened file or the options, or
// sends a command to any drive but the download's: every handler that can
// run then, by key, wheel, click, accelerator or timer, in one table, with
// the first and with the second of two drives being flashed.  The download
// is held after its first chunk (the drive has begun to take the new
// firmware) while the handler runs, and then let go.
#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "PelmoraTestSupport.h"
#include "download/Pelmoracaution.h"

namespace {

using namespace pelmoratest;

// Holds the download thread once the drive has taken its first chunk, until
// let go.
class Hold {
public:
    void Attach(sim::SimDrive& drive) {
        drive.OnFirmwareChanged([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// What a download must leave as it was.
struct Selection {
    uint8_t DriveIndex;
    int Line;
    std::string TargetDrive;
    FirmwareIdentity Drive;
    std::string FileName;
    int FileSize;
    FirmwareIdentity File;
    int ChunkCount;
    int ChunkKiB;
    OptionFlags Options;
    DownloadState State;

    static Selection Of(const TMainForm& form) {
        return {form.DriveIndex, form.ComboBoxDrv->currentIndex(), form.LabelTarDrvInfo->text().toStdString(),
                form.DriveIdentity, form.FileName, form.FileSize, form.FileIdentity, form.ChunkCount,
                form.ChunkKiB, form.Options, form.State};
    }
};

bool operator==(const FirmwareIdentity& a, const FirmwareIdentity& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSame(const Selection& now, const Selection& before) {
    EXPECT_EQ(now.DriveIndex, before.DriveIndex);
    EXPECT_EQ(now.Line, before.Line);
    EXPECT_EQ(now.TargetDrive, before.TargetDrive);
    EXPECT_TRUE(now.Drive == before.Drive);
    EXPECT_EQ(now.FileName, before.FileName);
    EXPECT_EQ(now.FileSize, before.FileSize);
    EXPECT_TRUE(now.File == before.File);
    EXPECT_EQ(now.ChunkCount, before.ChunkCount);
    EXPECT_EQ(now.ChunkKiB, before.ChunkKiB);
    EXPECT_EQ(now.Options, before.Options);
    EXPECT_EQ(now.State, before.State);
}

bool IsChunkWrite(const sim::LoggedCommand& command) {
    return command.Cdb[0] == 0xFF && command.Cdb[1] == 0x00 && command.Cdb[2] == 0x01;
}

// The download's own commands: the disc checks of the download button, then
// its chunk writes, the first chunk once; once it has ended, the drive's
// identity is read again (the vendor identity query, then INQUIRY).
void ExpectOnlyTheDownloadsCommands(const sim::SimDrive& drive, bool ended) {
    std::vector<sim::LoggedCommand> log = drive.LogSnapshot();
    if (ended) {
        ASSERT_GE(log.size(), 2u);
        const sim::LoggedCommand& query = log[log.size() - 2];
        EXPECT_TRUE(query.Cdb[0] == 0xFF && query.Cdb[1] == 0x00 && query.Cdb[2] == 0xFF);
        EXPECT_EQ(log.back().Cdb[0], 0x12);
        log.resize(log.size() - 2);
    }
    size_t at = 0;
    while (at < log.size() && log[at].Cdb[0] == 0x00) ++at;
    int firstChunks = 0;
    for (; at < log.size(); ++at) {
        ASSERT_TRUE(IsChunkWrite(log[at])) << "command " << at << " opcode " << int{log[at].Cdb[0]} << " "
                                           << int{log[at].Cdb[1]} << " " << int{log[at].Cdb[2]};
        if (log[at].Cdb[5] == 0) ++firstChunks;
    }
    EXPECT_LE(firstChunks, 1);
}

void Key(QWidget* widget, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

void Wheel(QWidget* widget) {
    const QPointF at(5, 5);
    QWheelEvent turn(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &turn);
}

class DuringDownloadTest;

struct WayIn {
    const char* Name;
    // Before the download: what the user had done already.
    std::function<void(DuringDownloadTest&)> Before;
    // What comes while the download runs: after the download button, or,
    // with StartsDownload, a way that starts the download itself.
    std::function<void(DuringDownloadTest&)> Act;
    bool StartsDownload = false;
};

void PrintTo(const WayIn& way, std::ostream* out) { *out << way.Name; }

// Which of the two drives is flashed: its drive-list line.
enum class Flashed { FirstDrive, SecondDrive };

class DuringDownloadTest : public PelmoraTest, public ::testing::WithParamInterface<std::tuple<WayIn, Flashed>> {
public:
    int FlashedLine() const { return std::get<1>(GetParam()) == Flashed::SecondDrive ? 1 : 0; }
    int OtherLine() const { return 1 - FlashedLine(); }
    // Keys that move the drive list one line and all the way toward the
    // other drive.
    int KeyToOtherLine() const { return FlashedLine() == 0 ? Qt::Key_Down : Qt::Key_Up; }
    int KeyToLastLine() const { return FlashedLine() == 0 ? Qt::Key_End : Qt::Key_Home; }
    // The download button, as the user presses it; returns once the
    // download is held.
    void PressDownload() {
        MainForm->SpeedButtonDownClick();
        HeldNow();
    }
    // The unattended timer's press, at a moment of its own.
    void TimerStartsDownload() {
        MainForm->TimerAutorunTimer();
        HeldNow();
    }
    void HeldNow() {
        ASSERT_TRUE(MainForm->Busy);
        ASSERT_TRUE(hold.WaitUntilHeld());
    }
    // The engineer-option window, opened before the download with NoCheck
    // ticked and "Suffix FW -> Nonsuffix Drive" chosen, not yet applied.
    void OpenEngineerWindow() {
        FormEngOption->Show();
        FormEngOption->ChkNoCheck->setChecked(true);
        FormEngOption->RadioGroupFwDrvOption_1->setChecked(true);
    }

    TestDialogs& Dialogs() { return dialogs; }

protected:
    void TearDown() override {
        hold.Release();
        PelmoraTest::TearDown();
    }

    Hold hold;
};

TEST_P(DuringDownloadTest, ChangesNothingAndReachesNoOtherDrive) {
    const WayIn& way = std::get<0>(GetParam());
    sim::DriveConfig secondConfig;
    secondConfig.Vendor = "OTHERDRV";
    secondConfig.Product = "DVD-RW SD-2000";
    secondConfig.Code = "SDB";
    sim::SimDrive& first = AttachDrive('d');
    sim::SimDrive& second = AttachDrive('e', secondConfig);
    sim::SimDrive& flashed = FlashedLine() == 0 ? first : second;
    sim::SimDrive& other = FlashedLine() == 0 ? second : first;
    machine.RestartAccepted = false;
    // PLAIN.BIN fits the flashed drive, OTHER.BIN the other one.
    sim::FirmwareImageLayout plainFile;
    sim::FirmwareImageLayout otherFile;
    otherFile.Revision = "2.01";
    otherFile.FcMarker = true;
    (FlashedLine() == 0 ? otherFile : plainFile).Model = "OTHERDRVDVD-RW SD-2000";
    (FlashedLine() == 0 ? otherFile : plainFile).Code = "SDB";
    WriteImage("fw/PLAIN.BIN", plainFile);
    WriteImage("fw/OTHER.BIN", otherFile);
    Start();
    ASSERT_EQ(MainForm->ComboBoxDrv->count(), 2);
    if (FlashedLine() != 0) {
        MainForm->ComboBoxDrv->setCurrentIndex(FlashedLine());
        MainForm->ComboBoxDrvChange();
    }
    dialogs.QueueOpenFile("fw/PLAIN.BIN");
    MainForm->SpeedButtonSearchClick();
    ASSERT_EQ(MainForm->State, StateOk);
    ASSERT_EQ(MainForm->ComboBoxDrv->currentIndex(), FlashedLine());
    if (way.Before) way.Before(*this);

    const Selection before = Selection::Of(*MainForm);
    hold.Attach(flashed);
    flashed.ClearLog();
    other.ClearLog();
    if (!way.StartsDownload) PressDownload();
    ASSERT_FALSE(HasFatalFailure());
    way.Act(*this);
    ASSERT_FALSE(HasFatalFailure());
    QCoreApplication::processEvents();
    {
        SCOPED_TRACE("while the download is held");
        EXPECT_TRUE(MainForm->Busy);
        ExpectSame(Selection::Of(*MainForm), before);
        EXPECT_TRUE(other.LogSnapshot().empty());
        ExpectOnlyTheDownloadsCommands(flashed, false);
    }

    hold.Release();
    ASSERT_TRUE(Settle());
    // Every download thread there was has ended (one, unless a second began).
    vcl::Application.WaitForThreads();
    SCOPED_TRACE("once the download has ended");
    EXPECT_FALSE(Ended());
    EXPECT_EQ(MainForm->ThreadResult, StateOk);
    EXPECT_EQ(flashed.FirmwareState().Revision, "1.01");
    // The drive says it is the new firmware now, and the window knows it.
    Selection after = before;
    std::memcpy(after.Drive.Revision, "1.01", 4);
    ExpectSame(Selection::Of(*MainForm), after);
    EXPECT_TRUE(other.LogSnapshot().empty());
    ExpectOnlyTheDownloadsCommands(flashed, true);
    EXPECT_EQ(Shown().back(), "msg: Download OK!!\nRestart WINDOWS");
}

void Press(QAbstractButton* button) { button->click(); }

using T = DuringDownloadTest;

void OpenEngineerWindow(T& t) { t.OpenEngineerWindow(); }

const WayIn kWaysIn[] = {
    // The drive list: keys, the wheel, a pick in the open list.
    {"DriveListArrowKey", nullptr, [](T& t) { Key(MainForm->ComboBoxDrv, t.KeyToOtherLine()); }},
    {"DriveListEndKey", nullptr, [](T& t) { Key(MainForm->ComboBoxDrv, t.KeyToLastLine()); }},
    {"DriveListTypedLetter", nullptr,
     [](T& t) {
         Key(MainForm->ComboBoxDrv, t.OtherLine() == 1 ? Qt::Key_O : Qt::Key_S,
             t.OtherLine() == 1 ? QStringLiteral("O") : QStringLiteral("S"));
     }},
    {"DriveListWheel", nullptr, [](T&) { Wheel(MainForm->ComboBoxDrv); }},
    {"DriveListPick", nullptr,
     [](T& t) {
         MainForm->ComboBoxDrv->setCurrentIndex(t.OtherLine());
         emit MainForm->ComboBoxDrv->activated(t.OtherLine());
     }},
    // The information keys still answer.
    {"F8", nullptr, [](T&) { Key(MainForm, Qt::Key_F8); }},
    {"F9", nullptr, [](T&) { Key(MainForm, Qt::Key_F9); }},
    // The main window's buttons, its close box and the unattended timer.
    {"SearchButton", nullptr,
     [](T& t) {
         t.Dialogs().QueueOpenFile("fw/OTHER.BIN");
         Press(MainForm->SpeedButtonSearch);
     }},
    {"DownloadButtonAgain", nullptr, [](T&) { Press(MainForm->SpeedButtonDown); }},
    {"HelpButton", nullptr, [](T&) { Press(MainForm->SpeedButtonHelp); }},
    {"ExitButton", nullptr, [](T&) { Press(MainForm->SpeedButtonExit); }},
    {"CloseBox", nullptr, [](T&) { MainForm->close(); }},
    {"AutorunTimer", nullptr, [](T&) { MainForm->TimerAutorunTimer(); }},
    // The option and caution buttons, and the windows they open.
    {"OptionButton", nullptr,
     [](T&) {
         Press(MainForm->ButtonOption);
         EXPECT_FALSE(FormEngOption->isVisible()) << "the engineer window opened";
     }},
    {"CautionButton", nullptr, [](T&) { Press(MainForm->Button1); }},
    {"EngineerWindowShownAgain", OpenEngineerWindow,
     [](T&) {
         FormEngOption->hide();
         FormEngOption->Show();
     }},
    {"EngineerRefresh", OpenEngineerWindow, [](T&) { Press(FormEngOption->BtnRefresh); }},
    {"EngineerApply", OpenEngineerWindow, [](T&) { Press(FormEngOption->BtnApply); }},
    // OK applies nothing, so the choices not applied stay in view.
    {"EngineerOk", OpenEngineerWindow,
     [](T&) {
         Press(FormEngOption->OKBtn);
         EXPECT_TRUE(FormEngOption->isVisible()) << "the engineer window closed";
     }},
    {"EngineerCancel", OpenEngineerWindow, [](T&) { Press(FormEngOption->CancelBtn); }},
    {"AboutWindowButtons", nullptr,
     [](T&) {
         for (QAbstractButton* button : {FormAbout->SpeedButtonOk, FormAbout->SpeedButtonCancel}) {
             FormAbout->Show();
             Press(button);
         }
     }},
    // The unattended timer fires while a handler waits on a window of its
    // own and starts the download there: the handler does not go on with
    // the drive, the file or a second download once the window is closed.
    {"OpenDialogWhileTheTimerStarts", nullptr,
     [](T& t) {
         t.Dialogs().WhileOpenFileIsUp = [&t] { t.TimerStartsDownload(); };
         t.Dialogs().QueueOpenFile("fw/OTHER.BIN");
         MainForm->SpeedButtonSearchClick();
     },
     true},
    {"CautionWindowWhileTheTimerStarts", nullptr,
     [](T& t) {
         bool fired = false;
         t.Dialogs().SetModalCallback([&t, &fired](vcl::TForm& form) {
             if (form.ClassName() != "TFormCaution" || std::exchange(fired, true)) return;
             t.TimerStartsDownload();
         });
         MainForm->SpeedButtonDownClick();
         t.Dialogs().SetModalCallback(nullptr);
         t.HeldNow();
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(WaysIn, DuringDownloadTest,
                         ::testing::Combine(::testing::ValuesIn(kWaysIn),
                                            ::testing::Values(Flashed::FirstDrive, Flashed::SecondDrive)),
                         [](const ::testing::TestParamInfo<std::tuple<WayIn, Flashed>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) == Flashed::SecondDrive ? "_SecondDrive" : "");
                         });

}  // namespace
