// START is offered exactly when the chosen test can run on the disc the
// window shows, whatever order things come in: the window opening on each
// kind of disc, the disc watch seeing discs taken out and put in, clicks on
// the options, counts typed, DISC INFO, and runs that pass, fail or are
// stopped.  Batch Mode runs on any disc (it asks for its own); a read test
// needs a disc the read options are for, a read chosen and at least one
// loop for each; a write test needs a disc its write is for.  And once no
// run goes on, every option the window shows as chosen can be changed:
// Batch Mode is always there to choose.  Each generated sequence is checked
// after every step and shrunk to the shortest one that breaks the rule.
#include "CorvanTestSupport.h"
#include "GeneratedRuns.h"
#include "RunChecks.h"

#include <ostream>
#include <sstream>

namespace {

using namespace corvantest;
using sim::DiscModel;
using sim::DiscState;

const DiscKind kIncompleteDvdR{"incomplete DVD-R", DiscModel::DvdR, DiscState::Incomplete, kWriteBlocks};
const DiscKind kDvdROfStatus3{"DVD-R of status 3", DiscModel::DvdR, DiscState::Other, kWriteBlocks};
const DiscKind kClosedDvdRw{"finalized DVD-RW", DiscModel::DvdRw, DiscState::Finalized, kWriteBlocks};
const DiscKind kProtectedDvdRam{"protected DVD-RAM", DiscModel::DvdRam, std::nullopt, kWriteBlocks,
                                sim::kProtectPersistent};
const DiscKind kBluRay{"BD-ROM", DiscModel::BdRom, std::nullopt, kReadBlocks};

const std::vector<const DiscKind*> kDiscs{&kCdRom,         &kDvdRom,        &kClosedCdR,      &kClosedDvdR,
                                          &kBlankCdR,      &kBlankDvdR,     &kIncompleteDvdR, &kDvdROfStatus3,
                                          &kCdRw,          &kDvdRw,         &kClosedDvdRw,    &kDvdPlusRw,
                                          &kDvdRam,        &kProtectedDvdRam, &kBluRay};

// The tests a disc in the drive allows, by what it is now (a write run
// changes a recordable disc's status).
struct Allowed {
    bool Reads = false, PartialWrite = false, FullWrite = false;
};

Allowed AllowedOn(const sim::Disc& disc) {
    switch (disc.Model) {
        case DiscModel::CdRom:
        case DiscModel::DvdRom:
            return {true, false, false};
        case DiscModel::CdR:
        case DiscModel::DvdR:
        case DiscModel::DvdRDl:
        case DiscModel::DvdPlusR:
        case DiscModel::DvdPlusRDl:
            switch (disc.Status) {
                case DiscState::Blank: return {false, true, true};
                case DiscState::Incomplete: return {false, true, false};
                case DiscState::Finalized: return {true, false, false};
                default: return {};
            }
        case DiscModel::CdRw:
        case DiscModel::DvdRw:
        case DiscModel::DvdRwRestricted:
        case DiscModel::DvdPlusRw:
            return {false, true, true};
        case DiscModel::DvdRam:
            // Persistent, media or cartridge protection keeps it from writing.
            if ((disc.WriteProtection & ~sim::kProtectSoftware) != 0) return {};
            return {false, true, true};
        default:
            return {};
    }
}

// The loop counts a user may type, and whether each runs a loop at least.
const std::vector<std::pair<std::string, bool>> kCounts{
    {"200", true}, {"1", true}, {"2", true}, {"9x", true}, {"0", false},
    {"", false},   {"x", false}, {"05", false}, {"-1", false}};

std::optional<bool> RunsALoop(const std::string& text) {
    for (const auto& [count, runs] : kCounts)
        if (count == text) return runs;
    return std::nullopt;
}

// The option buttons, in the order the window shows them.
enum class Button { Batch, Read, Write, Partial, Full, RandomRead, SequentialRead };
const std::vector<Button> kButtons{Button::Batch,   Button::Read, Button::Write,         Button::Partial,
                                   Button::Full,    Button::RandomRead, Button::SequentialRead};

const char* ButtonName(Button button) {
    switch (button) {
        case Button::Batch: return "Batch Mode";
        case Button::Read: return "Read Properties";
        case Button::Write: return "Write Properties";
        case Button::Partial: return "Partial Write";
        case Button::Full: return "Full Write";
        case Button::RandomRead: return "Random Read";
        case Button::SequentialRead: return "Sequential Read";
    }
    return "?";
}

QAbstractButton* ButtonOf(const TFormTest& f, Button button) {
    switch (button) {
        case Button::Batch: return f.OneFunction;
        case Button::Read: return f.ReadProperties;
        case Button::Write: return f.WriteProperties;
        case Button::Partial: return f.PartialWriteRadioBtn;
        case Button::Full: return f.FullWriteRadioBtn;
        case Button::RandomRead: return f.RandomReadCheckBox;
        case Button::SequentialRead: return f.SequentialReadCheckBox;
    }
    return nullptr;
}

// "" when the test the window shows as chosen can run on the disc shown
// (START then offered), else why it cannot; nullopt for a count the table
// does not know.
std::optional<std::string> WhyItCannotRun(const TFormTest& f, const std::optional<sim::Disc>& shown) {
    const auto checked = [&](Button b) { return ButtonOf(f, b)->isChecked(); };
    if (checked(Button::Batch)) return "";
    const Allowed allowed = shown ? AllowedOn(*shown) : Allowed{};
    if (checked(Button::Read)) {
        if (!allowed.Reads) return "the disc takes no read test";
        const bool random = checked(Button::RandomRead), sequential = checked(Button::SequentialRead);
        if (!random && !sequential) return "no read chosen";
        for (const auto& [chosen, edit] : {std::pair{random, f.RandomReadEdit}, std::pair{sequential, f.SequentialReadEdit}}) {
            if (!chosen) continue;
            const std::optional<bool> runs = RunsALoop(edit->text().toStdString());
            if (!runs) return std::nullopt;
            if (!*runs) return "a count of \"" + edit->text().toStdString() + "\"";
        }
        return "";
    }
    if (checked(Button::Write)) {
        if (checked(Button::Partial)) return allowed.PartialWrite ? "" : "the disc takes no partial write";
        if (checked(Button::Full)) return allowed.FullWrite ? "" : "the disc takes no full write";
        return "no write chosen";
    }
    return "nothing chosen";
}

// How a run is let end.
enum class RunEnd { AsItGoes, TheDriveFails, Stop };

enum class Act { Click, Choose, Type, DiscInfo, Take, Give, PushTrayIn, Start };

// A test chosen as a user chooses it, one click after the other.
enum class TestChoice { RandomRead, SequentialRead, BothReads, PartialWrite, FullWrite };

const char* TestName(TestChoice test) {
    switch (test) {
        case TestChoice::RandomRead: return "a random read";
        case TestChoice::SequentialRead: return "a sequential read";
        case TestChoice::BothReads: return "both reads";
        case TestChoice::PartialWrite: return "a partial write";
        case TestChoice::FullWrite: return "a full write";
    }
    return "?";
}

std::vector<Button> ClicksFor(TestChoice test) {
    switch (test) {
        case TestChoice::RandomRead: return {Button::Read, Button::RandomRead};
        case TestChoice::SequentialRead: return {Button::Read, Button::SequentialRead};
        case TestChoice::BothReads: return {Button::Read, Button::RandomRead, Button::SequentialRead};
        case TestChoice::PartialWrite: return {Button::Write, Button::Partial};
        case TestChoice::FullWrite: return {Button::Write, Button::Full};
    }
    return {};
}

struct Step {
    Act What = Act::DiscInfo;
    Button On = Button::Batch;
    TestChoice Chosen = TestChoice::RandomRead;
    bool ChoosesFirst = false;  // START: the test is chosen first
    bool Sequential = false;  // the count typed: the sequential one, else the random one
    std::string Text;
    const DiscKind* Disc = nullptr;
    RunEnd End = RunEnd::AsItGoes;
};

std::ostream& operator<<(std::ostream& os, const Step& s) {
    switch (s.What) {
        case Act::Click: return os << "click " << ButtonName(s.On);
        case Act::Choose: return os << "choose " << TestName(s.Chosen);
        case Act::Type: return os << "type \"" << s.Text << "\" as the " << (s.Sequential ? "sequential" : "random") << " count";
        case Act::DiscInfo: return os << "DISC INFO";
        case Act::Take: return os << "take the disc out";
        case Act::Give: return os << "put in a " << s.Disc->Name;
        case Act::PushTrayIn: return os << "push the tray in";
        case Act::Start: {
            static const char* const ends[] = {"as it goes", "on a failing drive", "stopped in its lead-in"};
            if (s.ChoosesFirst) os << "choose " << TestName(s.Chosen) << ", then ";
            return os << "START, the run " << ends[static_cast<int>(s.End)];
        }
    }
    return os;
}

struct Sequence {
    const DiscKind* AtStart = nullptr;  // the disc in the drive when the window opens, or none
    std::vector<Step> Steps;
};

std::ostream& operator<<(std::ostream& os, const Sequence& sequence) {
    os << "the window opens on " << (sequence.AtStart ? sequence.AtStart->Name : "an empty drive");
    for (const Step& step : sequence.Steps) os << "; " << step;
    return os;
}

Step ArbitraryStep() {
    Step s;
    s.What = Pick<Act>({{3, Act::Click}, {3, Act::Choose}, {2, Act::Type}, {1, Act::DiscInfo}, {1, Act::Take},
                        {2, Act::Give}, {2, Act::PushTrayIn}, {3, Act::Start}});
    s.On = Pick(kButtons);
    s.Chosen = Pick<TestChoice>({TestChoice::RandomRead, TestChoice::SequentialRead, TestChoice::BothReads, TestChoice::PartialWrite,
                           TestChoice::FullWrite});
    s.Sequential = Pick<bool>({false, true});
    std::vector<std::string> counts;
    for (const auto& [count, runs] : kCounts) counts.push_back(count);
    s.Text = Pick(counts);
    s.Disc = Pick(kDiscs);
    s.ChoosesFirst = Pick<bool>({false, true});
    s.End = Pick<RunEnd>({RunEnd::AsItGoes, RunEnd::TheDriveFails, RunEnd::Stop});
    return s;
}

Sequence ArbitrarySequence() {
    Sequence sequence;
    std::vector<const DiscKind*> atStart{nullptr};
    atStart.insert(atStart.end(), kDiscs.begin(), kDiscs.end());
    sequence.AtStart = Pick(atStart);
    // Up to 16 steps; a failing sequence loses the steps it does not need.
    sequence.Steps = *rc::gen::resize(16, rc::gen::container<std::vector<Step>>(rc::gen::exec(ArbitraryStep)));
    return sequence;
}

// A user pushes the open tray in.
void CloseTray(sim::SimDrive& drive) {
    const uint8_t load[6] = {0x1B, 0, 0, 0, 0x03, 0};
    sim::ScsiRequest request;
    request.Cdb = load;
    request.CdbLength = sizeof load;
    drive.Execute(request);
}

sim::Fault Refused(uint8_t opcode) {
    sim::Fault fault;
    fault.Opcode = opcode;
    fault.SenseData = {0x04, 0x44, 0x00};
    return fault;
}

class StartOfferTest : public CorvanTest {
protected:
    // "" when every step kept the rule, else the first step that broke it.
    std::string Follow(const Sequence& sequence) {
        // One Batch round (a CD read), so that a Batch run can pass.
        sim::DriveConfig config;
        config.Features = {sim::kFeatureRandomWritable, sim::kFeatureDvdPlusRw, sim::kFeatureDvdPlusR};
        drive = &AttachDrive('d', std::nullopt, config);
        if (sequence.AtStart != nullptr) drive->LoadDisc(MakeTestDisc(*sequence.AtStart));
        std::string broken;
        Run([&](TFormTest& form) {
            broken = Judge(form, "as the window opens");
            for (size_t i = 0; i < sequence.Steps.size() && broken.empty(); ++i) {
                std::string trouble = Take(form, sequence.Steps[i]);
                if (trouble.empty()) trouble = Judge(form, "");
                if (!trouble.empty()) {
                    std::ostringstream where;
                    where << "after step " << i + 1 << " (" << sequence.Steps[i] << "): " << trouble;
                    broken = where.str();
                }
            }
        });
        return broken;
    }

private:
    // "" when START and the options keep the rule now.
    std::string Judge(const TFormTest& f, const std::string& when) {
        const std::optional<sim::Disc> shown =
            drive->TrayOpen() ? std::nullopt : drive->LoadedDisc();
        const std::string disc = shown ? LabelText(f.DiscTypeLabel) + " " + LabelText(f.DiscStatusLabel) : "no disc";
        const std::optional<std::string> why = WhyItCannotRun(f, shown);
        if (!why) return "a count the test does not know";
        const std::string prefix = when.empty() ? "" : when + ": ";
        if (f.StartBtn->isEnabled() && !why->empty()) return prefix + "START offered on " + disc + ": " + *why;
        if (!f.StartBtn->isEnabled() && why->empty()) return prefix + "START not offered on " + disc;
        if (!f.OneFunction->isEnabled()) return prefix + "Batch Mode cannot be chosen";
        for (Button b : kButtons)
            if (ButtonOf(f, b)->isChecked() && !ButtonOf(f, b)->isEnabled())
                return prefix + ButtonName(b) + " chosen but off";
        if ((f.RandomReadCheckBox->isChecked() && !f.RandomReadEdit->isEnabled()) ||
            (f.SequentialReadCheckBox->isChecked() && !f.SequentialReadEdit->isEnabled()))
            return prefix + "a read chosen whose count cannot be typed";
        return {};
    }

    // Lets the disc watch look (it looks every second).
    bool Watch() {
        const uint32_t until = machine.Clock().TickCount() + 2 * kDiscWatchMs;
        return RunLoop([&] { return static_cast<int32_t>(machine.Clock().TickCount() - until) >= 0; });
    }

    // Does what the step says, as a user would: a click on an option that
    // is off, typing into an edit that is off and START while it is off
    // change nothing.  "" when it could be done.
    std::string Take(TFormTest& f, const Step& step) {
        switch (step.What) {
            case Act::Click:
                ButtonOf(f, step.On)->click();
                return {};
            case Act::Choose:
                Choose(f, step.Chosen);
                return {};
            case Act::Type: {
                QLineEdit* edit = step.Sequential ? f.SequentialReadEdit : f.RandomReadEdit;
                if (edit->isEnabled()) edit->setText(QString::fromStdString(step.Text));
                return {};
            }
            case Act::DiscInfo:
                f.DiscInfoBtn->click();
                return {};
            case Act::Take:
                drive->TakeDisc();
                return Watch() ? "" : "the disc watch did not come";
            case Act::Give:
                // Out first, so that the watch sees the drive empty in between.
                if (drive->LoadedDisc() && !drive->TrayOpen()) {
                    drive->TakeDisc();
                    if (!Watch()) return "the disc watch did not come";
                }
                drive->LoadDisc(MakeTestDisc(*step.Disc));
                if (drive->TrayOpen()) CloseTray(*drive);
                return Watch() ? "" : "the disc watch did not come";
            case Act::PushTrayIn:
                // A run ends with the tray open.
                if (!drive->TrayOpen()) return {};
                CloseTray(*drive);
                return Watch() ? "" : "the disc watch did not come";
            case Act::Start:
                if (step.ChoosesFirst) Choose(f, step.Chosen);
                return Start(f, step.End);
        }
        return {};
    }

    static void Choose(TFormTest& f, TestChoice test) {
        for (Button b : ClicksFor(test))
            if (!ButtonOf(f, b)->isChecked()) ButtonOf(f, b)->click();
    }

    std::string Start(TFormTest& f, RunEnd end) {
        if (!f.StartBtn->isEnabled()) return {};
        std::optional<RunPoints> points;
        if (end == RunEnd::Stop) {
            points.emplace(*drive);
            points->At(RunPoint::LeadIn, [&f] { f.StopBtn->click(); });
        }
        if (end == RunEnd::TheDriveFails)
            for (uint8_t opcode : {0x28, 0x2A, 0xAA}) drive->AddFault(Refused(opcode));
        f.StartBtn->click();
        const bool ended = RunLoop([&] { return !f.RunActive(); }, 60000);
        if (!ended) {
            f.StopBtnClick();
            RunLoop([&] { return !f.RunActive(); }, 60000);
        }
        if (f.Engine() != nullptr) f.Engine()->WaitFor();
        drive->ClearFaults();
        if (!ended) return "the run did not end";
        const auto boxes = dialogs.MessageBoxes();
        const std::string verdict = boxes.empty() ? "" : boxes.back().Text;
        if (end == RunEnd::Stop && verdict != "BREAK!!") return "STOP ended in \"" + verdict + '"';
        return {};
    }

    sim::SimDrive* drive = nullptr;
};

RC_GTEST_FIXTURE_PROP(StartOfferTest, StartIsOfferedExactlyWhenTheChosenTestCanRun, ()) {
    const Sequence sequence = *rc::gen::exec(ArbitrarySequence);
    const std::string broken = Follow(sequence);
    if (!broken.empty()) RC_FAIL(broken);
}

}  // namespace
