// Who owns the drive at the end of a run: the run's worker sends its last
// command before it reports the end, and the window's controls come back
// only then (RunHandlersTest: every handler while a run is on).  Each
// command on its way to the drive is watched: which thread sends it, and
// what the window was doing at that moment.
#include "CorvanTestSupport.h"
#include "RunChecks.h"

#include <QEvent>

#include <atomic>

namespace {

using namespace corvantest;

// Calls back whenever the watched widget is enabled or disabled.
class EnabledWatch : public QObject {
public:
    EnabledWatch(QWidget* widget, std::function<void(bool)> changed) : changed_(std::move(changed)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) changed_(static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }

private:
    std::function<void(bool)> changed_;
};

class RunEndTest : public CorvanTest {};

// The controls come back after the worker's last command: a DISC INFO click
// the moment they do reads the drive alone.
TEST_F(RunEndTest, AClickAsTheControlsComeBackIsTheDrivesOnlyUser) {
    sim::SimDrive& drive = AttachDrive('d', sim::MakeDisc(sim::DiscModel::DvdRom));
    std::atomic<bool> controlsBack{true};
    int clicks = 0;
    int workerCommandsAfterControlsBack = -1;
    int uiCommandsDuringRun = -1;
    Run([&](TFormTest& form) {
        RunPoints points(drive);
        points.CountWorkerCommandsWhile([&] { return controlsBack.load(); });
        points.CountUiCommandsWhile([&] { return form.RunActive(); });
        EnabledWatch watch(form.DiscInfoBtn, [&](bool enabled) {
            controlsBack = enabled;
            if (enabled && form.Engine() != nullptr) {
                ++clicks;
                form.DiscInfoBtn->click();
            }
        });
        form.ReadProperties->click();
        form.RandomReadCheckBox->click();
        form.StartBtnClick();
        EXPECT_FALSE(controlsBack);
        ASSERT_TRUE(RunLoop([&] { return !form.RunActive(); }));
        form.Engine()->WaitFor();
        workerCommandsAfterControlsBack = points.WorkerCommands();
        uiCommandsDuringRun = points.UiCommands();
    });
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(workerCommandsAfterControlsBack, 0);
    EXPECT_EQ(uiCommandsDuringRun, 0);
    EXPECT_EQ(dialogs.MessageBoxes().back().Text, "PASS !!");
}

// A run's report ends with its end, after the run's last drive command.
TEST_F(RunEndTest, TheRunsEndIsItsLastReportAfterItsLastCommand) {
    sim::SimDrive& drive = AttachDrive('d', sim::MakeDisc(sim::DiscModel::CdRom));
    struct EndWatch : RecordingReport {
        sim::SimDrive* drive = nullptr;
        uint32_t commandsAtEnd = 0;
        void RunEnded(const std::string& verdict) override {
            commandsAtEnd = drive->CommandCount();
            RecordingReport::RunEnded(verdict);
        }
    } report;
    report.drive = &drive;
    uint32_t commandsAfterTheRun = 0;
    std::vector<sim::LoggedCommand> log;
    Run([&](TFormTest& form) {
        const std::atomic<int32_t> sequentialCount{0};
        RunChoice randomReads;
        randomReads.ReadProperties = true;
        randomReads.RandomRead = true;
        randomReads.RandomReadCount = 3;
        TestEngine engine(RunSetup{form.CurrentSlot, "", form.Disc, randomReads}, sequentialCount, report);
        engine.Start();
        engine.WaitFor();
        // Before the window's own disc watch reads the drive again.
        commandsAfterTheRun = drive.CommandCount();
        log = drive.LogSnapshot();
    });
    const Lines calls = report.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "ended PASS !!");
    EXPECT_EQ(report.commandsAtEnd, commandsAfterTheRun);
    // The last command opened the tray.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().Cdb[0], 0x1B);
    EXPECT_TRUE(drive.TrayOpen());
}

}  // namespace
