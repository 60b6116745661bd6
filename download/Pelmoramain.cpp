/*
 * The main download window: it lists the drives, opens and judges a firmware file, and starts the
 * download thread. It also runs the unattended starts that come from the command line or an
 * AUTORUN.BIN in the working directory. State is the window's verdict on the file against the
 * selected drive, and the download button acts only on StateOk or StateOldVersion. FileSize
 * non-zero together with FileImage marks a usable file. Busy is set from the start of a download
 * until DownloadTerminate, and while it is set nearly every handler does nothing. ExitStatus turns
 * State, Refusal and ThreadResult into the program's exit code.
 */
#include "download/Pelmoramain.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "download/Atapilib.h"
#include "download/FirmwareFile.h"
#include "download/Fwlib.h"
#include "download/Pelmoraabout.h"
#include "download/Pelmoracaution.h"
#include "download/Pelmoraengineeroption.h"
#include "download/Pelmorasmallmsg.h"
#include "download/Pelmorathread.h"
#include "drive/Transport.h"
#include "platform/Signals.h"
#include "platform/Win.h"
#include "vcl/Colors.h"
#include "vcl/Dialogs.h"
#include "vcl/Picture.h"

TMainForm* MainForm = nullptr;

namespace {

// A text in both languages.
struct Text {
    // Each text is UTF-8, and the Korean member is shown when the window's Korean flag is set.
    const char* Korean;
    const char* English;
};

constexpr Text kDriveNotFound = {"드라이브를 찾을 수 없습니다.", "Drive not found."};
constexpr Text kLoginAsAdministrator = {
    " 정상적인 펌웨어 업데이트를 위해서는 \n\n 관리자 계정으로 로그인 하셔야 합니다. ",
    " Please login as 'Administrator' \n\n to change the firmware in the drive."};
constexpr Text kNotAnAdministrator = {"관리자 권한이 아닙니다.", "User should be an admin."};
constexpr Text kDriveChanged = {"드라이브가 변경되었습니다.\n", "Change Drive\n"};
constexpr Text kReady = {"준비", "Ready"};
constexpr Text kNoFileOpened = {"선택된 파일이 없습니다.", "Not Opened"};
constexpr Text kFileForgotten = {"선택된 파일이 없습니다.", "Not Open"};
constexpr Text kFileOpenFail = {"파일 열기 실패 !!\n", "File Open Fail (No Flash File) !!\n"};
constexpr Text kRemoveDisc = {"드라이브에서 디스크를 꺼내주십시요. ", "Remove the Disc in the Drive !!"};
constexpr Text kNotCompatibleContact = {
    " 펌웨어 파일이 선택된 드라이브에\n 적합하지 않습니다.\n 드라이브 업체에 문의하시길 바랍니다.",
    "This Firmware is not compatible with the \nselected drive.Contact your system\n"
    "manufacturer for information on firmware \nupdates available for this drive."};
constexpr Text kNotCompatible = {" 펌웨어 파일이 선택된 드라이브에\n 적합하지 않습니다.",
                                 "This Firmware is not compatible\n with the selected drive."};
constexpr Text kFileNotOpened = {"선택된 파일이 없습니다.", "File Not Opened!!"};
constexpr Text kOldVersion = {" 구 버젼입니다.", " Old Version Opened!!"};
constexpr Text kFlashCmdFail = {"플래시 커맨드 실패!!", "Flash Cmd Fail!!"};
constexpr Text kDownloadOkRestart = {"다운로드를 성공했습니다.\n컴퓨터를 재시동합니다.",
                                     "Download OK!!\nRestart WINDOWS"};
constexpr Text kDownloadFailRestart = {"다운로드를 실패했습니다.\n컴퓨터를 재시동합니다.",
                                       "Download Fail!!\nRestart WINDOWS"};

constexpr const char* kAutoRunFile = "AUTORUN.BIN";
constexpr const char* kMessageCaption = "MESSAGE";

constexpr vcl::TColor kBarColor = 0x00B56800;
constexpr int kWindowWidth = 517;
constexpr int kWindowHeight = 384;
constexpr int kCornerSize = 9;
constexpr uint32_t kAutorunIntervalMs = 1000;
constexpr uint32_t kDriveInfoPauseMs = 100;
// One buffer size for every drive reply here. INQUIRY asks for 96 bytes of it.
constexpr std::size_t kReplySize = 512;
constexpr uint32_t kInquiryLength = 96;
constexpr uint8_t kEjectByte4 = 2;

// Hover type codes.
constexpr int kHelpButton = 1;
constexpr int kExitButton = 2;
constexpr int kSearchButton = 4;
constexpr int kDownButton = 8;

// An error (a missing name, say) counts as not a regular file.
bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Removing a name that does not exist is no error, and every error is ignored.
void RemoveIfExists(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TMainForm::TMainForm(vcl::TForm* owner, const std::string& skinPicture) : vcl::TForm(owner) {
    // The designer's widgets must exist before the skin, buttons and handlers below reach them.
    setupUi(this);
    LoadSkinPicture(skinPicture);
    SetBorderless(true);
    SetStayOnTop(true);
    SetPosition(vcl::TPosition::ScreenCenter);
    SetKeyPreview(true);
    for (QToolButton* button : {SpeedButtonSearch, SpeedButtonDown, SpeedButtonHelp, SpeedButtonExit})
        vcl::MakeSpeedButton(button);
    // The Korean list holds four glyphs: the download button's at 0 and 1, the search button's at
    // 2 and 3 (see SetButtonGlyph).
    ImageListSearchDownKr =
        vcl::TImageList::FromResources(QStringLiteral("pelmora/ImageListSearchDownKr"), 4, 61, 20);
    ImageListSearch_en = vcl::TImageList::FromResources(QStringLiteral("pelmora/ImageListSearch_en"), 2, 61, 20);
    ImageListDown_en = vcl::TImageList::FromResources(QStringLiteral("pelmora/ImageListDown_en"), 2, 70, 20);
    ImageListHelp = vcl::TImageList::FromResources(QStringLiteral("pelmora/ImageListHelp"), 2, 27, 19);
    ImageListExit = vcl::TImageList::FromResources(QStringLiteral("pelmora/ImageListExit"), 2, 43, 19);

    // Stays off until UnattendedFinish, and it is never turned on for a start that is not
    // unattended.
    TimerAutorun = std::make_unique<vcl::TTimer>();
    TimerAutorun->SetEnabled(false);
    TimerAutorun->SetInterval(kAutorunIntervalMs);
    TimerAutorun->OnTimer = [this] { TimerAutorunTimer(); };

    vcl::OnClick(SpeedButtonSearch, [this] { SpeedButtonSearchClick(); });
    vcl::OnClick(SpeedButtonDown, [this] { SpeedButtonDownClick(); });
    vcl::OnClick(SpeedButtonHelp, [this] { SpeedButtonHelpClick(); });
    vcl::OnClick(SpeedButtonExit, [this] { SpeedButtonExitClick(); });
    vcl::OnClick(ButtonOption, [this] { ButtonOptionClick(); });
    vcl::OnClick(Button1, [this] { Button1Click(); });
    // The list's change event comes from the user's choice only, also when
    // the chosen line is the selected one.
    QObject::connect(ComboBoxDrv, &QComboBox::activated, this,
                     [this](int) { vcl::Guard([this] { ComboBoxDrvChange(); }); });
    vcl::OnMouseMove(SpeedButtonDown, [this](int, int) { SpeedButtonDownMouseMove(); });
    vcl::OnMouseMove(SpeedButtonHelp, [this](int, int) { SpeedButtonHelpMouseMove(); });
    vcl::OnMouseMove(SpeedButtonExit, [this](int, int) { SpeedButtonExitMouseMove(); });
    vcl::OnMouseMove(SpeedButtonSearch, [this](int, int) { SpeedButtonSearchMouseMove(); });
    vcl::OnMouseMove(ImageMain, [this](int, int) { ImageMainMouseMove(); });
    vcl::OnMouseDown(ImageMain, [this](int, int) { ImageMainMouseDown(); });
    vcl::OnMouseDown(this, [this](int, int) { FormMouseDown(); });
}

TMainForm::~TMainForm() {
    // Clears the global only when it still names this window, so a later window is left alone.
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::FormCreate() {
    // The language is fixed here, before any text or font is set.
    Korean = SysFun.IsKoreanLocale() ? 1 : 0;
    InitSkin();
    // InitState must come first: it sets FileName to AUTORUN.BIN, whose presence in the working
    // directory decides AutoRun on the next line.
    InitState();
    AutoRun = IsRegularFile(FileName) ? 1 : 0;
    // The command line may replace FileName with a ".BIN" path and clear AutoRun, and it replaces
    // Options.
    ParseCommandLine();
    SearchDrives();
    LabelTarDrvInfo->setText(ComboBoxDrv->currentText());
    ReadDriveInfo(DriveIndex);
    // Kept before UnattendedOpen, whose failed open clears AutoRun. The later UnattendedStart()
    // call can therefore be false while ExitStatus still treats the start as unattended.
    StartedUnattended = UnattendedStart();
    if (UnattendedStart() && State != StateNoDrive) UnattendedOpen();
    ShowOptionLabels();
    ButtonOption->setVisible(false);
    // When an unusable file cleared AutoRun and no test mode or ".BIN" path applies, the timer is
    // not started and nothing downloads.
    if (UnattendedStart()) UnattendedFinish();
}

void TMainForm::InitState() {
    Busy = false;
    FileName = kAutoRunFile;
    BootCode = 0;
    CodeFromQuery = 0;
    FileSize = 0;
    State = StateOk;
}

// ---------------------------------------------------------------------------
// Drives

uint8_t TMainForm::SearchDrives() {
    // A user without download authority gets no drive lines, as though none were found.
    uint8_t found = AtapiLib.FindDrives();
    const bool admin = CheckAuthority() != 0;
    if (!admin) found = 0;
    ComboBoxDrv->clear();
    DriveSlots.clear();
    if (found == 0) {
        State = StateNoDrive;
        WriteLog("E3");
        if (admin) {
            // With no drive, this text becomes the list's only line, while DriveSlots stays empty.
            SetInfoText(0, kDriveNotFound.Korean, kDriveNotFound.English);
        } else {
            ShowMsg(kLoginAsAdministrator.Korean, kLoginAsAdministrator.English);
            SetInfoText(0, kNotAnAdministrator.Korean, kNotAnAdministrator.English);
        }
    }
    for (int slot = 0; slot < found; ++slot) {
        uint8_t reply[kReplySize] = {};
        if (AtapiLib.Inquiry(static_cast<uint8_t>(slot), reply, kInquiryLength) != drive::kStatusGood) continue;
        // Vendor, product and revision: the 28 characters from byte 8.
        reply[36] = 0;
        const std::string line(reinterpret_cast<const char*>(reply + 8));
        SetInfoText(0, line, line);
        DriveSlots.push_back(static_cast<uint8_t>(slot));
    }
    // With an empty list, SlotOfLine(0) falls back to slot 0.
    DriveIndex = SlotOfLine(0);
    ComboBoxDrv->setCurrentIndex(0);
    return static_cast<uint8_t>(DriveSlots.size());
}

int TMainForm::LineOfSlot(uint8_t slot) const {
    const auto line = std::find(DriveSlots.begin(), DriveSlots.end(), slot);
    return line == DriveSlots.end() ? 0 : static_cast<int>(line - DriveSlots.begin());
}

uint8_t TMainForm::SlotOfLine(int line) const {
    if (line >= 0 && static_cast<std::size_t>(line) < DriveSlots.size())
        return DriveSlots[static_cast<std::size_t>(line)];
    return static_cast<uint8_t>(std::clamp(line, 0, drive::kSlotCount - 1));
}

uint8_t TMainForm::ReadDriveInfo(uint8_t slot) {
    uint8_t reply[kReplySize] = {};
    CodeFromQuery = 0;
    // The identity query's code, at reply byte 4, wins over the INQUIRY one when the drive answers
    // it; CodeFromQuery records which source was used.
    if (AtapiLib.ReadDriveCode(slot, reply) == drive::kStatusGood && DriveCodeQueryAnswered(reply)) {
        std::memcpy(DriveIdentity.Code, reply + 4, kCodeLength);
        CodeFromQuery = 1;
    }
    win::Sleep(kDriveInfoPauseMs);
    // A failed INQUIRY leaves what the buffer held; drives without the
    // identity query are normal.
    AtapiLib.Inquiry(slot, reply, kInquiryLength);
    std::memcpy(DriveIdentity.Model, reply + 8, kModelLength);
    std::memcpy(DriveIdentity.Revision, reply + 32, kRevisionLength);
    // Without the query, the code comes from INQUIRY byte 36, and either source is upper-cased the
    // same way.
    if (CodeFromQuery == 0) std::memcpy(DriveIdentity.Code, reply + 36, kCodeLength);
    UpperCaseAscii(DriveIdentity.Code, kCodeLength);
    std::memcpy(DriveIdentity.FcCode, reply + 54, sizeof DriveIdentity.FcCode);
    // Always 1, whatever the drive answered.
    return 1;
}

void TMainForm::SelectDriveLine(int line) {
    ComboBoxDrv->setCurrentIndex(line);
    LabelTarDrvInfo->setText(ComboBoxDrv->currentText());
}

uint8_t TMainForm::CheckAuthority() { return HasDownloadAuthority() ? 1 : 0; }

// ---------------------------------------------------------------------------
// Texts of the window

void TMainForm::SetInfoText(int slot, const std::string& korean, const std::string& english) {
    // Each caller passes both texts, and only the one for the window's language is used.
    const QString text = QString::fromUtf8(Korean != 0 ? korean : english);
    QLabel* label = nullptr;
    switch (slot) {
        // Slot 0 is no label: it appends a line to the drive list. Slot numbers outside 0 to 5 are
        // ignored.
        case 0: ComboBoxDrv->addItem(text); return;
        case 1: label = StaticTextDnFileInfo; break;
        case 2: label = LabelTarDrvInfo; break;
        case 3: label = LabelCurVerInfo; break;
        case 4: label = LabelNewVerInfo; break;
        case 5: label = LabelStatusInfo; break;
        default: return;
    }
    label->setText(text);
}

void TMainForm::ShowVersions() {
    SetInfoText(3, DriveIdentity.Revision, DriveIdentity.Revision);
    SetInfoText(4, FileIdentity.Revision, FileIdentity.Revision);
    // With no '/' or '\\' in the name, npos + 1 wraps to 0 and the whole name is kept. A
    // 70,000-byte "fw/a.bin" shows as "A.BIN (68 K)".
    const std::string name = UpperCased(FileName.substr(FileName.find_last_of("/\\") + 1));
    const std::string file = name + " (" + std::to_string(FileSize / 1024) + " K)";
    SetInfoText(1, file, file);
    SetInfoText(5, kReady.Korean, kReady.English);
}

void TMainForm::ClearFileInfo() {
    // Slot 1 is blanked first and then gets the no-file text.
    for (int slot : {3, 4, 1}) SetInfoText(slot, " ", " ");
    SetInfoText(1, kFileForgotten.Korean, kFileForgotten.English);
    // With FileSize 0 and no image, the download button refuses with StateNoFile until a file is
    // opened again.
    FileSize = 0;
    FileImage.reset();
}

void TMainForm::ReadDriveAgain() {
    ReadDriveInfo(DriveIndex);
    BootCode = FwLib.IsBootCode(DriveIdentity.Revision) ? 1 : 0;
    SetInfoText(3, DriveIdentity.Revision, DriveIdentity.Revision);
    // The file is judged again only while one is held. Without a file, State keeps its previous
    // value.
    if (FileSize != 0)
        State = FwLib.CheckFirmwareFile(Options, DriveIdentity, FileIdentity, CodeFromQuery, BootCode);
}

void TMainForm::ShowOptionLabels() {
    LabelNoChk->setVisible((Options & OptNoCheck) != 0);
    LabelBootRewrite->setVisible((Options & OptBootRewrite) != 0);
    LabelForceNonSuffix->setVisible((Options & OptForceNonSuffix) != 0);
    LabelForceSuffix->setVisible((Options & OptForceSuffix) != 0);
}

// ---------------------------------------------------------------------------
// Firmware file

int TMainForm::OpenFirmwareFile(const std::string& path) {
    // The image is dropped before anything is judged, so a failed open never leaves the previous
    // file's bytes behind.
    FirmwareFileInfo file = ReadFirmwareFile(path);
    FileImage.reset();
    if (!file.Opened) {
        // The window only says that no file was opened; the cause goes here.
        std::fprintf(stderr, "Pelmora: the firmware file \"%s\" cannot be opened: %s.\n", path.c_str(),
                     file.Reason.c_str());
        FileSize = 0;
        // Options and the file identity keep their previous values on this path, and no P2 is
        // logged.
        return 0;
    }
    // A size above INT_MAX, which only an unusable file can have, is clamped to INT_MAX.
    FileSize = static_cast<int>(std::min<int64_t>(file.FileSize, INT_MAX));
    WriteLog("P2");
    // The file's flag bits replace those of any earlier file, even when this file turns out
    // unusable.
    Options = static_cast<OptionFlags>((Options & ~OptFileBits) | file.Flags);
    FileIdentity = file.Identity;
    ChunkKiB = file.ChunkKiB;
    ChunkCount = file.ChunkCount;
    if (file.Usable) {
        FileImage = std::move(file.Image);
        return 1;
    }

    // The size rule fails, or the chunk fields could not be sent as they
    // stand: either way the file must never reach the download thread.
    FileSize = 0;
    // Clearing AutoRun means that a file refused here downloads nothing unattended.
    AutoRun = 0;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%ub %dKb %dCmd", file.ChunkBytes(),
                  static_cast<int>(file.LastChunkKiB), file.ChunkCount);
    // The chunk numbers are shown twice: in the window's message and in a system-modal box.
    ShowMsg(std::string(kFileOpenFail.Korean) + numbers, std::string(kFileOpenFail.English) + numbers);
    win::MessageBoxA(this, numbers, kMessageCaption,
                     platform::MB_OK | platform::MB_ICONERROR | platform::MB_SYSTEMMODAL);
    return 0;
}

// ---------------------------------------------------------------------------
// Messages

void TMainForm::ShowMsg(const std::string& korean, const std::string& english) {
    // The message window is modal and is destroyed when this function returns.
    std::unique_ptr<TFormMsg> message = vcl::Create<TFormMsg>(this, Korean != 0);
    message->Label1->setText(QString::fromUtf8(Korean != 0 ? korean : english));
    message->ShowModal();
}

void TMainForm::ShowCaution() {
    std::unique_ptr<TFormCaution> caution = vcl::Create<TFormCaution>(this, Korean != 0);
    caution->ShowModal();
}

void TMainForm::ShowStateMessage(DownloadState state) {
    const bool test = InTestMode();
    // Logs the step code, then closes the program in a test mode or shows
    // the message otherwise.
    auto logThenCloseOrShow = [this, test](const char* code, const Text& message) {
        WriteLog(code);
        if (test)
            Close();
        else
            ShowMsg(message.Korean, message.English);
    };
    switch (state) {
        case StateDiscPresent:
            // In a test mode the disc is not ejected: the run logs E4 and ends.
            if (test) {
                WriteLog("E4");
                Close();
            } else {
                AtapiLib.StartStopUnit(DriveIndex, kEjectByte4);
                ShowMsg(kRemoveDisc.Korean, kRemoveDisc.English);
            }
            break;
        case StateNoCompatibleDrive:
            // Outside a test mode there is no message for this state.
            if (test) {
                WriteLog("E2");
                Close();
            }
            break;
        case StateCodeMismatch:
        case StateFcCodeMismatch:
            ShowMsg(kNotCompatibleContact.Korean, kNotCompatibleContact.English);
            // A file that fits no drive is forgotten, so it cannot be downloaded.
            ClearFileInfo();
            break;
        case StateModelMismatch:
            ShowMsg(kNotCompatible.Korean, kNotCompatible.English);
            ClearFileInfo();
            break;
        case StateFileNotOpened:
            if (!test) ShowMsg(kFileNotOpened.Korean, kFileNotOpened.English);
            break;
        case StateOldVersion:
            if (!test) ShowMsg(kOldVersion.Korean, kOldVersion.English);
            break;
        case StateNoFile: logThenCloseOrShow("E1", kFileNotOpened); break;
        case StateFlashCmdFail: logThenCloseOrShow("E6", kFlashCmdFail); break;
        // Any state not listed, StateOk among them, shows nothing.
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Download

void TMainForm::SpeedButtonDownClick() {
    if (Busy) return;
    // Stops the unattended timer. This matters when the call comes from TimerAutorunTimer after no
    // listed drive matched the file.
    if (State == StateNoCompatibleDrive) {
        TimerAutorun->SetEnabled(false);
        return;
    }
    WriteLog("P4");
    // No drive listed (none found, or the user may not download): nothing is
    // sent, not even the disc check, whatever file was opened since.
    if (!HasListedDrive()) {
        State = StateNoDrive;
        ShowStateMessage(State);
        return;
    }
    // The disc check goes first and overrides every other state. Refusal keeps the reason for
    // ExitStatus.
    if (FwLib.CheckDiscLoaded(DriveIndex, State) == StateDiscPresent) {
        Refusal = StateDiscPresent;
        ShowStateMessage(StateDiscPresent);
        return;
    }
    if (State != StateOk && State != StateOldVersion) {
        Refusal = State;
        ShowStateMessage(State);
        return;
    }
    // States that pass still need a held file; a forgotten or unusable one has FileSize 0.
    if (FileSize == 0) {
        Refusal = StateNoFile;
        ShowStateMessage(StateNoFile);
        return;
    }
    // However the caution window is closed, the download goes on.
    if (!InTestMode() && BinArgument == 0) ShowCaution();
    // The unattended timer fires while the caution window is up and starts
    // the download itself: one download at a time.
    if (Busy) return;
    SetFocus();
    // Set before anything else waits, so that a timer or handler arriving from here on finds the
    // window busy.
    Busy = true;
    WriteLog("P5");
    // Mouse capture and the hourglass both last until DownloadTerminate releases them.
    SetCapture();
    vcl::Screen.SetCursor(vcl::crHourGlass);
    KillInterferingProcesses();
    StartDownload();
}

void TMainForm::KillInterferingProcesses() {
    // Each program in kInterferingPrograms is handed to SysFun.KillProcess before the download
    // begins.
    for (const char* program : kInterferingPrograms) SysFun.KillProcess(program);
}

void TMainForm::StartDownload() {
    // From here on, ExitStatus takes its code from ThreadResult.
    DownloadStarted = true;
    auto* thread = new TThreadDown(this);
    thread->Options = Options;
    thread->DriveIndex = DriveIndex;
    // The file the window shows, as it was judged: also after a start with
    // a ".BIN" path, once another file was opened.
    thread->Image = FileImage;
    thread->FileSize = FileSize;
    thread->ChunkCount = ChunkCount;
    thread->ChunkKiB = ChunkKiB;
    thread->BinArgument = BinArgument;
    // The thread frees itself when it ends, so no pointer to it is kept here.
    thread->FreeOnTerminate = true;
    // QPointer turns null if the window is destroyed first. The held signals are then still
    // released, without the window's handling.
    thread->OnTerminate = [form = QPointer<TMainForm>(this)](vcl::TThread* sender) {
        if (!form.isNull())
            form->DownloadTerminate(sender);
        else
            platform::ReleaseEndingSignals();
    };
    thread->Resume();
}

void TMainForm::DownloadTerminate(vcl::TThread* /*sender*/) {
    // Released first, so that a signal held during the download is handled now and no longer
    // deferred.
    const int heldSignal = platform::ReleaseEndingSignals();
    vcl::Screen.SetCursor(vcl::crDefault);
    ReleaseCapture();
    Busy = false;
    // Read once after the thread's end, and every branch below uses this copy.
    const DownloadState result = ThreadResult;
    if (heldSignal != 0) {
        EndAfterHeldSignal(heldSignal, result);
        return;
    }
    if (result == StateNoFile || result == StateFlashCmdFail) {
        SetFocus();
        // The window stays open here unless a test mode makes ShowStateMessage close it.
        ShowStateMessage(result);
        return;
    }
    if (InTestMode() || BinArgument != 0) {
        // Unattended command-line runs end without the restart message, and ExitStatus reports the
        // result.
        Close();
        return;
    }
    SetFocus();
    const Text& message = result == StateOk ? kDownloadOkRestart : kDownloadFailRestart;
    ShowMsg(message.Korean, message.English);
    // A refused restart leaves the window open and usable, beside a drive
    // that may be another now.
    if (SysFun.RebootSystem() == 0) ReadDriveAgain();
}

void TMainForm::EndAfterHeldSignal(int signal, DownloadState result) {
    // The end handler would log this with its message.  (A download without
    // a file ends before the hold begins, so no signal is held then.)
    if (result == StateFlashCmdFail) WriteLog("E6");
    std::fprintf(stderr,
                 "Pelmora: %s came while the drive took its firmware and was held until the download had "
                 "ended; the program ends now.\n",
                 platform::EndingSignalName(signal).c_str());
    Close();
}

// ---------------------------------------------------------------------------
// Command line, unattended starts and step log

void TMainForm::ParseCommandLine() {
    const CommandLineChoice choice = ParseCommandLineText(win::GetCommandLineA());
    // The command line's bits replace every bit set before it.
    Options = choice.Options;
    if (choice.BinArgument) {
        FileName = choice.FileName;
        AutoRun = 0;
        BinArgument = 1;
    }
    // The log is cleared before START is written, so START is the first line of the fresh log.
    if (!choice.LogToClear.empty()) RemoveIfExists(choice.LogToClear);
    WriteLog("START");
}

int TMainForm::WriteLog(const std::string& code) {
    // Returns 1 when the current options name a log, also when the line was lost.
    return Log.Append(Options, BinArgument != 0, code) ? 1 : 0;
}

int TMainForm::ExitStatus() const {
    // Status 1 stays with a program that could not start at all.
    constexpr int kEndedBeforeDownload = 2;
    if (DownloadStarted) {
        const DownloadState result = ThreadResult;
        // A failed download exits with its state's value and a good one with 0.
        return result == StateOk ? 0 : static_cast<int>(result);
    }
    // Interactive runs that never downloaded exit with 0.
    if (!StartedUnattended) return 0;
    if (Refusal != DownloadState{}) return static_cast<int>(Refusal);
    // An unattended run that found a matching drive but never started the download, such as one
    // closed meanwhile, exits with 2.
    if (State == StateOk || State == StateOldVersion) return kEndedBeforeDownload;
    return static_cast<int>(State);
}

bool TMainForm::UnattendedStart() const {
    // AutoRun is 1 when AUTORUN.BIN was found and no ".BIN" path was given, or after
    // UnattendedOpen sets it.
    return (Options & OptTestModes) != 0 || AutoRun != 0 || BinArgument != 0;
}

void TMainForm::UnattendedOpen() {
    WriteLog("P1");
    State = StateFileNotOpened;
    // Set for test modes too, so that UnattendedFinish shows and closes on a bad state in every
    // unattended start.
    AutoRun = 1;
    if (OpenFirmwareFile(FileName) != 1) return;
    WriteLog("P3");
    // This state remains only when no drive is listed. Otherwise State ends as the last drive's
    // verdict.
    State = StateNoCompatibleDrive;
    for (int line = 0; line < static_cast<int>(DriveSlots.size()); ++line) {
        const uint8_t slot = DriveSlots[static_cast<std::size_t>(line)];
        ReadDriveInfo(slot);
        BootCode = FwLib.IsBootCode(DriveIdentity.Revision) ? 1 : 0;
        State = FwLib.CheckFirmwareFile(Options, DriveIdentity, FileIdentity, CodeFromQuery, BootCode);
        if (State == StateOk || State == StateOldVersion) {
            // The first drive in list order that accepts the file becomes the selected one, and
            // the later drives are not asked.
            DriveIndex = slot;
            SelectDriveLine(line);
            ShowVersions();
            return;
        }
    }
}

void TMainForm::UnattendedFinish() {
    if (State != StateOk && (AutoRun != 0 || BinArgument != 0)) {
        ShowStateMessage(State);
        // An old version is shown but kept open, so the timer can still download it.
        if (State != StateOldVersion) Close();
    }
    TimerAutorun->SetEnabled(true);
}

void TMainForm::TimerAutorunTimer() {
    // Turned off before the click, so each enabling fires one download attempt only.
    TimerAutorun->SetEnabled(false);
    SpeedButtonDownClick();
}

// ---------------------------------------------------------------------------
// Handlers

void TMainForm::ComboBoxDrvChange() {
    // A key or a pick in the open list moves the selection during a
    // download too; the drive being flashed stays the selected one, and no
    // other drive is asked anything meanwhile.
    if (Busy) {
        ComboBoxDrv->setCurrentIndex(LineOfSlot(DriveIndex));
        return;
    }
    const uint8_t slot = SlotOfLine(ComboBoxDrv->currentIndex());
    // Picking the drive already selected keeps the opened file.
    if (slot == DriveIndex) return;
    DriveIndex = slot;
    LabelTarDrvInfo->setText(ComboBoxDrv->currentText());
    // A new drive forgets the file, which must be opened and judged again against it.
    ClearFileInfo();
    ReadDriveInfo(DriveIndex);
    BootCode = FwLib.IsBootCode(DriveIdentity.Revision) ? 1 : 0;
    const std::string drive = LabelTarDrvInfo->text().toStdString();
    ShowMsg(kDriveChanged.Korean + drive, kDriveChanged.English + drive);
}

void TMainForm::SpeedButtonSearchClick() {
    if (Busy) return;
    // A cancelled dialog changes nothing.
    if (!vcl::CurrentDialogs().OpenFile(this, OpenDialog1.Filter, OpenDialog1.FileName)) return;
    // The unattended timer fires while the dialog is up: a download that
    // started meanwhile keeps its file.
    if (Busy) return;
    State = StateOk;
    FileName = OpenDialog1.FileName;
    // A file that cannot be opened or used leaves State at StateFileNotOpened, and no drive check
    // runs.
    if (OpenFirmwareFile(FileName) == 0) State = StateFileNotOpened;
    // Without a listed drive there is no drive to judge the file against: the
    // state stays "no drive".
    if (State == StateOk && !HasListedDrive()) State = StateNoDrive;
    BootCode = FwLib.IsBootCode(DriveIdentity.Revision) ? 1 : 0;
    if (State == StateOk)
        State = FwLib.CheckFirmwareFile(Options, DriveIdentity, FileIdentity, CodeFromQuery, BootCode);
    ShowStateMessage(State);
    // The versions are shown only for a file that may be downloaded.
    if (State == StateOk || State == StateOldVersion) ShowVersions();
}

void TMainForm::SpeedButtonExitClick() {
    // The exit button does nothing while a download runs.
    if (!Busy) Close();
}

void TMainForm::SpeedButtonHelpClick() {
    if (!Busy && FormAbout != nullptr) FormAbout->ShowModal();
}

void TMainForm::ButtonOptionClick() {
    if (!Busy && FormEngOption != nullptr) FormEngOption->Show();
}

// Shows the same caution window as the download button, with no other effect.
void TMainForm::Button1Click() { ShowCaution(); }

void TMainForm::ImageExitClick() { Close(); }

void TMainForm::FormShow() {}

// A close while the download runs is refused, as the exit button refuses it:
// the worker writes through this window, and a flash cut mid-chunk leaves
// the drive without firmware.
void TMainForm::FormCloseQuery(bool& canClose) { canClose = !Busy; }

void TMainForm::FormKeyDown(int key) {
    char text[128];
    // F9 reports the held file's chunk fields, and only while a usable file is held.
    if (key == vcl::VK_F9 && FileSize != 0) {
        std::snprintf(text, sizeof text, "Download File Info. !!\n(%ub %dKb %dCmd)\n",
                      static_cast<unsigned>(ChunkKiB * 1024),
                      static_cast<int>(static_cast<uint8_t>((64 - ChunkKiB) * (ChunkCount - 1))), ChunkCount);
        win::MessageBoxA(this, text, kMessageCaption, platform::MB_OK | platform::MB_SYSTEMMODAL);
    }
    if (key == vcl::VK_F8) {
        // F8 works with or without a file, showing the first two FC code bytes of the drive and of
        // the file.
        std::snprintf(text, sizeof text, "[ FC CODE ]       \n  - DRV : [%02X%02X]\n  - FW  : [%02X%02X]",
                      DriveIdentity.FcCode[0], DriveIdentity.FcCode[1], FileIdentity.FcCode[0],
                      FileIdentity.FcCode[1]);
        win::MessageBoxA(this, text, kMessageCaption, platform::MB_OK | platform::MB_SYSTEMMODAL);
    }
}

// ---------------------------------------------------------------------------
// Skin, language texts and hover glyphs

void TMainForm::InitSkin() {
    vcl::SetProgressBarColor(ProgressBar, kBarColor);
    SetClientSize(kWindowWidth, kWindowHeight);
    // Shapes the window as a rounded rectangle of its own size, with 9-pixel corners.
    SetRoundRectRegion(kWindowWidth, kWindowHeight, kCornerSize, kCornerSize);
    SetLanguageFonts();
    SetLanguageTexts();
    InitButtons();
    // Slot 1 starts as "no file" and slot 5 as "Ready".
    SetInfoText(1, kNoFileOpened.Korean, kNoFileOpened.English);
    SetInfoText(5, kReady.Korean, kReady.English);
}

void TMainForm::LoadSkinPicture(const std::string& path) {
    vcl::TPicture picture;
    try {
        picture.LoadFromFile(path);
    } catch (const std::exception& error) {
        // The window works without its skin; say why it is plain.
        vcl::Application.ShowException("The main window's picture \"" + path + "\" cannot be shown. " +
                                       error.what());
    }
    // After a failed load, the empty picture is shown instead.
    vcl::ShowPicture(ImageMain, picture);
}

void TMainForm::SetLanguageFonts() {
    const std::string font = Korean != 0 ? "굴림" : "Tahoma";
    for (QLabel* label : {LabelSelDrv, LabelDnFile, LabelTarDrv, LabelCurVer, LabelNewVer, LabelStatus,
                          LabelTarDrvInfo, LabelCurVerInfo, LabelNewVerInfo, LabelStatusInfo,
                          LabelCaution1, LabelCaution2, LabelCaution3})
        vcl::SetFontName(label, font);
}

void TMainForm::SetLanguageTexts() {
    const struct {
        QLabel* Label;
        Text Texts;
    } labels[] = {
        {LabelSelDrv, {"드라이브 선택 :", "Select Drive :"}},
        {LabelDnFile, {"펌웨어 파일 :", "F/W File :"}},
        {LabelTarDrv, {"드라이브 명 :", "Target Drive :"}},
        {LabelCurVer, {"현재 버젼 :", "Current Version :"}},
        {LabelNewVer, {"신 버젼 :", "New Version :"}},
        {LabelStatus, {"상태 :", "Status :"}},
        {LabelCaution1,
         {"* 당사의 펌웨어 업그레이드 과정은 업그레이드 진행시 PC가 자동으로 재 부팅한 후 ",
          "* The firmware upgrade process of this company is organized so that the entire upgrade"}},
        {LabelCaution2,
         {"전체 업그레이드 과정이 완료되도록 되어있습니다.",
          "process is completed after the PC is automatically rebooted."}},
        {LabelCaution3,
         {"따라서 업그레이드가 진행되는 도중에는 PC 전원을 강제로 끄지 마십시요.",
          "Therefore, do not turn off the PC power supply by force while the upgrade is in progress."}},
    };
    for (const auto& entry : labels)
        entry.Label->setText(QString::fromUtf8(Korean != 0 ? entry.Texts.Korean : entry.Texts.English));
}

void TMainForm::InitButtons() {
    HoveredButton = 0;
    // The download button's width follows its glyph's language.
    SpeedButtonDown->resize(Korean != 0 ? 60 : 69, SpeedButtonDown->height());
    SetButtonGlyph(kSearchButton, 0);
    SetButtonGlyph(kDownButton, 0);
}

void TMainForm::SetButtonGlyph(int type, int index) {
    // Skips redrawing a hover glyph that is already shown, since mouse moves arrive repeatedly.
    if (index == 1 && type == HoveredButton) return;
    switch (type) {
        case kHelpButton: vcl::SetGlyph(SpeedButtonHelp, ImageListHelp.GetBitmap(index)); break;
        case kExitButton: vcl::SetGlyph(SpeedButtonExit, ImageListExit.GetBitmap(index)); break;
        case kSearchButton:
            // The Korean search glyphs sit two places after the download glyphs in the shared
            // list.
            vcl::SetGlyph(SpeedButtonSearch, Korean != 0 ? ImageListSearchDownKr.GetBitmap(index + 2)
                                                         : ImageListSearch_en.GetBitmap(index));
            break;
        case kDownButton:
            vcl::SetGlyph(SpeedButtonDown, Korean != 0 ? ImageListSearchDownKr.GetBitmap(index)
                                                       : ImageListDown_en.GetBitmap(index));
            break;
        default: break;
    }
    // Only a hover glyph (index 1) is remembered. Drawing a normal glyph clears the record.
    HoveredButton = index == 1 ? type : 0;
}

void TMainForm::SpeedButtonDownMouseMove() {
    if (!Busy) SetButtonGlyph(kDownButton, 1);
}

void TMainForm::SpeedButtonHelpMouseMove() {
    if (!Busy) SetButtonGlyph(kHelpButton, 1);
}

void TMainForm::SpeedButtonExitMouseMove() {
    if (!Busy) SetButtonGlyph(kExitButton, 1);
}

void TMainForm::SpeedButtonSearchMouseMove() {
    if (!Busy) SetButtonGlyph(kSearchButton, 1);
}

void TMainForm::ImageMainMouseMove() {
    // Moving onto the main picture restores the normal glyph of whichever button was hovered. With
    // none hovered, type 0 draws nothing.
    if (!Busy) SetButtonGlyph(HoveredButton, 0);
}

// Pressing on the borderless window's picture or body drags the window.
void TMainForm::ImageMainMouseDown() { BeginSystemMove(); }

void TMainForm::FormMouseDown() { BeginSystemMove(); }
