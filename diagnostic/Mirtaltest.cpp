#include "diagnostic/Mirtaltest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "diagnostic/Congifscreenitem.h"
#include "diagnostic/Mirtalabout.h"
#include "diagnostic/Mirtaltestspec.h"
#include "diagnostic/Settings.h"
#include "diagnostic/TestLog.h"
#include "drive/Enumeration.h"
#include "drive/Mmc.h"
#include "drive/TextHelpers.h"
#include "drive/Transport.h"
#include "platform/Win.h"
#include "vcl/Controls.h"
#include "vcl/Dialogs.h"
#include "vcl/Graphics.h"
#include "vcl/Thread.h"

#include <unistd.h>

namespace fs = std::filesystem;

TFormTest* FormTest = nullptr;

namespace {

constexpr uint32_t kErrorBox = platform::MB_SYSTEMMODAL | platform::MB_ICONERROR;
constexpr uint32_t kQuestionBox = platform::MB_SYSTEMMODAL | platform::MB_YESNO;
constexpr int SW_SHOWMAXIMIZED = 3;

// The client area as the window was made, and with the test panel shown.
constexpr int kClientWidth = 612;
constexpr int kClientHeight = 197;
constexpr int kPanelClientHeight = 440;
constexpr int kStatusBarHeight = 19;

// Marks the window's drive as taken for the span of a handler.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : busy_(busy), was_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = was_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
    bool was_;
};

std::string Field(const uint8_t* bytes, size_t length) {
    std::string text(reinterpret_cast<const char*>(bytes), length);
    return text.substr(0, text.find('\0'));
}

QString Text(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())); }

}  // namespace

bool IsValidLoopText(const std::string& text) {
    return std::strcmp(text.c_str(), "1") >= 0 && LoopCountValue(text) >= 1;
}

// ---------------------------------------------------------------------------
// Creation

TFormTest::TFormTest(vcl::TForm* owner) : vcl::TForm(owner) {
    setupUi(this);
    SetPosition(vcl::TPosition::ScreenCenter);
    // The menu bar sits above the client area, as the window system puts it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MirtalMainMenu);
    layout->addWidget(ClientArea);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ClientArea->setFixedSize(kClientWidth, kClientHeight);
    // "&File" is not shown; its commands act through their shortcuts.
    File1->menuAction()->setVisible(false);
    vcl::KeepMenuShortcuts(this, MirtalMainMenu);

    for (QLabel* label : {DrvVendorIDLabel, DrvProductIDLabel, DrvFirmwareVerLabel})
        vcl::SetFontColor(label, vcl::clMaroon);
    vcl::SetFontColor(DiscStatusLabel, vcl::clPurple);

    AutoRun = std::make_unique<vcl::TTimer>();
    AutoRun->SetInterval(kDiscWatchMs);
    AutoRun->OnTimer = [this] { AutoRunTimer(); };
    AutoRun->SetEnabled(true);
    DisplayTimer = std::make_unique<vcl::TTimer>();
    DisplayTimer->SetInterval(kDisplayTimerMs);
    DisplayTimer->SetEnabled(false);
    DisplayTimer->OnTimer = [this] { DisplayTimerTimer(); };

    vcl::OnChange(DriveComboBox, [this] { DriveComboBoxChange(); });
    vcl::OnClick(DiscInfoBtn, [this] { DiscInfoBtnClick(); });
    vcl::OnClick(CloseBtn, [this] { CloseBtnClick(); });
    vcl::OnClick(StartBtn, [this] { StartBtnClick(); });
    vcl::OnClick(StopBtn, [this] { StopBtnClick(); });
    const auto menu = [this](QAction* action, void (TFormTest::*handler)()) {
        QObject::connect(action, &QAction::triggered, this, [this, handler] { vcl::Guard([&] { (this->*handler)(); }); });
    };
    menu(OpenLogFileMenu, &TFormTest::OpenLogFileMenuClick);
    menu(CloseMenu, &TFormTest::CloseBtnClick);
    menu(PWPControl, &TFormTest::PWPControlClick);
    menu(About1, &TFormTest::About1Click);
    menu(TestPanel1, &TFormTest::TestPanel1Click);
    menu(ScreenTestItem1, &TFormTest::ScreenTestItem1Click);
    menu(TestSpec1, &TFormTest::TestSpec1Click);
    vcl::OnClick(ReadProperties, [this] { ReadPropertiesClick(); });
    vcl::OnClick(WriteProperties, [this] { WritePropertiesClick(); });
    vcl::OnClick(OneFunction, [this] { OneFunctionClick(); });
    vcl::OnClick(RandomReadCheckBox, [this] { RandomReadCheckBoxClick(); });
    vcl::OnClick(SequentialReadCheckBox, [this] { SequentialReadCheckBoxClick(); });
    vcl::OnChange(RandomReadEdit, [this] { RandomReadEditChange(); });
    vcl::OnChange(SequentialReadEdit, [this] { SequentialReadEditChange(); });
    KeepOptionsCurrent();
    // START follows the choice however it changes: a click, a check or
    // uncheck from code (which runs no handler of a radio button), a count
    // typed.  The disc's part comes with each refresh (IsStartBtnEnable).
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             OneFunction, ReadProperties, WriteProperties, PartialWriteRadioBtn, FullWriteRadioBtn,
             RandomReadCheckBox, SequentialReadCheckBox})
        QObject::connect(button, &QAbstractButton::toggled, this, [this] { OfferStart(); });
    OfferStart();
}

TFormTest::~TFormTest() {
    StopRunAndWait();
    if (FormTest == this) FormTest = nullptr;
}

// The controls' own signals keep the options' model current: START takes
// the run's choice from it, and the run's worker reads the sequential count
// from it while the user may change it.
void TFormTest::KeepOptionsCurrent() {
    const auto follow = [this](QAbstractButton* button, bool& field) {
        field = button->isChecked();
        QObject::connect(button, &QAbstractButton::toggled, this, [&field](bool on) { field = on; });
    };
    RunChoice& choice = Options.Choice;
    follow(OneFunction, choice.BatchMode);
    follow(ReadProperties, choice.ReadProperties);
    follow(WriteProperties, choice.WriteProperties);
    follow(PartialWriteRadioBtn, choice.PartialWrite);
    follow(FullWriteRadioBtn, choice.FullWrite);
    follow(RandomReadCheckBox, choice.RandomRead);
    follow(SequentialReadCheckBox, choice.SequentialRead);
    const auto count = [this](QLineEdit* edit, auto& field) {
        field = LoopCountValue(edit->text().toLocal8Bit().toStdString());
        QObject::connect(edit, &QLineEdit::textChanged, this,
                         [&field](const QString& text) { field = LoopCountValue(text.toLocal8Bit().toStdString()); });
    };
    count(RandomReadEdit, choice.RandomReadCount);
    count(SequentialReadEdit, Options.SequentialReadCount);
}

// A run in progress is stopped, and the window waits for its end, running
// the calls the run sends to this thread meanwhile (its disc prompt among
// them); then the worker is joined.
void TFormTest::StopRunAndWait() {
    if (runActive_) {
        engine_->Stop();
        WaitForRunEnd();
    }
    FinishLastRun();
}

void TFormTest::WaitForRunEnd() {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!runActive_) loop.quit();
    });
    poll.start(5);
    if (runActive_) loop.exec();
}

// The last run has reported its end; its worker has nothing left to do.
void TFormTest::FinishLastRun() {
    if (engine_) engine_->WaitFor();
}

int TFormTest::Box(const std::string& text, uint32_t flags) {
    return win::MessageBoxA(this, text, kMessageCaption, flags);
}

void TFormTest::FormCreate() {
    ResetSettingsNotices();
    setWindowTitle(QStringLiteral("Corvan CE"));
    std::array<drive::DriveNameSlot, kMaxTestDrives> names{};
    const int found = drive::FindDrives(names.data());
    if (found == 0) {
        Box("Drive Not Found!!", kErrorBox);
        vcl::Application.Terminate();
    } else if (found == drive::kAspiUnavailable) {
        Box("ASPI Not Found!!", kErrorBox);
        vcl::Application.Terminate();
    }
    // Enumeration fills at most one cell per slot.
    for (int j = 0; j < found && j < kMaxTestDrives; ++j) {
        TestDriveEntry& entry = DriveTable.Entries[DriveTable.Count++];
        std::memcpy(entry.Name, names[j].Text, sizeof entry.Name);
        entry.Name[sizeof entry.Name - 1] = '\0';
        entry.Slot = static_cast<uint8_t>(j);
    }
    if (DriveTable.Count == 0) {
        Box("Availalbe drive NOT found!!", kErrorBox);
        vcl::Application.Terminate();
        return;
    }
    for (int i = 0; i < DriveTable.Count; ++i) DriveComboBox->addItem(Text(DriveTable.Entries[i].Name));
    DriveComboBox->setCurrentIndex(0);
    SelectDrive(0);
    CreateTestDirectory();
    ReadSettingsAtStart();
    {
        const BusyScope busy(busy_);
        RefreshChain();
    }
    RandomReadEdit->setText(QStringLiteral("200"));
    SequentialReadEdit->setText(QStringLiteral("1"));
    vcl::SetChecked(OneFunction, true);
}

// The directory is taken without following a link at its name, and only
// when it is the user's own: the program may run as root in a directory
// others can write, where a directory or a link laid there would lead its
// files into other hands.  Its files are opened through it from then on.
void TFormTest::CreateTestDirectory() {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s", here.c_str(), kTestDirectoryName);
    platform::OpenedFile directory =
        platform::OpenOwnDirectory(platform::kCurrentDirectory, kTestDirectoryName, true);
    std::string cause = directory.Cause;
    if (directory.Opened() && ::fchdir(directory.File.Get()) != 0)
        cause = platform::ErrorWords(errno);
    if (!cause.empty()) throw std::runtime_error("Cannot create Test Directory.\n\"" + std::string(path) + "\": " + cause + ".");
    testDirectory_ = std::move(directory.File);
    TestDirectory = path;
    SettingsPath = TestDirectory + "/" + kSettingsFileName;
}

// The saved screen items and selection are read before anything is written,
// so a close or START keeps what an earlier run saved.
void TFormTest::ReadSettingsAtStart() {
    if (LoadScreenItems()) DriveComboBox->setCurrentIndex(DriveTable.Selected);
}

void TFormTest::RefreshChain() {
    ShowDriveIdentity();
    ClearStatusLabels();
    EnableControls(true);
    RefreshDisc();
}

void TFormTest::RefreshDisc() {
    WaitDiscReady();
    if (Closing()) return;
    ShowDiscInfo();
    IsStartBtnEnable();
}

void TFormTest::ShowDriveIdentity() {
    FullIdentity.clear();
    VendorId.clear();
    ProductId.clear();
    FirmwareVersion.clear();
    std::array<uint8_t, 64> reply{};
    if (drive::Inquiry(CurrentSlot, reply) == drive::kStatusGood) {
        FullIdentity = Field(&reply[8], 28);
        VendorId = Field(&reply[8], 8);
        ProductId = Field(&reply[16], 16);
        FirmwareVersion = Field(&reply[32], 4);
    }
    DrvVendorIDLabel->setText(Text(VendorId));
    DrvProductIDLabel->setText(Text(ProductId));
    DrvFirmwareVerLabel->setText(Text(FirmwareVersion));
}

void TFormTest::SelectDrive(int index) {
    if (index < 0 || index >= DriveTable.Count) return;
    DriveTable.Selected = index;
    CurrentSlot = DriveTable.Entries[index].Slot;
}

void TFormTest::ClearStatusLabels() {
    for (QLabel* label : {DiscTypeLabel, DiscStatusLabel, DiscIDLabel, CapacityLabel, RangeLabel}) label->clear();
    vcl::SetFontColor(StatusLabel, vcl::clNavy);
    StatusLabel->clear();
    AddressLabel->clear();
}

void TFormTest::EnableControls(bool enabled) {
    DriveComboBox->setEnabled(enabled);
    CloseBtn->setEnabled(enabled);
    DiscInfoBtn->setEnabled(enabled);
    CloseMenu->setEnabled(enabled);
    LogFileNameEdit->setEnabled(enabled);
    // A run owns the drive and the settings: the write-protection and
    // screen-item commands wait for its end.
    PWPControl->setEnabled(enabled);
    ScreenTestItem1->setEnabled(enabled);
}

// The drive is waited for while it is becoming ready; no disc, or any other
// answer, ends the wait at once.  Then its disc's information is read.  The
// window stays live while it waits; closing it ends the wait, and nothing
// is read then.
bool TFormTest::WaitDiscReady() {
    static constexpr drive::Sense kKeepWaiting[] = {drive::kSenseBecomingReady};
    if (Closing()) return false;
    drive::ReadyWait wait;
    wait.PollMs = kDiscWaitPollMs;
    wait.BoundMs = kDiscWaitBoundMs;
    wait.KeepWaiting = kKeepWaiting;
    wait.Pause = [this](uint32_t milliseconds) { return PauseWithEvents(milliseconds); };
    std::array<uint8_t, 256> buffer{};
    if (drive::WaitUntilReady(CurrentSlot, wait, buffer) == drive::ReadyResult::Cancelled) return false;
    return drive::GetDiscInfo(CurrentSlot, Disc);
}

bool TFormTest::PauseWithEvents(uint32_t milliseconds) { return pause_.Run(milliseconds) && !Closing(); }

bool TFormTest::Closing() const { return closing_ || vcl::Application.Terminated(); }

void TFormTest::ShowDiscInfo() {
    if (NoMedium()) {
        DiscTypeLabel->setText(QStringLiteral("DISC NOT READY"));
        DiscStatusLabel->clear();
        DiscIDLabel->clear();
        CapacityLabel->clear();
        return;
    }
    DiscTypeLabel->setText(Text(drive::GetDiscCodeName(Disc.DiscType)));
    DiscStatusLabel->setText(Text(drive::GetDiscStatusName(Disc.Status)));
    DiscIDLabel->setText(Text(Field(reinterpret_cast<const uint8_t*>(Disc.IdentityText), sizeof Disc.IdentityText)));
    CapacityLabel->setText(Text(drive::FormatDiscSize(Disc.Capacity)));
}

void TFormTest::DriveComboBoxChange() {
    if (RefusedWhileBusy()) {
        // The list goes back to the drive the window still uses.
        DriveComboBox->setCurrentIndex(DriveTable.Selected);
        return;
    }
    const BusyScope busy(busy_);
    SelectDrive(DriveComboBox->currentIndex());
    RefreshChain();
}

void TFormTest::DiscInfoBtnClick() {
    if (RefusedWhileBusy()) return;
    const BusyScope busy(busy_);
    RefreshDisc();
}

void TFormTest::AutoRunTimer() {
    if (RefusedWhileBusy()) return;
    drive::GetDiscInfo(CurrentSlot, Disc);
    if (NoMedium()) {
        drive::GetDiscInfo(CurrentSlot, Disc);
        ShowDiscInfo();
        IsStartBtnEnable();
        DiscWasAbsent = 1;
    }
    if (Disc.ErrorCode == 0 && DiscWasAbsent == 1) {
        drive::GetDiscInfo(CurrentSlot, Disc);
        ShowDiscInfo();
        IsStartBtnEnable();
        DiscWasAbsent = 0;
    }
}

void TFormTest::CloseBtnClick() { Close(); }

void TFormTest::FormShow() { closing_ = false; }

void TFormTest::FormCloseQuery(bool& canClose) {
    // A wait or pause of a handler ends here, and the window sends nothing
    // more; the run's worker uses this window to its end.
    closing_ = true;
    pause_.End();
    StopRunAndWait();
    SaveScreenItems();
    canClose = true;
}

void TFormTest::OpenLogFileMenuClick() {
    platform::IShell* shell = platform::Current().Shell;
    std::error_code error;
    if (!TestLogPath.empty() && fs::exists(TestLogPath, error)) {
        shell->ShellExecute(nullptr, "open", "Notepad.exe", TestLogPath.c_str(), SW_SHOWMAXIMIZED);
        return;
    }
    std::string chosen;
    if (vcl::CurrentDialogs().OpenFile(this, "", chosen))
        shell->ShellExecute(this, "open", "Notepad.exe", chosen.c_str(), SW_SHOWMAXIMIZED);
}

void TFormTest::About1Click() { FormAbout->ShowModal(); }

// ---------------------------------------------------------------------------
// DVD-RAM write protection

void TFormTest::PWPControlClick() {
    if (RefusedWhileBusy()) return;
    // From the status read to the refresh the command is the drive's only
    // user: its question and its pause let the event loop run.
    const BusyScope busy(busy_);
    if (Disc.DiscType != drive::kDiscDvdRam) {
        Box("Please Insert RAM Disc", kErrorBox);
        return;
    }
    // Eight bytes travel; a refused command leaves its sense in bytes 2, 12
    // and 13, so the buffer has room past them.
    std::array<uint8_t, 64> status{};
    if (drive::ReadProtectionStatus(CurrentSlot, status) != drive::kStatusGood) {
        Box("ATAPI Command Fail", kErrorBox);
        return;
    }
    Disc.WriteProtected = drive::IsWriteProtected(status) ? 1 : 0;
    if (!PauseWithEvents(kProtectionQuestionDelayMs)) return;
    bool yes = false;
    if (Disc.WriteProtected != 0) {
        yes = Box("This Media is \"Write Protected Status\"\nDo you want to CLEAR PWP bit?", kQuestionBox) ==
              platform::IDYES;
        if (yes) status[4] &= static_cast<uint8_t>(~drive::kPersistentWriteProtect);
    } else {
        yes = Box("This Media is \"Write Permitted Status\"\nDo you want to SET PWP bit?", kQuestionBox) ==
              platform::IDYES;
        if (yes) status[4] |= drive::kPersistentWriteProtect;
    }
    if (yes && drive::SendProtectionStatus(CurrentSlot, status) != drive::kStatusGood) {
        Box("ATAPI Command Fail", kErrorBox);
        return;
    }
    if (drive::ReadProtectionStatus(CurrentSlot, status) != drive::kStatusGood) {
        Box("ATAPI Command Fail", kErrorBox);
        return;
    }
    Disc.WriteProtected = drive::IsWriteProtected(status) ? 1 : 0;
    const bool nowProtected = Disc.WriteProtected != 0;
    if (yes)
        Box(nowProtected ? "Now, This Media is\n\"Write Protected Status\"" : "Now, This Media is\n\"Write Permitted Status\"",
            platform::MB_OK);
    else
        Box(nowProtected ? "This Media is \"Write Protected Status\" yet" : "This Media is \"Write Permitted Status\" yet",
            platform::MB_OK);
    RefreshDisc();
}

// ---------------------------------------------------------------------------
// Screen items and the settings file

void TFormTest::SetDefaultScreenItems(int index) {
    if (index >= 0 && index < kMaxTestDrives) ::SetDefaultScreenItems(DriveTable.Entries[index]);
}

SettingsLocation TFormTest::Settings() const {
    if (!testDirectory_) return SettingsLocation();
    return SettingsLocation(testDirectory_.Get(), kSettingsFileName, SettingsPath);
}

bool TFormTest::SaveScreenItems() {
    std::string refusal;
    if (WriteSettingsFile(Settings(), DriveTable, &refusal)) return true;
    SaySettingsRefusal(refusal);
    return false;
}

bool TFormTest::LoadScreenItems() {
    const SettingsReadResult read = ReadSettingsFile(Settings(), DriveTable, true);
    SaySettingsRefusal(read.Refusal);
    if (read.Status != SettingsRead::Read) return false;
    // A stored drive this machine no longer has is not selected.
    if (read.HasActive && read.Active < DriveTable.Count) SelectDrive(read.Active);
    if (read.Malformed) {
        const std::string notice = MalformedSettingsNotice(KeepSettingsAside(Settings()));
        if (!notice.empty()) Box(notice, platform::MB_OK);
    }
    return true;
}

void TFormTest::SaySettingsRefusal(const std::string& refusal) {
    const std::string notice = SettingsRefusalNotice(refusal);
    if (!notice.empty()) Box(notice, kErrorBox);
}

void TFormTest::ScreenTestItem1Click() {
    if (RefusedWhileBusy()) return;
    SaveScreenItems();
    FormScreenItem->LoadDriveTable(DriveTable, Settings(), DriveTable.Count);
    if (FormScreenItem->ShowModal() != vcl::mrOk) return;
    if (!LoadScreenItems())
        for (int i = 0; i < DriveTable.Count; ++i) SetDefaultScreenItems(i);
    DriveComboBox->setCurrentIndex(DriveTable.Selected);
    EnableControls(true);
    ShowDiscInfo();
}

void TFormTest::TestSpec1Click() { FormTestSpec->ShowModal(); }

void TFormTest::TestPanel1Click() {
    const bool shown = TestPanel1->isChecked();
    const int height = shown ? kPanelClientHeight : kClientHeight;
    ClientArea->setFixedSize(kClientWidth, height);
    StatusBar1->setGeometry(0, height - kStatusBarHeight, kClientWidth, kStatusBarHeight);
    StartBtn->setVisible(shown);
    StopBtn->setVisible(shown);
}

// ---------------------------------------------------------------------------
// Options

TFormTest::DiscGroup TFormTest::GroupOfDisc(bool protectedRamIsOther) const {
    switch (Disc.DiscType) {
        case drive::kDiscCdRom:
        case drive::kDiscDvdRom:
            return DiscGroup::ReadOnly;
        case drive::kDiscDvdR:
        case drive::kDiscDvdRDl:
        case drive::kDiscDvdPlusR:
        case drive::kDiscDvdPlusRDl:
        case drive::kDiscCdR:
            return DiscGroup::WriteOnce;
        case drive::kDiscDvdRw:
        case drive::kDiscDvdPlusRw:
        case drive::kDiscCdRw:
            return DiscGroup::Rewritable;
        case drive::kDiscDvdRam:
            return protectedRamIsOther && Disc.WriteProtected != 0 ? DiscGroup::Other : DiscGroup::Rewritable;
        default:
            return DiscGroup::Other;
    }
}

void TFormTest::WriteOptionsOff() {
    for (QWidget* w : std::initializer_list<QWidget*>{WriteProperties, PartialWriteRadioBtn, FullWriteRadioBtn, Label7, Label8})
        w->setEnabled(false);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{WriteProperties, PartialWriteRadioBtn, FullWriteRadioBtn})
        vcl::SetChecked(b, false);
}

void TFormTest::ReadOptionsOff() {
    for (QWidget* w : std::initializer_list<QWidget*>{ReadProperties, RandomReadCheckBox, SequentialReadCheckBox,
                                                      RandomReadEdit, SequentialReadEdit})
        w->setEnabled(false);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{ReadProperties, RandomReadCheckBox, SequentialReadCheckBox})
        vcl::SetChecked(b, false);
}

// The choices under each group's box, off; the box itself is left as it is.
void TFormTest::ReadChoicesOff() {
    for (QCheckBox* box : {RandomReadCheckBox, SequentialReadCheckBox}) {
        box->setEnabled(false);
        vcl::SetChecked(box, false);
    }
    RandomReadEdit->setEnabled(false);
    SequentialReadEdit->setEnabled(false);
}

void TFormTest::WriteChoicesOff() {
    for (QWidget* w : std::initializer_list<QWidget*>{PartialWriteRadioBtn, FullWriteRadioBtn, Label7, Label8})
        w->setEnabled(false);
    vcl::SetChecked(PartialWriteRadioBtn, false);
    vcl::SetChecked(FullWriteRadioBtn, false);
}

void TFormTest::IsStartBtnEnable() {
    drive::GetDiscInfo(CurrentSlot, Disc);
    if (NoMedium()) {
        ReadOptionsOff();
        WriteOptionsOff();
        vcl::SetChecked(OneFunction, true);
    } else if (const DiscGroup group = GroupOfDisc(true); ReadsOnly(group)) {
        ReadProperties->setEnabled(true);
        vcl::SetChecked(ReadProperties, false);
        ReadChoicesOff();
        WriteOptionsOff();
        vcl::SetChecked(OneFunction, true);
    } else if (TakesPartialWrite(group)) {
        WriteProperties->setEnabled(true);
        vcl::SetChecked(WriteProperties, false);
        WriteChoicesOff();
        vcl::SetChecked(OneFunction, true);
        ReadOptionsOff();
    } else if (group == DiscGroup::WriteOnce) {
        ReadOptionsOff();
    } else {
        WriteOptionsOff();
        ReadOptionsOff();
    }
    OfferStart();
}

bool TFormTest::ReadsOnly(DiscGroup group) const {
    return group == DiscGroup::ReadOnly || (group == DiscGroup::WriteOnce && Disc.Status == drive::DiscFinalized);
}

bool TFormTest::TakesPartialWrite(DiscGroup group) const {
    return group == DiscGroup::Rewritable || (group == DiscGroup::WriteOnce && Disc.Status <= drive::DiscIncomplete);
}

bool TFormTest::TakesFullWrite(DiscGroup group) const {
    return group == DiscGroup::Rewritable || (group == DiscGroup::WriteOnce && Disc.Status == drive::DiscBlank);
}

// START is offered exactly when the chosen test can run on the disc the
// window last read, whatever order the options and the disc came in: Batch
// Mode asks for its own discs; a read test needs a disc the read options
// are for, a read chosen and at least one loop for each read chosen; a
// write test needs a disc the chosen write is for.  A test whose run could
// only fail for want of a disc or a loop is not offered.  Nothing is
// offered while a run goes on.
bool TFormTest::ChosenTestCanRun() const {
    if (runActive_) return false;
    if (OneFunction->isChecked()) return true;
    const DiscGroup group = NoMedium() ? DiscGroup::None : GroupOfDisc(true);
    if (ReadProperties->isChecked()) {
        const bool random = RandomReadCheckBox->isChecked();
        const bool sequential = SequentialReadCheckBox->isChecked();
        return ReadsOnly(group) && (random || sequential) &&
               (!random || IsValidLoopText(RandomReadEdit->text().toStdString())) &&
               (!sequential || IsValidLoopText(SequentialReadEdit->text().toStdString()));
    }
    if (WriteProperties->isChecked())
        return (PartialWriteRadioBtn->isChecked() && TakesPartialWrite(group)) ||
               (FullWriteRadioBtn->isChecked() && TakesFullWrite(group));
    return false;
}

void TFormTest::OfferStart() { StartBtn->setEnabled(ChosenTestCanRun()); }

// While a run goes on the options are the run's: their handlers change no
// other option then (the sequential count, open to the user during a
// sequential read, changes only the count).  START follows the options
// (OfferStart).
void TFormTest::ReadPropertiesClick() {
    if (runActive_) return;
    WriteOptionsOff();
    for (QCheckBox* box : {RandomReadCheckBox, SequentialReadCheckBox}) {
        box->setEnabled(true);
        vcl::SetChecked(box, false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{Label17, Label20, RandomReadEdit, SequentialReadEdit})
        w->setEnabled(false);
}

void TFormTest::WritePropertiesClick() {
    if (runActive_) return;
    const DiscGroup group = GroupOfDisc(false);
    const auto offer = [this](bool full) {
        PartialWriteRadioBtn->setEnabled(true);
        Label7->setEnabled(true);
        vcl::SetChecked(PartialWriteRadioBtn, true);
        FullWriteRadioBtn->setEnabled(full);
        Label8->setEnabled(full);
        vcl::SetChecked(FullWriteRadioBtn, false);
    };
    if (group == DiscGroup::WriteOnce) {
        if (Disc.Status == drive::DiscIncomplete)
            offer(false);
        else if (Disc.Status == drive::DiscBlank)
            offer(true);
    } else {
        offer(true);
    }
    ReadOptionsOff();
}

void TFormTest::OneFunctionClick() {
    if (runActive_) return;
    vcl::SetChecked(ReadProperties, false);
    vcl::SetChecked(WriteProperties, false);
    ReadChoicesOff();
    WriteChoicesOff();
}

void TFormTest::ReadCheckBoxClick(bool random) {
    if (runActive_) return;
    const QCheckBox* self = random ? RandomReadCheckBox : SequentialReadCheckBox;
    (random ? Label17 : Label20)->setEnabled(self->isChecked());
    (random ? RandomReadEdit : SequentialReadEdit)->setEnabled(self->isChecked());
}

void TFormTest::RandomReadCheckBoxClick() { ReadCheckBoxClick(true); }

void TFormTest::SequentialReadCheckBoxClick() { ReadCheckBoxClick(false); }

// A count decides START only (OfferStart).
void TFormTest::RandomReadEditChange() { OfferStart(); }

void TFormTest::SequentialReadEditChange() { OfferStart(); }


// ---------------------------------------------------------------------------
// START, STOP and what a run reports

void TFormTest::StartBtnClick() {
    if (RefusedWhileBusy()) return;
    SaveScreenItems();
    runLog_ = TestLogFor(testDirectory_.Get(), TestDirectory, LogFileNameEdit->text().toLocal8Bit().toStdString());
    TestLogPath = runLog_.Path();
    EnableControls(false);
    StartBtn->setEnabled(false);
    StopBtn->setEnabled(true);
    AutoRun->SetEnabled(false);
    ClearStatusLabels();
    WriteLogHeader(runLog_, drive::FormatNow(0), FullIdentity, VendorId, ProductId, FirmwareVersion);
    SayLogRefusal();
    FinishLastRun();
    engine_.reset();
    RunSetup setup;
    setup.Slot = CurrentSlot;
    setup.LogPath = runLog_;
    setup.Disc = Disc;
    setup.Choice = Options.Choice;
    engine_ = std::make_unique<TestEngine>(std::move(setup), Options.SequentialReadCount, report_);
    runActive_ = true;
    HoldRunChoice();
    engine_->Start();
}

void TFormTest::HoldRunChoice() {
    ReleaseRunChoice();
    std::vector<QWidget*> choosers{OneFunction,       ReadProperties,     WriteProperties,        PartialWriteRadioBtn,
                                   FullWriteRadioBtn, RandomReadCheckBox, SequentialReadCheckBox, RandomReadEdit};
    // The sequential count stays open to the user only when the run reads
    // sequentially: the run reads it again before each pass.
    const RunChoice& choice = Options.Choice;
    if (choice.BatchMode || !choice.ReadProperties || !choice.SequentialRead) choosers.push_back(SequentialReadEdit);
    for (QWidget* control : choosers) {
        heldChoice_.emplace_back(control, control->isEnabled());
        control->setEnabled(false);
    }
}

void TFormTest::ReleaseRunChoice() {
    for (const auto& [control, enabled] : heldChoice_) control->setEnabled(enabled);
    heldChoice_.clear();
}

void TFormTest::SayLogRefusal() {
    const std::string refusal = runLog_.TakeRefusal();
    if (!refusal.empty()) Box(refusal, kErrorBox);
}

void TFormTest::StopBtnClick() {
    if (runActive_) engine_->Stop();
}

void TFormTest::ShowRunResult(const std::string& verdict) { Box(verdict, platform::MB_OK); }

void TFormTest::DisplayTimerTimer() {
    if (!engine_) return;
    const TestRunState& run = engine_->State();
    const uint32_t seconds = (win::timeGetTime() - run.StepStartTime) / 1000;
    vcl::TColor colour = (seconds % 2) != 0 ? vcl::clBlue : vcl::clNavy;
    if (run.Abort != 0 || run.UserBreak != 0 || run.Fail != 0) colour = vcl::clRed;
    vcl::SetFontColor(StatusLabel, colour);
    AddressLabel->setText(QString::fromLatin1(drive::FormatNumber(run.CurrentAddress, 0, 2).c_str()));
    SetProgressBar(run.Progress, progressMax_);
}

void TFormTest::SetProgressBar(uint32_t position, uint32_t maximum) {
    // The bar counts in int: a range past it is shown halved until it fits.
    int shift = 0;
    while ((maximum >> shift) > static_cast<uint32_t>(INT_MAX)) ++shift;
    TestProgressBar->setMaximum(static_cast<int>(maximum >> shift));
    TestProgressBar->setValue(static_cast<int>(std::min(position, maximum) >> shift));
}

void TFormTest::StepBegan() { DisplayTimer->SetEnabled(true); }

void TFormTest::StepEnded() { DisplayTimer->SetEnabled(false); }

void TFormTest::ShowStatus(const std::string& text, vcl::TColor colour) {
    vcl::SetFontColor(StatusLabel, colour);
    StatusLabel->setText(Text(text));
}

void TFormTest::ClearStatus() { ClearStatusLabels(); }

void TFormTest::ShowRange(uint32_t start, uint32_t end) {
    char text[32];
    std::snprintf(text, sizeof text, "%d ~ %d", static_cast<int32_t>(start), static_cast<int32_t>(end));
    RangeLabel->setText(QString::fromLatin1(text));
}

void TFormTest::ShowProgressMaximum(uint32_t maximum) {
    progressMax_ = maximum;
    SetProgressBar(static_cast<uint32_t>(TestProgressBar->value()), maximum);
}

void TFormTest::ShowProgress(uint32_t position) { SetProgressBar(position, progressMax_); }

void TFormTest::ShowDisc(const drive::DiscRecord& disc) {
    Disc = disc;
    ShowDiscInfo();
}

int TFormTest::AskForDisc(const std::string& prompt) {
    return Box(prompt, platform::MB_OKCANCEL | platform::MB_SYSTEMMODAL);
}

// The run has sent its last drive command: the drive is the window's again.
void TFormTest::RunEnded(const std::string& verdict) {
    runActive_ = false;
    // The window's own refresh follows at once, before anything else of it.
    const BusyScope busy(busy_);
    AutoRun->SetEnabled(true);
    DisplayTimer->SetEnabled(false);
    // A log the run could not write is said before its verdict.
    SayLogRefusal();
    ShowRunResult(verdict);
    EnableControls(true);
    ReleaseRunChoice();
    StopBtn->setEnabled(false);
    RefreshDisc();
}
