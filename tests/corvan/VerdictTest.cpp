// A run's verdict follows from what the run did: "PASS !!" only when the
// simulated drive's command log holds, for every step the run was started
// for, its commands over the step's whole range, none of them failed and
// nothing compared read back wrong.  A Batch run's rounds in its test log
// follow from what the drive answered to its feature queries (a lost query
// fails the run, and the log names it with its code), and a compare error
// in the log says at which chunk.  The runs are set up as a user sets them
// up (each mode and its choices, loop counts valid and not, discs each
// round takes or refuses) and disturbed while they go on (the option
// controls clicked or changed from code during the lead-in, during a step
// and after a round; the sequential count typed; STOP; the drive's faults,
// a lost feature query among them).  Named cases first, then generated
// ones, shrunk to the smallest set-up that breaks the rule.
#include "CorvanTestSupport.h"
#include "GeneratedRuns.h"
#include "RunChecks.h"

#include <climits>
#include <ostream>

#include "vcl/Controls.h"

namespace {

using namespace corvantest;
using sim::DiscModel;
using sim::DiscState;

// A read test walks 40 blocks (chunks of 16, 16 and 8); a writable disc of
// 1000 blocks has a partial range of 16 blocks and a full range of 62 chunks
// and one of 8 (GeneratedRuns.h).
constexpr uint32_t kPartialBlocks = 16;
constexpr uint32_t kBatchRandomReadCount = 200;

const std::vector<const DiscKind*> kReadDiscs{&kCdRom, &kDvdRom, &kClosedCdR, &kClosedDvdR};
const std::vector<const DiscKind*> kWriteDiscs{&kDvdRam, &kDvdPlusRw, &kDvdRw, &kCdRw, &kBlankDvdR, &kBlankCdR};

// Batch rounds, each with the discs its prompt takes and some it refuses.
struct BatchRound {
    const char* Name;
    std::vector<const DiscKind*> Takes, Refuses;
    bool Writes;
};

const BatchRound kCdRound{"CD read", {&kCdRom, &kClosedCdR}, {&kDvdRom, &kCdRw}, false};
const BatchRound kDvdRound{"DVD read", {&kDvdRom, &kClosedDvdR}, {&kCdRom, &kDvdRam}, false};
const BatchRound kCdRwRound{"CD-RW", {&kCdRw}, {&kBlankCdR, &kDvdRw}, true};
const BatchRound kDvdRwRound{"DVD-RW", {&kDvdRw}, {&kDvdPlusRw, &kCdRw}, true};

// The rounds a drive with these features runs: CD writing (2Dh) adds the
// CD-RW round, DVD reading (1Fh) the DVD round, DVD-R writing (2Fh) with CD
// writing the DVD-RW round.
std::vector<const BatchRound*> RoundsFor(const std::vector<uint16_t>& features) {
    const auto has = [&](uint16_t f) { return std::find(features.begin(), features.end(), f) != features.end(); };
    if (!has(0x2D)) return has(0x1F) ? std::vector<const BatchRound*>{&kCdRound, &kDvdRound}
                                     : std::vector<const BatchRound*>{&kCdRound};
    if (!has(0x2F)) return {&kCdRound, &kCdRwRound, &kDvdRound};
    return {&kCdRound, &kCdRwRound, &kDvdRound, &kDvdRwRound};
}

// The loop counts a user may type, with the number of loops each one means.
const std::vector<std::pair<std::string, int64_t>> kCountTexts{
    {"1", 1},   {"2", 2},   {"3", 3},     {"0", 0},       {"x", 0},         {"", 0},
    {"-1", -1}, {"05", 5},  {"9x", 9},    {"300", 300},   {"5000", 5000},   {"4294967296", INT32_MAX}};

int64_t Loops(const std::string& text) {
    for (const auto& [t, loops] : kCountTexts)
        if (t == text) return loops;
    ADD_FAILURE() << "no loop count for \"" << text << '"';
    return 0;
}

enum class Mode { Batch, RandomRead, SequentialRead, BothReads, PartialWrite, FullWrite, NothingChosen };

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Batch: return "Batch";
        case Mode::RandomRead: return "random read";
        case Mode::SequentialRead: return "sequential read";
        case Mode::BothReads: return "random and sequential read";
        case Mode::PartialWrite: return "partial write";
        case Mode::FullWrite: return "full write";
        case Mode::NothingChosen: return "Read Properties, no read chosen";
    }
    return "?";
}

bool ReadsRandomly(Mode mode) { return mode == Mode::RandomRead || mode == Mode::BothReads; }
bool ReadsSequentially(Mode mode) { return mode == Mode::SequentialRead || mode == Mode::BothReads; }

// What the user does to the window while the run goes on.
enum class Target { Batch, Read, Write, Partial, Full, RandomBox, SequentialBox, RandomCount, SequentialCount, Stop };

const char* TargetName(Target target) {
    switch (target) {
        case Target::Batch: return "Batch Mode";
        case Target::Read: return "Read Properties";
        case Target::Write: return "Write Properties";
        case Target::Partial: return "Partial Write";
        case Target::Full: return "Full Write";
        case Target::RandomBox: return "Random Read";
        case Target::SequentialBox: return "Sequential Read";
        case Target::RandomCount: return "random count";
        case Target::SequentialCount: return "sequential count";
        case Target::Stop: return "STOP";
    }
    return "?";
}

struct Disturbance {
    RunPoint At = RunPoint::LeadIn;
    Target What = Target::Stop;
    bool Forced = false;  // changed from code past its disabled state, not clicked or typed
    std::string Text;     // the count typed
};

enum class FaultKind { ReadError, WriteError, Corrupt, ReadMovesNothing, WriteMovesPart, Refused, LostQuery };

// How a Batch run's feature query is lost.
enum class LostWay { Refused, NeverReachedTheDrive, NothingCameBack };

struct FaultPlan {
    FaultKind Kind = FaultKind::ReadError;
    uint32_t Block = 0;    // the block faults
    uint8_t Opcode = 0;    // the refused command
    uint32_t Query = 1;    // the feature query lost: the first, second or third
    LostWay Way = LostWay::Refused;
};

struct Plan {
    Mode Test = Mode::Batch;
    const DiscKind* Loaded = nullptr;  // the disc in the drive at START (Batch: any, or none)
    std::vector<uint16_t> Features;    // Batch: the drive's optional features
    std::vector<const DiscKind*> Discs;  // Batch: the disc each round's prompt gets
    std::string RandomCount = "200", SequentialCount = "1";
    std::vector<Disturbance> Disturbances;
    std::optional<FaultPlan> Fault;
};

std::ostream& operator<<(std::ostream& os, const Plan& plan) {
    os << ModeName(plan.Test) << " on " << (plan.Loaded ? plan.Loaded->Name : "an empty drive");
    if (plan.Test == Mode::Batch) {
        os << ", features {";
        for (uint16_t f : plan.Features) os << ' ' << std::hex << f << std::dec;
        os << " }, rounds get";
        for (const DiscKind* disc : plan.Discs) os << ' ' << disc->Name << ';';
    }
    if (ReadsRandomly(plan.Test)) os << ", random count \"" << plan.RandomCount << '"';
    if (ReadsSequentially(plan.Test)) os << ", sequential count \"" << plan.SequentialCount << '"';
    for (const Disturbance& d : plan.Disturbances)
        os << "; at the " << RunPointName(d.At) << ' ' << (d.Forced ? "forced " : "") << TargetName(d.What)
           << (d.What == Target::RandomCount || d.What == Target::SequentialCount ? " \"" + d.Text + '"' : "");
    if (plan.Fault && plan.Fault->Kind == FaultKind::LostQuery) {
        static const char* const ways[] = {"refused", "never reaching the drive", "answered with nothing"};
        os << "; feature query " << plan.Fault->Query << " lost, " << ways[static_cast<int>(plan.Fault->Way)];
    } else if (plan.Fault) {
        static const char* const kinds[] = {"read error", "write error", "corrupt read", "read moving nothing",
                                            "write moving part", "refused opcode"};
        os << "; " << kinds[static_cast<int>(plan.Fault->Kind)] << " at "
           << (plan.Fault->Kind == FaultKind::Refused ? int{plan.Fault->Opcode} : static_cast<int>(plan.Fault->Block));
    }
    return os;
}

uint8_t WriteOpcode(const Plan& plan) { return plan.Loaded == &kDvdRam ? 0xAA : 0x2A; }

sim::Fault MakeFault(const Plan& plan) {
    const FaultPlan& f = *plan.Fault;
    switch (f.Kind) {
        case FaultKind::ReadError: return sim::Fault::ReadErrorAt(f.Block);
        case FaultKind::WriteError: return sim::Fault::WriteErrorAt(f.Block);
        case FaultKind::Corrupt: return sim::Fault::CorruptBlock(f.Block);
        case FaultKind::ReadMovesNothing: return sim::Fault::ShortTransferOf(0x28, 0);
        case FaultKind::WriteMovesPart: return sim::Fault::ShortTransferOf(WriteOpcode(plan), 2048);
        case FaultKind::LostQuery: {
            // The queries are the run's first GET CONFIGURATION commands.
            sim::Fault lost;
            if (f.Way == LostWay::NothingCameBack) lost = sim::Fault::ShortTransferOf(0x46, 0);
            lost.Opcode = 0x46;
            lost.NthMatch = f.Query;
            lost.TransportFailure = f.Way == LostWay::NeverReachedTheDrive;
            lost.SenseData = {0x04, 0x44, 0x00};
            return lost;
        }
        case FaultKind::Refused: break;
    }
    sim::Fault refused;
    refused.Opcode = f.Opcode;
    refused.SenseData = {0x04, 0x44, 0x00};  // a hardware failure: nothing waits it out
    return refused;
}

// The end of the range the plan's first step covers.
uint32_t FirstRangeEnd(const Plan& plan) {
    switch (plan.Test) {
        case Mode::PartialWrite: return kPartialBlocks;
        case Mode::FullWrite: return kWriteBlocks;
        default: return kReadBlocks;
    }
}

// The sequential read's passes: the count is read before each pass, so a
// count typed before the first pass sets them all, one typed during the
// first pass the passes after it.
int64_t SequentialPasses(const Plan& plan, const std::vector<bool>& done) {
    int64_t beforeFirst = Loops(plan.SequentialCount);
    std::optional<int64_t> duringFirst;
    for (RunPoint point : {RunPoint::LeadIn, RunPoint::Step})
        for (size_t i = 0; i < plan.Disturbances.size(); ++i) {
            const Disturbance& d = plan.Disturbances[i];
            if (!done[i] || d.At != point || d.What != Target::SequentialCount) continue;
            // A random read comes first: its first read is before any pass.
            if (point == RunPoint::LeadIn || ReadsRandomly(plan.Test))
                beforeFirst = Loops(d.Text);
            else
                duringFirst = Loops(d.Text);
        }
    if (beforeFirst < 1) return 0;
    return duringFirst ? std::max<int64_t>(1, *duringFirst) : beforeFirst;
}

// The steps a pass of this plan shows in the drive's log, or none when the
// run cannot pass (a disc a round refuses, no loop to run, nothing chosen).
std::optional<std::vector<LoggedStep>> PassSteps(const Plan& plan, const std::vector<bool>& done) {
    std::vector<LoggedStep> steps;
    const auto writeAndCompare = [&](uint8_t opcode, uint32_t end) {
        steps.push_back(Walk(opcode, 0, end));
        steps.push_back(Walk(0x28, 0, end, true));
    };
    switch (plan.Test) {
        case Mode::Batch: {
            if (plan.Fault && plan.Fault->Kind == FaultKind::LostQuery) return std::nullopt;
            const std::vector<const BatchRound*> rounds = RoundsFor(plan.Features);
            for (size_t r = 0; r < rounds.size(); ++r) {
                const std::vector<const DiscKind*>& takes = rounds[r]->Takes;
                if (r >= plan.Discs.size() || std::find(takes.begin(), takes.end(), plan.Discs[r]) == takes.end())
                    return std::nullopt;
                if (rounds[r]->Writes)
                    writeAndCompare(0x2A, kPartialBlocks);
                else
                    steps.push_back(RandomReads(kBatchRandomReadCount, plan.Discs[r]->Capacity));
            }
            return steps;
        }
        case Mode::RandomRead:
        case Mode::SequentialRead:
        case Mode::BothReads: {
            if (ReadsRandomly(plan.Test)) {
                const int64_t reads = Loops(plan.RandomCount);
                if (reads < 1) return std::nullopt;
                steps.push_back(RandomReads(static_cast<uint32_t>(reads), kReadBlocks));
            }
            if (ReadsSequentially(plan.Test)) {
                const int64_t passes = SequentialPasses(plan, done);
                if (passes < 1) return std::nullopt;
                for (int64_t p = 0; p < passes; ++p) steps.push_back(Walk(0x28, 0, kReadBlocks));
            }
            return steps;
        }
        case Mode::PartialWrite:
            writeAndCompare(WriteOpcode(plan), kPartialBlocks);
            return steps;
        case Mode::FullWrite:
            writeAndCompare(WriteOpcode(plan), kWriteBlocks);
            return steps;
        case Mode::NothingChosen:
            return std::nullopt;
    }
    return std::nullopt;
}

struct Outcome {
    bool StartOffered = false;
    bool Ended = false;
    std::string Verdict;
    std::vector<bool> Done;  // each disturbance came
    std::vector<sim::LoggedCommand> Log;
    std::string TestLog;  // the run's test log
    int UiCommandsDuringRun = 0;
};

// A Batch run's feature query as the drive received it: the feature asked,
// and whether the drive answered, or else the code the run was left with.
struct FeatureQuery {
    uint16_t Feature = 0;
    std::optional<uint32_t> LostWith;
};

// The run's feature queries (GET CONFIGURATION of one feature, 254 bytes),
// in the order the drive received them.  A reply without its 8-byte header
// says nothing.
std::vector<FeatureQuery> FeatureQueriesIn(const std::vector<sim::LoggedCommand>& log) {
    std::vector<FeatureQuery> queries;
    for (const sim::LoggedCommand& c : log) {
        if (c.Cdb[0] != 0x46 || c.Cdb[8] != 0xFE) continue;
        FeatureQuery q;
        q.Feature = drive::ReadBigEndian16(&c.Cdb[2]);
        if (c.TransportFailed)
            q.LostWith = drive::kNotSentCode;
        else if (c.Status != sim::kStatusGood)
            q.LostWith = c.Answered.Code();
        else if (c.Transferred < 8)
            q.LostWith = drive::kShortTransferCode;
        queries.push_back(q);
    }
    return queries;
}

// "" when every compare error in the test log says where, as every failure
// at a block does: the chunk of the corrupt block, counted in chunks of 16
// from the start of its section's range.
std::string WhyACompareErrorDoesNotSayWhere(const std::string& log, uint32_t corrupt) {
    const std::string title = "    << READ & COMPARE TEST >>\n";
    const std::string status = "    [ STATUS         ] : COMPARE ERROR\n";
    for (size_t at = log.find(status); at != std::string::npos; at = log.find(status, at + 1)) {
        const size_t section = log.rfind(title, at);
        long first = 0, end = 0;
        if (section == std::string::npos ||
            std::sscanf(log.c_str() + section + title.size(), "    [ TEST AREA      ] : %ld ~ %ld", &first, &end) != 2)
            return "a compare error outside a compare section";
        const uint32_t start = static_cast<uint32_t>(first);
        const uint32_t chunk = start + (corrupt - start) / 16 * 16;
        char line[64];
        std::snprintf(line, sizeof line, "    [ FAIL ADDR.     ] : %u(%Xh)\n", chunk, chunk);
        const std::string where = line;
        if (at < where.size() || log.compare(at - where.size(), where.size(), where) != 0)
            return "a compare error without its chunk's address (" + where.substr(0, where.size() - 1) + ")";
    }
    return {};
}

// The test log cut at each test-index line: one text per round.
std::vector<std::string> LoggedRounds(const std::string& log) {
    const std::string index = "     TEST INDEX(C/T)  >> : ";
    std::vector<std::string> rounds;
    for (size_t at = log.find(index); at != std::string::npos;) {
        const size_t next = log.find(index, at + 1);
        rounds.push_back(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return rounds;
}

class VerdictTest : public CorvanTest {
protected:
    static QAbstractButton* ButtonOf(TFormTest& form, Target target) {
        switch (target) {
            case Target::Batch: return form.OneFunction;
            case Target::Read: return form.ReadProperties;
            case Target::Write: return form.WriteProperties;
            case Target::Partial: return form.PartialWriteRadioBtn;
            case Target::Full: return form.FullWriteRadioBtn;
            case Target::RandomBox: return form.RandomReadCheckBox;
            case Target::SequentialBox: return form.SequentialReadCheckBox;
            default: return nullptr;
        }
    }

    // Chooses the test as a user does; typing a count goes to the edit.
    static void Choose(TFormTest& form, const Plan& plan) {
        switch (plan.Test) {
            case Mode::Batch:
                form.OneFunction->click();
                break;
            case Mode::PartialWrite:
            case Mode::FullWrite:
                form.WriteProperties->click();
                (plan.Test == Mode::FullWrite ? form.FullWriteRadioBtn : form.PartialWriteRadioBtn)->click();
                break;
            default:
                form.ReadProperties->click();
                if (ReadsRandomly(plan.Test)) form.RandomReadCheckBox->click();
                if (ReadsSequentially(plan.Test)) form.SequentialReadCheckBox->click();
                if (ReadsRandomly(plan.Test)) form.RandomReadEdit->setText(QString::fromStdString(plan.RandomCount));
                if (ReadsSequentially(plan.Test))
                    form.SequentialReadEdit->setText(QString::fromStdString(plan.SequentialCount));
                break;
        }
    }

    static void Disturb(TFormTest& form, const Disturbance& d) {
        if (d.What == Target::Stop) {
            form.StopBtn->click();
        } else if (d.What == Target::RandomCount || d.What == Target::SequentialCount) {
            QLineEdit* edit = d.What == Target::RandomCount ? form.RandomReadEdit : form.SequentialReadEdit;
            // A user types only into an edit that takes it.
            if (d.Forced || edit->isEnabled()) edit->setText(QString::fromStdString(d.Text));
        } else if (d.Forced) {
            QAbstractButton* button = ButtonOf(form, d.What);
            vcl::SetChecked(button, !button->isChecked());
        } else {
            ButtonOf(form, d.What)->click();
        }
    }

    Outcome RunPlan(const Plan& plan) {
        sim::DriveConfig config;
        if (plan.Test == Mode::Batch) config.Features = plan.Features;
        sim::SimDrive& drive = AttachDrive('d', std::nullopt, config);
        drive.SetLogLimits(1 << 17, 0);
        if (plan.Loaded != nullptr) drive.LoadDisc(MakeTestDisc(*plan.Loaded));
        for (const DiscKind* disc : plan.Discs) drive.QueueDisc(MakeTestDisc(*disc));
        Outcome outcome;
        outcome.Done.assign(plan.Disturbances.size(), false);
        Run([&](TFormTest& form) {
            Choose(form, plan);
            outcome.StartOffered = form.StartBtn->isEnabled();
            RunPoints points(drive);
            for (size_t i = 0; i < plan.Disturbances.size(); ++i)
                points.At(plan.Disturbances[i].At, [&, i] {
                    outcome.Done[i] = true;
                    Disturb(form, plan.Disturbances[i]);
                });
            points.CountUiCommandsWhile([&] { return form.RunActive(); });
            if (plan.Fault) drive.AddFault(MakeFault(plan));
            drive.ClearLog();
            // Pressed also when START is not offered: the run must still not
            // pass what it cannot have tested.
            form.StartBtnClick();
            outcome.Ended = RunLoop([&] { return !form.RunActive(); }, 60000);
            if (!outcome.Ended) {
                form.StopBtnClick();
                RunLoop([&] { return !form.RunActive(); }, 60000);
            }
            if (form.Engine() != nullptr) form.Engine()->WaitFor();
            outcome.Log = drive.LogSnapshot();
            outcome.TestLog = ReadFile(dir + "/Corvan CE/Corvan_CE.LOG").value_or("");
            outcome.UiCommandsDuringRun = points.UiCommands();
        });
        const auto boxes = dialogs.MessageBoxes();
        if (!boxes.empty()) outcome.Verdict = boxes.back().Text;
        return outcome;
    }

    // "" when the Batch run's rounds in its log follow from what the drive
    // answered to its feature queries: a lost query fails the run before
    // any round, and the log names it with its code; otherwise the log's
    // rounds are the first of those the answers give, each with its own
    // step, and a pass logs all of them.
    static std::string WhyRoundsDoNotFollowTheQueries(const Plan& plan, const Outcome& outcome) {
        const std::vector<FeatureQuery> queries = FeatureQueriesIn(outcome.Log);
        const std::vector<std::string> logged = LoggedRounds(outcome.TestLog);
        std::vector<uint16_t> present;
        for (const FeatureQuery& q : queries) {
            if (q.LostWith) {
                if (outcome.Verdict != "FAIL !!") return "a lost feature query ended in " + outcome.Verdict;
                char section[160];
                std::snprintf(section, sizeof section,
                              "    << FEATURE QUERY >>\n    [ FEATURE        ] : %04Xh\n"
                              "    [ STATUS         ] : FAIL!!(%06X)\n\n",
                              q.Feature, *q.LostWith);
                if (outcome.TestLog.find(section) == std::string::npos)
                    return "the log does not name the lost query: " + std::string(section);
                if (!logged.empty()) return "rounds logged after a lost feature query";
                return {};
            }
            if (std::find(plan.Features.begin(), plan.Features.end(), q.Feature) != plan.Features.end())
                present.push_back(q.Feature);
        }
        if (queries.size() != 3) return std::to_string(queries.size()) + " feature queries for a Batch run";
        const std::vector<const BatchRound*> rounds = RoundsFor(present);
        if (logged.size() > rounds.size())
            return std::to_string(logged.size()) + " rounds logged of " + std::to_string(rounds.size());
        if (outcome.Verdict == "PASS !!" && logged.size() != rounds.size())
            return "a pass logged " + std::to_string(logged.size()) + " rounds of " + std::to_string(rounds.size());
        for (size_t r = 0; r < logged.size(); ++r) {
            const char* own = rounds[r]->Writes ? "<< PARTIAL WRITE TEST >>" : "<< RANDOM READ TEST >>";
            const char* other = rounds[r]->Writes ? "<< RANDOM READ TEST >>" : "<< PARTIAL WRITE TEST >>";
            if (logged[r].find(other) != std::string::npos)
                return "round " + std::to_string(r) + " (" + rounds[r]->Name + ") logged " + other;
            if (outcome.Verdict == "PASS !!" && logged[r].find(own) == std::string::npos)
                return "round " + std::to_string(r) + " (" + rounds[r]->Name + ") passed without " + own;
        }
        return {};
    }

    // "" when the outcome follows from the plan, else why not.
    static std::string Judge(const Plan& plan, const Outcome& outcome) {
        if (!outcome.Ended) return "the run did not end";
        if (outcome.UiCommandsDuringRun != 0) return "the window sent drive commands during the run";
        const bool readTest = plan.Test != Mode::Batch && plan.Test != Mode::PartialWrite && plan.Test != Mode::FullWrite;
        if (readTest && outcome.StartOffered) {
            if (plan.Test == Mode::NothingChosen) return "START offered with no read chosen";
            if (ReadsRandomly(plan.Test) && Loops(plan.RandomCount) < 1) return "START offered for no random read";
            if (ReadsSequentially(plan.Test) && Loops(plan.SequentialCount) < 1)
                return "START offered for no sequential pass";
        }
        bool stopped = false;
        for (size_t i = 0; i < plan.Disturbances.size(); ++i)
            stopped = stopped || (outcome.Done[i] && plan.Disturbances[i].What == Target::Stop);
        if (stopped && outcome.Verdict != "BREAK!!") return "STOP ended in " + outcome.Verdict;
        if (plan.Test == Mode::Batch) {
            const std::string why = WhyRoundsDoNotFollowTheQueries(plan, outcome);
            if (!why.empty()) return why;
        }
        if (plan.Fault && plan.Fault->Kind == FaultKind::Corrupt) {
            const std::string why = WhyACompareErrorDoesNotSayWhere(outcome.TestLog, plan.Fault->Block);
            if (!why.empty()) return why;
        }
        const auto steps = PassSteps(plan, outcome.Done);
        if (outcome.Verdict == "PASS !!") {
            if (!steps) return "PASS for a run that cannot pass";
            std::set<uint32_t> corrupt;
            if (plan.Fault && plan.Fault->Kind == FaultKind::Corrupt) corrupt.insert(plan.Fault->Block);
            const std::string why = WhyNotBacked(outcome.Log, *steps, corrupt);
            if (!why.empty()) return "PASS not backed by the log: " + why;
        } else if (steps && !plan.Fault && !stopped) {
            return "a run that did all its steps ended in " + outcome.Verdict;
        }
        return {};
    }
};

// ---------------------------------------------------------------------------
// Named cases

Disturbance At(RunPoint point, Target target, std::string text = {}, bool forced = false) {
    return {point, target, forced, std::move(text)};
}

FaultPlan BlockFault(FaultKind kind, uint32_t block) { return {kind, block, 0}; }
FaultPlan Refused(uint8_t opcode) { return {FaultKind::Refused, 0, opcode}; }
FaultPlan LostQuery(uint32_t query, LostWay way) { return {FaultKind::LostQuery, 0, 0, query, way}; }

Plan Reads(Mode mode, const std::string& randomCount, const std::string& sequentialCount,
           std::vector<Disturbance> disturbances = {}) {
    Plan plan;
    plan.Test = mode;
    plan.Loaded = &kDvdRom;
    plan.RandomCount = randomCount;
    plan.SequentialCount = sequentialCount;
    plan.Disturbances = std::move(disturbances);
    return plan;
}

Plan Write(Mode mode, const DiscKind& disc, std::vector<Disturbance> disturbances = {},
           std::optional<FaultPlan> fault = std::nullopt) {
    Plan plan;
    plan.Test = mode;
    plan.Loaded = &disc;
    plan.Disturbances = std::move(disturbances);
    plan.Fault = fault;
    return plan;
}

Plan FourRounds(const DiscKind* loaded, std::vector<Disturbance> disturbances,
                std::vector<const DiscKind*> discs = {&kCdRom, &kCdRw, &kDvdRom, &kDvdRw}) {
    Plan plan;
    plan.Test = Mode::Batch;
    plan.Loaded = loaded;
    plan.Features = {0x1F, 0x2D, 0x2F};
    plan.Discs = std::move(discs);
    plan.Disturbances = std::move(disturbances);
    return plan;
}

Plan WithFault(Plan plan, FaultPlan fault) {
    plan.Fault = fault;
    return plan;
}

struct VerdictCase {
    const char* name;
    Plan plan;
    std::string verdict;  // the verdict this run ends in
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name << ": " << c.plan; }

class Verdicts : public VerdictTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdicts, FollowFromWhatTheRunDid) {
    const VerdictCase& c = GetParam();
    const Outcome outcome = RunPlan(c.plan);
    EXPECT_EQ(Judge(c.plan, outcome), "") << c.plan;
    EXPECT_EQ(outcome.Verdict, c.verdict) << c.plan << "\n" << ReadFile(dir + "/Corvan CE/Corvan_CE.LOG").value_or("");
}

using RP = RunPoint;

INSTANTIATE_TEST_SUITE_P(
    Runs, Verdicts,
    ::testing::Values(
        // The run's choice stays as START found it, whatever is clicked.
        VerdictCase{"BatchClickedWhileAFullWriteLeadsIn",
                    Write(Mode::FullWrite, kDvdRam, {At(RP::LeadIn, Target::Batch)}), "PASS !!"},
        VerdictCase{"BatchForcedWhileAFullWriteLeadsIn",
                    Write(Mode::FullWrite, kDvdRam, {At(RP::LeadIn, Target::Batch, "", true)}), "PASS !!"},
        VerdictCase{"PartialClickedDuringAFullWrite",
                    Write(Mode::FullWrite, kDvdPlusRw, {At(RP::Step, Target::Partial)}), "PASS !!"},
        VerdictCase{"ReadClickedInTheFirstBatchRound",
                    FourRounds(&kCdRom, {At(RP::Step, Target::Read)}), "PASS !!"},
        VerdictCase{"ReadForcedBetweenBatchRounds",
                    FourRounds(&kCdRom, {At(RP::AfterRound, Target::Read, "", true)}), "PASS !!"},
        VerdictCase{"WriteClickedInABatchLeadIn",
                    FourRounds(&kDvdRam, {At(RP::LeadIn, Target::Write), At(RP::Step, Target::Full)}), "PASS !!"},
        VerdictCase{"RandomCountTypedDuringItsReads",
                    Reads(Mode::RandomRead, "3", "1", {At(RP::Step, Target::RandomCount, "0", true)}), "PASS !!"},
        // Counts that run no loop: START is not offered, and pressed anyway
        // the run does not pass.
        VerdictCase{"SequentialCountX", Reads(Mode::SequentialRead, "200", "x"), "FAIL !!"},
        VerdictCase{"SequentialCountZero", Reads(Mode::SequentialRead, "200", "0"), "FAIL !!"},
        VerdictCase{"SequentialCountEmpty", Reads(Mode::SequentialRead, "200", ""), "FAIL !!"},
        VerdictCase{"SequentialCountNegative", Reads(Mode::SequentialRead, "200", "-1"), "FAIL !!"},
        VerdictCase{"RandomCountX", Reads(Mode::BothReads, "x", "1"), "FAIL !!"},
        VerdictCase{"SequentialCountOne", Reads(Mode::BothReads, "1", "1"), "PASS !!"},
        VerdictCase{"SequentialCountPastAByte", Reads(Mode::SequentialRead, "200", "300"), "PASS !!"},
        VerdictCase{"RandomCountPastThirtyTwoBitsStopped",
                    Reads(Mode::RandomRead, "4294967296", "1", {At(RP::Step, Target::Stop)}), "BREAK!!"},
        // The sequential count stays live: read again before each pass.
        VerdictCase{"SequentialCountLoweredToZeroInTheLeadIn",
                    Reads(Mode::SequentialRead, "200", "2", {At(RP::LeadIn, Target::SequentialCount, "0")}),
                    "FAIL !!"},
        VerdictCase{"SequentialCountRaisedInTheFirstPass",
                    Reads(Mode::SequentialRead, "200", "1", {At(RP::Step, Target::SequentialCount, "3")}), "PASS !!"},
        VerdictCase{"NothingChosen", Reads(Mode::NothingChosen, "200", "1"), "FAIL !!"},
        // A refused disc ends a Batch run.
        VerdictCase{"BatchRoundRefusesItsDisc", FourRounds(nullptr, {}, {&kCdRom, &kBlankCdR}), "FAIL !!"},
        // A feature query that failed is no answer: the run cannot know
        // its rounds.
        VerdictCase{"CdWritingQueryRefused", WithFault(FourRounds(&kCdRom, {}), LostQuery(1, LostWay::Refused)),
                    "FAIL !!"},
        VerdictCase{"DvdReadingQueryNeverReachedTheDrive",
                    WithFault(FourRounds(nullptr, {}), LostQuery(2, LostWay::NeverReachedTheDrive)), "FAIL !!"},
        VerdictCase{"DvdMinusWritingQueryAnsweredWithNothing",
                    WithFault(FourRounds(nullptr, {}), LostQuery(3, LostWay::NothingCameBack)), "FAIL !!"},
        // The compare finds a block read back wrong wherever it lies in its
        // chunk, and in the range's last, shorter chunk.
        VerdictCase{"CorruptFirstBlockOfAChunk",
                    Write(Mode::FullWrite, kDvdRam, {}, BlockFault(FaultKind::Corrupt, 16)), "FAIL !!"},
        VerdictCase{"CorruptMiddleBlockOfAChunk",
                    Write(Mode::FullWrite, kDvdRam, {}, BlockFault(FaultKind::Corrupt, 24)), "FAIL !!"},
        VerdictCase{"CorruptLastBlockOfAChunk",
                    Write(Mode::FullWrite, kDvdRam, {}, BlockFault(FaultKind::Corrupt, 31)), "FAIL !!"},
        VerdictCase{"CorruptLastBlockOfTheRange",
                    Write(Mode::FullWrite, kDvdRam, {}, BlockFault(FaultKind::Corrupt, kWriteBlocks - 1)), "FAIL !!"},
        VerdictCase{"RefusedCacheFlush", Write(Mode::PartialWrite, kBlankDvdR, {}, Refused(0x35)), "FAIL !!"},
        VerdictCase{"StopAfterTheRound", Write(Mode::PartialWrite, kDvdRw, {At(RP::AfterRound, Target::Stop)}),
                    "BREAK!!"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// The log names the test that ran, whatever the options show meanwhile.
TEST_F(VerdictTest, TheLogsTitleIsTheTestThatRuns) {
    const Plan plan = Write(Mode::FullWrite, kDvdRam, {At(RP::LeadIn, Target::Batch, "", true)});
    const Outcome outcome = RunPlan(plan);
    EXPECT_EQ(outcome.Verdict, "PASS !!");
    const std::string log = ReadFile(dir + "/Corvan CE/Corvan_CE.LOG").value_or("");
    EXPECT_NE(log.find("    << FULL WRITE TEST >>\n    [ TEST AREA      ] : 0 ~ 1000 \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("PARTIAL"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Generated cases

Disturbance ArbitraryDisturbance() {
    Disturbance d;
    d.At = Pick<RunPoint>({RunPoint::LeadIn, RunPoint::Step, RunPoint::AfterRound});
    d.What = Pick<Target>({Target::Batch, Target::Read, Target::Write, Target::Partial, Target::Full,
                           Target::RandomBox, Target::SequentialBox, Target::RandomCount, Target::SequentialCount,
                           Target::Stop});
    d.Forced = Pick<bool>({false, true});
    d.Text = Pick<std::string>({"1", "0", "2", "x", "", "-1"});
    return d;
}

FaultPlan ArbitraryFault(const Plan& plan) {
    FaultPlan f;
    // A corrupt block is what only the compare can see; a lost feature
    // query is a Batch run's alone.
    f.Kind = Pick<FaultKind>({{3, FaultKind::Corrupt},
                              {1, FaultKind::ReadError},
                              {1, FaultKind::WriteError},
                              {1, FaultKind::ReadMovesNothing},
                              {1, FaultKind::WriteMovesPart},
                              {1, FaultKind::Refused},
                              {plan.Test == Mode::Batch ? 3u : 0u, FaultKind::LostQuery}});
    f.Query = Pick<uint32_t>({1, 2, 3});
    f.Way = Pick<LostWay>({LostWay::Refused, LostWay::NeverReachedTheDrive, LostWay::NothingCameBack});
    // A chunk's first, middle or last block, or the range's last block.
    const uint32_t end = FirstRangeEnd(plan);
    const uint32_t chunk = static_cast<uint32_t>(Below((end + 15) / 16));
    const uint32_t offset = Pick<uint32_t>({0, 8, 15});
    f.Block = Pick<uint32_t>({std::min(chunk * 16 + offset, end - 1), end - 1});
    f.Opcode = Pick<uint8_t>({0x35, 0x5B, 0x04, 0xA1, 0x55, 0x00});
    return f;
}

Plan ArbitraryPlan() {
    Plan plan;
    plan.Test = Pick<Mode>({Mode::PartialWrite, Mode::RandomRead, Mode::SequentialRead, Mode::BothReads,
                            Mode::FullWrite, Mode::Batch, Mode::NothingChosen});
    switch (plan.Test) {
        case Mode::Batch: {
            plan.Features = Pick<std::vector<uint16_t>>({{}, {0x1F}, {0x2D}, {0x1F, 0x2D}, {0x1F, 0x2D, 0x2F}});
            plan.Loaded = Pick<const DiscKind*>({nullptr, &kCdRom, &kDvdRam});
            for (const BatchRound* round : RoundsFor(plan.Features)) {
                const bool takes = Pick<bool>({{5, true}, {1, false}});
                plan.Discs.push_back(Pick(takes ? round->Takes : round->Refuses));
            }
            break;
        }
        case Mode::PartialWrite:
        case Mode::FullWrite:
            plan.Loaded = Pick(kWriteDiscs);
            break;
        default:
            plan.Loaded = Pick(kReadDiscs);
            plan.RandomCount = Pick<std::string>(
                {{6, "1"}, {2, "3"}, {1, "0"}, {1, "x"}, {1, ""}, {1, "-1"}, {1, "05"}, {1, "9x"}, {1, "5000"}});
            plan.SequentialCount = Pick<std::string>(
                {{6, "1"}, {2, "2"}, {1, "0"}, {1, "x"}, {1, ""}, {1, "-1"}, {1, "05"}, {1, "9x"}, {1, "300"}});
            break;
    }
    plan.Disturbances = *rc::gen::container<std::vector<Disturbance>>(Below(3), rc::gen::exec(ArbitraryDisturbance));
    if (Pick<bool>({false, true})) plan.Fault = ArbitraryFault(plan);
    return plan;
}

RC_GTEST_FIXTURE_PROP(VerdictTest, EveryPassIsBackedByTheCommandLog, ()) {
    const Plan plan = *rc::gen::exec(ArbitraryPlan);
    const Outcome outcome = RunPlan(plan);
    const std::string why = Judge(plan, outcome);
    if (!why.empty()) RC_FAIL(why + " (verdict " + outcome.Verdict + ")");
}

}  // namespace
