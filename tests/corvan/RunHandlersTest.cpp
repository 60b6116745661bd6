// Nothing the user does to the test window while a run goes on changes the
// run's drive, disc or test, or sends the drive a command beside the run's:
// every handler of the window, reached as a user reaches it (a click, a key,
// the wheel, a menu or its shortcut, a timer), while the run's worker waits
// in its write step.  A handler that would change the run or use the drive
// is refused; one that only shows something (the log, the about box, the
// test procedures, the panel, the display) is allowed; STOP and the close
// box break the run off.
#include "CorvanTestSupport.h"
#include "RunChecks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QWheelEvent>

namespace {

using namespace corvantest;

// What the run and the window hold that a handler could change.
struct WindowState {
    int slot, item;
    std::string logPath, logName;
    std::vector<bool> checked;  // the choice buttons
    std::string randomCount, sequentialCount;
    bool start, discWatch;
    bool operator==(const WindowState&) const = default;
};

WindowState StateOf(const TFormTest& f) {
    WindowState s;
    s.slot = f.CurrentSlot;
    s.item = f.DriveComboBox->currentIndex();
    s.logPath = f.TestLogPath;
    s.logName = f.LogFileNameEdit->text().toStdString();
    for (const QAbstractButton* b : std::initializer_list<const QAbstractButton*>{
             f.OneFunction, f.ReadProperties, f.WriteProperties, f.PartialWriteRadioBtn, f.FullWriteRadioBtn,
             f.RandomReadCheckBox, f.SequentialReadCheckBox})
        s.checked.push_back(b->isChecked());
    s.randomCount = f.RandomReadEdit->text().toStdString();
    s.sequentialCount = f.SequentialReadEdit->text().toStdString();
    s.start = f.StartBtn->isEnabled();
    s.discWatch = f.AutoRun->Enabled();
    return s;
}

void PrintTo(const WindowState& s, std::ostream* os) {
    *os << "{slot " << s.slot << " item " << s.item << " log \"" << s.logPath << "\" name \"" << s.logName
        << "\" checked";
    for (bool c : s.checked) *os << ' ' << c;
    *os << " counts \"" << s.randomCount << "\" \"" << s.sequentialCount << "\" start " << s.start << " watch "
        << s.discWatch << '}';
}

// The controls and commands that are off while a run goes on: those that
// choose the drive or the test, and those whose handlers use the drive.
std::vector<std::string> OnDuringARun(const TFormTest& f) {
    std::vector<std::string> on;
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             f.DriveComboBox, f.DiscInfoBtn, f.CloseBtn, f.LogFileNameEdit, f.StartBtn, f.OneFunction,
             f.ReadProperties, f.WriteProperties, f.PartialWriteRadioBtn, f.FullWriteRadioBtn, f.RandomReadCheckBox,
             f.SequentialReadCheckBox, f.RandomReadEdit})
        if (w->isEnabled()) on.push_back(w->objectName().toStdString());
    for (const QAction* a : {f.PWPControl, f.ScreenTestItem1, f.CloseMenu})
        if (a->isEnabled()) on.push_back(a->objectName().toStdString());
    return on;
}

void Wheel(QWidget* widget) {
    const QPointF at(5, 5);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

enum class Outcome {
    Refused,
    Shows,           // only shows something
    OpensTheLog,     // Notepad opens the run's log
    Breaks,          // the run breaks off
    BreaksAndCloses  // the run breaks off and the window closes
};

struct HandlerCase {
    const char* name;
    std::function<void(TFormTest&)> act;
    Outcome outcome;
    Lines shown{};  // what it showed
    // A sequential read of two passes (else a partial write): its count,
    // read again before each pass, is the one choice open to the user.
    bool sequentialRun = false;
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

const HandlerCase kHandlers[] = {
    // The drive list: the run's drive stays, and the list shows it.
    {"DriveListArrowKey", [](TFormTest& f) { QTest::keyClick(f.DriveComboBox, Qt::Key_Down); }, Outcome::Refused},
    {"DriveListWheel", [](TFormTest& f) { Wheel(f.DriveComboBox); }, Outcome::Refused},
    {"DriveListPicked",
     [](TFormTest& f) {
         f.DriveComboBox->setCurrentIndex(1);
         emit f.DriveComboBox->activated(1);
     },
     Outcome::Refused},
    {"DiscInfo",
     [](TFormTest& f) {
         f.DiscInfoBtn->click();
         f.DiscInfoBtnClick();
     },
     Outcome::Refused},
    {"DiscWatchTick", [](TFormTest& f) { f.AutoRunTimer(); }, Outcome::Refused},
    {"CloseButton", [](TFormTest& f) { f.CloseBtn->click(); }, Outcome::Refused},
    {"CloseShortcut", [](TFormTest& f) { QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier); }, Outcome::Refused},
    {"WriteProtectionMenu",
     [](TFormTest& f) {
         f.PWPControl->trigger();
         f.PWPControlClick();
     },
     Outcome::Refused},
    {"ScreenItemMenu",
     [](TFormTest& f) {
         f.ScreenTestItem1->trigger();
         f.ScreenTestItem1Click();
     },
     Outcome::Refused},
    {"StartAgain",
     [](TFormTest& f) {
         f.StartBtn->click();
         f.StartBtnClick();
     },
     Outcome::Refused},
    {"LogNameTyped", [](TFormTest& f) { QTest::keyClicks(f.LogFileNameEdit, "other"); }, Outcome::Refused},
    // The options: the run's test stays as START found it.
    // (Each handler is also called as a change from code calls it, past its
    // control being off.)
    {"BatchModeClicked",
     [](TFormTest& f) {
         f.OneFunction->click();
         f.OneFunctionClick();
     },
     Outcome::Refused},
    {"ReadPropertiesClicked",
     [](TFormTest& f) {
         f.ReadProperties->click();
         f.ReadPropertiesClick();
     },
     Outcome::Refused},
    {"WritePropertiesClicked",
     [](TFormTest& f) {
         f.WriteProperties->click();
         f.WritePropertiesClick();
     },
     Outcome::Refused},
    {"FullWriteClicked", [](TFormTest& f) { f.FullWriteRadioBtn->click(); }, Outcome::Refused},
    {"WriteChoiceArrowKey", [](TFormTest& f) { QTest::keyClick(f.PartialWriteRadioBtn, Qt::Key_Down); },
     Outcome::Refused},
    {"RandomReadClicked",
     [](TFormTest& f) {
         f.RandomReadCheckBox->click();
         f.RandomReadCheckBoxClick();
     },
     Outcome::Refused},
    {"SequentialReadClicked",
     [](TFormTest& f) {
         f.SequentialReadCheckBox->click();
         f.SequentialReadCheckBoxClick();
     },
     Outcome::Refused},
    {"RandomCountTyped",
     [](TFormTest& f) {
         QTest::keyClicks(f.RandomReadEdit, "7");
         f.RandomReadEditChange();
     },
     Outcome::Refused},
    {"SequentialCountTyped",
     [](TFormTest& f) {
         QTest::keyClicks(f.SequentialReadEdit, "7");
         f.SequentialReadEditChange();
     },
     Outcome::Refused},
    {"SequentialCountTypedInASequentialRead",
     [](TFormTest& f) {
         f.SequentialReadEdit->selectAll();
         QTest::keyClicks(f.SequentialReadEdit, "2");
     },
     Outcome::Refused, {}, true},
    // What only shows something.
    {"OpenLogShortcut", [](TFormTest& f) { QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier); },
     Outcome::OpensTheLog},
    {"AboutMenu", [](TFormTest& f) { f.About1->trigger(); }, Outcome::Shows, {"TFormAbout"}},
    {"TestProceduresMenu", [](TFormTest& f) { f.TestSpec1->trigger(); }, Outcome::Shows, {"TFormTestSpec"}},
    {"TestPanelMenu", [](TFormTest& f) { f.TestPanel1->trigger(); }, Outcome::Shows},
    {"DisplayTimerTick", [](TFormTest& f) { f.DisplayTimerTimer(); }, Outcome::Shows},
    // What breaks the run off.
    {"Stop", [](TFormTest& f) { f.StopBtn->click(); }, Outcome::Breaks},
    // (The close waits for the run's end, so it is queued, as a user's
    // click is; the worker waits until the close has stopped the run.)
    {"CloseBox", [](TFormTest& f) { QueueCloseBox(f); }, Outcome::BreaksAndCloses},
};

class DuringARun : public CorvanTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(DuringARun, NothingChangesTheRunsCourse) {
    const HandlerCase& c = GetParam();
    sim::DiscSetup disc;
    disc.Model = c.sequentialRun ? sim::DiscModel::DvdRom : sim::DiscModel::DvdRam;
    disc.Capacity = c.sequentialRun ? 40 : 1000;  // 1000: a partial range of 16 blocks
    sim::SimDrive& drive = AttachDrive('d', sim::MakeDisc(disc));
    sim::DriveConfig other;
    other.Product = "OTHER DRIVE";
    sim::SimDrive& second = AttachDrive('e', sim::MakeDisc(sim::DiscModel::CdRom), other);
    onModal["TFormAbout"] = [](vcl::TForm& form) { form.Close(); };
    onModal["TFormTestSpec"] = [](vcl::TForm& form) { form.Close(); };
    closeAtEnd = c.outcome != Outcome::BreaksAndCloses;
    std::optional<WindowState> before, after;
    std::vector<std::string> onDuringTheRun{"?"};
    size_t shownBefore = 0;
    Lines shownByIt;
    int uiCommands = -1;
    uint32_t secondDriveCommands = 0;
    std::vector<sim::LoggedCommand> log;
    Run([&](TFormTest& form) {
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        if (c.sequentialRun) {
            form.ReadProperties->click();
            form.SequentialReadCheckBox->click();
        } else {
            form.WriteProperties->click();
            form.PartialWriteRadioBtn->click();
        }
        drive.SetLogLimits(1 << 16, 0);
        RunPoints points(drive);
        points.CountUiCommandsWhile([&] { return form.RunActive(); });
        points.At(RunPoint::Step, [&] {
            before = StateOf(form);
            onDuringTheRun = OnDuringARun(form);
            shownBefore = Shown().size();
            c.act(form);
            after = StateOf(form);
            const Lines shown = Shown();
            shownByIt.assign(shown.begin() + static_cast<std::ptrdiff_t>(shownBefore), shown.end());
        }, [&] {
            // What breaks the run off has told it to stop before it goes on.
            const bool breaks = c.outcome == Outcome::Breaks || c.outcome == Outcome::BreaksAndCloses;
            return !breaks || form.Engine()->State().Abort != 0;
        });
        const uint32_t secondBefore = second.CommandCount();
        drive.ClearLog();
        form.StartBtnClick();
        ASSERT_TRUE(RunLoop([&] { return !form.RunActive(); }, 60000));
        form.Engine()->WaitFor();
        uiCommands = points.UiCommands();
        secondDriveCommands = second.CommandCount() - secondBefore;
        log = drive.LogSnapshot();
    });
    ASSERT_TRUE(before && after) << "the run never reached its step";
    if (c.sequentialRun) before->sequentialCount = "2";
    EXPECT_EQ(*after, *before);
    EXPECT_EQ(onDuringTheRun, std::vector<std::string>{});
    EXPECT_EQ(shownByIt, c.shown);
    EXPECT_EQ(uiCommands, 0);
    EXPECT_EQ(secondDriveCommands, 0u);
    const std::string verdict = dialogs.MessageBoxes().empty() ? "" : dialogs.MessageBoxes().back().Text;
    if (c.outcome == Outcome::Breaks || c.outcome == Outcome::BreaksAndCloses) {
        EXPECT_EQ(verdict, "BREAK!!");
    } else {
        EXPECT_EQ(verdict, "PASS !!");
        const std::vector<LoggedStep> steps = c.sequentialRun
                                                  ? std::vector<LoggedStep>{Walk(0x28, 0, 40), Walk(0x28, 0, 40)}
                                                  : std::vector<LoggedStep>{Walk(0xAA, 0, 16), Walk(0x28, 0, 16, true)};
        EXPECT_EQ(WhyNotBacked(log, steps, {}), "");
    }
    const auto& shell = machine.ShellCalls();
    if (c.outcome == Outcome::OpensTheLog) {
        ASSERT_EQ(shell.size(), 1u);
        EXPECT_EQ(shell[0].Parameters, dir + "/Corvan CE/Corvan_CE.LOG");
    } else {
        EXPECT_TRUE(shell.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Handlers, DuringARun, ::testing::ValuesIn(kHandlers),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

}  // namespace
