// The drive ends holding the whole image that the window showed and the
// verdict judged, however the download came about and whatever disturbed
// it.  Downloads come about from each start (plain, "AUTORUN.BIN", a ".BIN"
// path, "-TEST", "-LIVE", "-NOCHECK"), with one drive or two, after files
// opened, refused, and written over or removed on disk before the
// unattended press, between an open and the button, and during the
// download; after a download refused (a disc) and pressed again; after a
// restart refused, a second time.  The drive refuses a chunk at the first,
// middle or last chunk.  Each press is judged on the simulated drive's
// command log (every chunk sent is the shown file's, in its own chunks, to
// the selected drive, and only when the drive as it is now takes the file)
// and the firmware it holds afterwards; the window's verdict and versions
// against the drive as it is now; the exit status and the step log against
// both.  Named cases first, then generated ones, shrunk to the smallest
// plan that breaks the rule.  The signals that would end the program
// during the flash run the real program, below.
#include "PelmoraTestSupport.h"
#include "support/Properties.h"

#include <signal.h>

#include <cstring>
#include <map>
#include <ostream>
#include <sstream>

#include "download/Atapilib.h"
#include "download/FirmwareFile.h"
#include "download/Fwlib.h"

namespace {

using namespace pelmoratest;

// ---------------------------------------------------------------------------
// Files

// The images a plan puts on disk.  The first drive is a SIMDRIVE at 1.00
// with code SDA, the second an OTHERDRV at 2.00 with code SDB.
struct PoolImage {
    const char* Name;
    sim::FirmwareImageLayout Layout;
    std::optional<uint8_t> TrailerChunkCount;  // a trailer that does not fit the size
};

sim::FirmwareImageLayout Layout(const char* revision, uint32_t seed) {
    sim::FirmwareImageLayout layout;
    layout.Revision = revision;
    layout.Seed = seed;
    return layout;
}

const std::vector<PoolImage>& Pool() {
    static const std::vector<PoolImage> pool = [] {
        std::vector<PoolImage> images;
        images.push_back({"fits 1.01", Layout("1.01", 1), {}});
        sim::FirmwareImageLayout newer = Layout("1.10", 2);
        newer.ChunkKiB = 16;
        newer.ChunkCount = 9;
        images.push_back({"fits 1.10 in 9 chunks", newer, {}});
        images.push_back({"older 0.90", Layout("0.90", 3), {}});
        sim::FirmwareImageLayout sdb = Layout("1.02", 4);
        sdb.Code = "SDB";
        sdb.Type = 3;  // the code is not compared
        sdb.ChunkKiB = 48;
        sdb.ChunkCount = 3;
        sdb.LastChunkKiB = 8;
        images.push_back({"code SDB uncompared 1.02", sdb, {}});
        sim::FirmwareImageLayout sda = Layout("1.05", 5);
        images.push_back({"code SDA 1.05", sda, {}});
        sim::FirmwareImageLayout refused = Layout("6.66", 6);
        refused.Code = "XYZ";
        refused.FcMarker = true;
        refused.FcCode[0] = 0x99;
        refused.FcCode[1] = 0x99;
        images.push_back({"code XYZ FC 9999", refused, {}});
        images.push_back({"size rule fails", Layout("1.01", 7), uint8_t{5}});
        sim::FirmwareImageLayout second = Layout("2.01", 8);
        second.Model = "OTHERDRVDVD-RW SD-2000";
        second.Code = "SDB";
        second.ChunkCount = 3;
        images.push_back({"second drive 2.01", second, {}});
        return images;
    }();
    return pool;
}

std::vector<uint8_t> PoolBytes(size_t index) {
    const PoolImage& image = Pool()[index];
    std::vector<uint8_t> bytes = sim::BuildFirmwareImage(image.Layout);
    if (image.TrailerChunkCount) bytes[bytes.size() - sim::kTrailerBytes + 29] = *image.TrailerChunkCount;
    return bytes;
}

// What a plan puts at a file's name.
struct Content {
    enum Kind { Image, Missing, Directory, Cut } What = Image;
    size_t Index = 0;  // Image: the pool's image; Cut: the image cut to 40 KiB
};

std::ostream& operator<<(std::ostream& out, const Content& c) {
    switch (c.What) {
        case Content::Image: return out << '"' << Pool()[c.Index].Name << '"';
        case Content::Missing: return out << "nothing";
        case Content::Directory: return out << "a directory";
        case Content::Cut: return out << '"' << Pool()[c.Index].Name << "\" cut to 40 KiB";
    }
    return out;
}

enum class FileAt { A, B, StartFile };

enum class Way { Plain, AutoRun, BinPath, Test, Live, NoCheck, NoCheckWithAutoRun };

const char* NameOf(Way start) {
    switch (start) {
        case Way::Plain: return "plain start";
        case Way::AutoRun: return "AUTORUN.BIN";
        case Way::BinPath: return "a .BIN path";
        case Way::Test: return "-TEST";
        case Way::Live: return "-LIVE";
        case Way::NoCheck: return "-NOCHECK";
        case Way::NoCheckWithAutoRun: return "-NOCHECK with AUTORUN.BIN";
    }
    return "";
}

bool HasStartFile(Way start) { return start != Way::Plain && start != Way::NoCheck; }
bool Unattended(Way start) { return HasStartFile(start); }
bool TestMode(Way start) { return start == Way::Test || start == Way::Live; }
bool Closes(Way start) { return TestMode(start) || start == Way::BinPath; }

std::string PathOf(FileAt file, Way start) {
    switch (file) {
        case FileAt::A: return "fw/A.BIN";
        case FileAt::B: return "fw/B.BIN";
        case FileAt::StartFile: return start == Way::BinPath ? "fw/START.BIN" : "AUTORUN.BIN";
    }
    return "";
}

// ---------------------------------------------------------------------------
// Plans

enum class FaultAt { None, First, Middle, Last };

const char* NameOf(FaultAt fault) {
    switch (fault) {
        case FaultAt::None: return "";
        case FaultAt::First: return " (the drive refuses the first chunk)";
        case FaultAt::Middle: return " (the drive refuses the middle chunk)";
        case FaultAt::Last: return " (the drive refuses the last chunk)";
    }
    return "";
}

struct Step {
    enum Kind { Write, Open, Select, Disc, Press } What = Press;
    FileAt File = FileAt::A;                   // Write, Open
    Content With;                              // Write
    int Line = 0;                              // Select
    FaultAt Fault = FaultAt::None;             // Press
    std::optional<Content> WriteOverDuring;    // Press: the shown file's name, at the second chunk
};

std::ostream& operator<<(std::ostream& out, const Step& s) {
    const char* files[] = {"A.BIN", "B.BIN", "the start file"};
    const char* file = files[static_cast<int>(s.File)];
    switch (s.What) {
        case Step::Write: return out << "put " << s.With << " at " << file;
        case Step::Open: return out << "open " << file;
        case Step::Select: return out << "select drive line " << s.Line;
        case Step::Disc: return out << "a disc into the selected drive";
        case Step::Press:
            out << "press download" << NameOf(s.Fault);
            if (s.WriteOverDuring) out << ", the file written over with " << *s.WriteOverDuring << " during it";
            return out;
    }
    return out;
}

struct Plan {
    Way Begin = Way::Plain;
    bool SecondDrive = false;
    bool DiscAtStart = false;
    bool RestartAccepted = false;
    size_t StartImage = 0;                   // at the start file, for the starts that have one
    Content A{Content::Image, 0};
    Content B{Content::Image, 1};
    std::vector<Step> BeforeTheTimer;        // Write steps between the unattended open and its press
    std::vector<Step> Steps;
};

std::ostream& operator<<(std::ostream& out, const Plan& p) {
    out << NameOf(p.Begin) << (p.SecondDrive ? ", two drives" : ", one drive")
        << (p.DiscAtStart ? ", a disc in the first" : "") << ", restart "
        << (p.RestartAccepted ? "accepted" : "refused");
    if (HasStartFile(p.Begin)) out << ", start file \"" << Pool()[p.StartImage].Name << '"';
    out << ", A.BIN " << p.A << ", B.BIN " << p.B;
    for (const Step& s : p.BeforeTheTimer) out << "; before the timer: " << s;
    for (const Step& s : p.Steps) out << "; " << s;
    return out;
}

// ---------------------------------------------------------------------------
// The model: what the program knows, and what it must do with it.

// The drive's identity as INQUIRY and the identity query give it now.
FirmwareIdentity IdentityNow(const sim::SimDrive& drive) {
    FirmwareIdentity id;
    const sim::DriveConfig& c = drive.Config();
    const std::string model = (c.Vendor + std::string(8, ' ')).substr(0, 8) + (c.Product + std::string(16, ' ')).substr(0, 16);
    std::memcpy(id.Model, model.data(), kModelLength);
    const std::string revision = drive.FirmwareState().BootCode ? "BOOT" : drive.FirmwareState().Revision;
    std::memcpy(id.Revision, revision.data(), kRevisionLength);
    std::memcpy(id.Code, UpperCased(c.Code).data(), kCodeLength);
    std::memcpy(id.FcCode, c.FcCode, 2);
    return id;
}

bool DiscReady(const sim::SimDrive& drive) { return drive.Config().DiscLoaded && !drive.TrayOpen(); }

// The file the window shows: its name, its bytes when it was opened, and
// their judgement.
struct ShownFile {
    std::string Label;  // "A.BIN (128 K)"
    std::vector<uint8_t> Bytes;
    FirmwareFileInfo Info;
};

// The chunks of a judged file as the download sends them: (byte 5, bytes).
std::vector<std::pair<int, std::vector<uint8_t>>> ChunksOf(const ShownFile& file) {
    std::vector<std::pair<int, std::vector<uint8_t>>> chunks;
    const FirmwareFileInfo& info = file.Info;
    size_t at = 0;
    for (int i = 0; i < info.ChunkCount; ++i) {
        const bool last = i == info.ChunkCount - 1 && i != 0;
        const size_t length = static_cast<size_t>(last ? info.LastChunkKiB : info.ChunkKiB) * 1024;
        const int byte5 = i == 0 ? kChunkFirst : last ? info.LastChunkKiB : kChunkMiddle;
        chunks.emplace_back(byte5, std::vector<uint8_t>(file.Bytes.begin() + static_cast<long>(at),
                                                        file.Bytes.begin() + static_cast<long>(at + length)));
        at += length;
    }
    return chunks;
}

// The 1-based chunk a fault hits in a file of n chunks.
int ChunkOf(FaultAt fault, int n) {
    switch (fault) {
        case FaultAt::None: return 0;
        case FaultAt::First: return 1;
        case FaultAt::Middle: return (n + 1) / 2;
        case FaultAt::Last: return n;
    }
    return 0;
}

bool IsChunkWrite(const sim::LoggedCommand& command) {
    return command.Cdb.size() >= 3 && command.Cdb[0] == 0xFF && command.Cdb[1] == 0x00 && command.Cdb[2] == 0x01;
}

class FlashedAsShownTest : public PelmoraTest {
protected:
    // Runs the plan; "" when every press went as the rule says, else why not.
    std::string Run(const Plan& plan) {
        plan_ = &plan;
        sim::SimDrive& first = AttachDrive('d');
        drives_ = {&first};
        if (plan.SecondDrive) {
            sim::DriveConfig config;
            config.Vendor = "OTHERDRV";
            config.Product = "DVD-RW SD-2000";
            config.Revision = "2.00";
            config.Code = "SDB";
            drives_.push_back(&AttachDrive('e', config));
        }
        for (sim::SimDrive* drive : drives_) drive->SetLogLimits(sim::SimDrive::kDefaultLogCapacity, 65536);
        if (plan.DiscAtStart) first.InsertDisc(true);
        machine.RestartAccepted = plan.RestartAccepted;
        machine.CommandLine = CommandLine(plan.Begin);
        Put(FileAt::A, plan.A);
        Put(FileAt::B, plan.B);
        if (HasStartFile(plan.Begin)) Put(FileAt::StartFile, {Content::Image, plan.StartImage});
        options_ = plan.Begin == Way::BinPath || plan.Begin == Way::NoCheck ||
                           plan.Begin == Way::NoCheckWithAutoRun
                       ? OptNoCheck
                       : 0;

        Start();
        if (Unattended(plan.Begin)) UnattendedOpen();
        if (!why_.empty()) return why_;
        if (Ended() != ended_) return Say("start-up ", ended_ ? "did not end the program" : "ended the program");
        for (const Step& step : plan.BeforeTheTimer) Do(step);
        if (Unattended(plan.Begin) && !ended_) {
            ExpectWindowShows("the unattended press");
            Press({}, [] {});
        } else if (!ended_) {
            if (!Settle()) return Say("start-up ", "never settled");
        }
        for (const Step& step : plan.Steps) {
            if (ended_ || !why_.empty()) break;
            Do(step);
        }
        return why_;
    }

private:
    static std::string CommandLine(Way start) {
        switch (start) {
            case Way::BinPath: return "Pelmora.exe fw/START.BIN";
            case Way::Test: return "Pelmora.exe -TEST";
            case Way::Live: return "Pelmora.exe -LIVE";
            case Way::NoCheck:
            case Way::NoCheckWithAutoRun: return "Pelmora.exe -NOCHECK";
            default: return "Pelmora.exe";
        }
    }

    std::string Say(const std::string& where, const std::string& what) {
        if (why_.empty()) why_ = where + what;
        return why_;
    }

    void Put(FileAt file, const Content& content) {
        const std::string path = PathOf(file, plan_->Begin);
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path());
        switch (content.What) {
            case Content::Missing: break;
            case Content::Directory: fs::create_directory(path); break;
            case Content::Image:
            case Content::Cut: {
                std::vector<uint8_t> bytes = PoolBytes(content.Index);
                if (content.What == Content::Cut) bytes.resize(40 * 1024);
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                break;
            }
        }
    }

    // The file's bytes now, as the model reads them (nothing for a
    // directory or no file).
    std::optional<std::vector<uint8_t>> BytesAt(const std::string& path) const {
        if (!fs::is_regular_file(path)) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    DownloadState Verdict(const FirmwareFileInfo& info, const sim::SimDrive& drive) const {
        const FirmwareIdentity now = IdentityNow(drive);
        const auto options = static_cast<OptionFlags>(options_ | info.Flags);
        return FwLib.CheckFirmwareFile(options, now, info.Identity, drive.Config().AnswersDriveCodeQuery ? 1 : 0,
                                       FwLib.IsBootCode(now.Revision) ? 1 : 0);
    }

    static bool Fits(DownloadState state) { return state == StateOk || state == StateOldVersion; }

    // Judges the bytes at a path as an open does: the window shows them when
    // they are usable and the verdict on the drive lets them through.
    void JudgeOpen(FileAt at, const sim::SimDrive& drive) {
        const std::string path = PathOf(at, plan_->Begin);
        file_.reset();
        const std::optional<std::vector<uint8_t>> bytes = BytesAt(path);
        if (!bytes) {
            state_ = StateFileNotOpened;
            return;
        }
        FirmwareFileInfo info = JudgeFirmwareImage(*bytes);
        if (!info.Usable) {
            state_ = StateFileNotOpened;
            return;
        }
        state_ = Verdict(info, drive);
        if (!Fits(state_)) return;
        const std::string name = UpperCased(fs::path(path).filename().string());
        file_ = ShownFile{name + " (" + std::to_string(bytes->size() / 1024) + " K)", *bytes, std::move(info)};
        shownAt_ = at;
    }

    // Start-up's open of the start file: the first drive line that takes it.
    void UnattendedOpen() {
        for (size_t line = 0; line < drives_.size(); ++line) {
            JudgeOpen(FileAt::StartFile, *drives_[line]);
            if (file_) {
                line_ = static_cast<int>(line);
                return;
            }
        }
        // No drive takes it: the program has said so and closed.
        ended_ = true;
        exit_ = state_;
    }

    // What the window shows is the model's file, judged against the drive as
    // it is now.
    void ExpectWindowShows(const std::string& when) {
        if (ended_) return;
        if (MainForm->ComboBoxDrv->currentIndex() != line_) {
            Say(when, ": the drive list shows line " + std::to_string(MainForm->ComboBoxDrv->currentIndex()) +
                          " for line " + std::to_string(line_));
            return;
        }
        if (MainForm->State != state_) {
            Say(when, ": the window's state is " + std::to_string(MainForm->State) + ", judged against the drive now " +
                          std::to_string(state_));
            return;
        }
        if (!file_) return;
        const std::string label = MainForm->StaticTextDnFileInfo->text().toStdString();
        const std::string revision = MainForm->LabelNewVerInfo->text().toStdString();
        const std::string current = MainForm->LabelCurVerInfo->text().toStdString();
        const std::string fileRevision(file_->Info.Identity.Revision);
        const std::string driveRevision(IdentityNow(*drives_[static_cast<size_t>(line_)]).Revision);
        if (label != file_->Label || revision != fileRevision || current != driveRevision)
            Say(when, ": the window shows \"" + label + "\", " + current + " -> " + revision + " for \"" +
                          file_->Label + "\", " + driveRevision + " -> " + fileRevision);
    }

    void Do(const Step& step) {
        if (ended_) return;
        std::ostringstream what;
        what << step;
        switch (step.What) {
            case Step::Write: Put(step.File, step.With); return;
            case Step::Open: {
                dialogs.QueueOpenFile(PathOf(step.File, plan_->Begin));
                JudgeOpen(step.File, *drives_[static_cast<size_t>(line_)]);
                MainForm->SpeedButtonSearchClick();
                if (!Settle()) Say(what.str(), " never settled");
                ExpectWindowShows(what.str());
                return;
            }
            case Step::Select: {
                if (step.Line >= static_cast<int>(drives_.size())) return;
                MainForm->ComboBoxDrv->setCurrentIndex(step.Line);
                MainForm->ComboBoxDrvChange();
                if (step.Line != line_) file_.reset();
                line_ = step.Line;
                ExpectWindowShows(what.str());
                return;
            }
            case Step::Disc: drives_[static_cast<size_t>(line_)]->InsertDisc(true); return;
            case Step::Press:
                ExpectWindowShows(what.str());
                Press(step, [] { MainForm->SpeedButtonDownClick(); });
                return;
        }
    }

    // One press of the download button (by the user, or by the unattended
    // timer inside `press`), checked against the model.
    void Press(const Step& step, const std::function<void()>& press) {
        std::ostringstream said;
        said << "press " << presses_++ << " (" << step << ")";
        const std::string where = said.str();
        sim::SimDrive& drive = *drives_[static_cast<size_t>(line_)];
        const bool test = TestMode(plan_->Begin);

        // What must happen.
        enum class Expect { Download, Refused, Ends } expect = Expect::Download;
        DownloadState refusal{};
        if (DiscReady(drive)) {
            refusal = StateDiscPresent;
        } else if (!Fits(state_)) {
            refusal = state_;
        } else if (!file_) {
            refusal = StateNoFile;
        }
        if (refusal != DownloadState{}) {
            // A disc, no file, or no fit: the window says so; in a test mode
            // a disc and no file end the run.
            expect = test && (refusal == StateDiscPresent || refusal == StateNoFile) ? Expect::Ends : Expect::Refused;
            if (refusal == StateCodeMismatch || refusal == StateModelMismatch || refusal == StateFcCodeMismatch)
                file_.reset();
        }
        // The verdict the window gave must be the one on the drive as it is.
        if (expect == Expect::Download && !Fits(Verdict(file_->Info, drive))) {
            Say(where, ": the drive as it is now does not take the file");
            return;
        }

        const uint64_t before = drive.FirmwareState().ImageHash;
        const std::vector<std::pair<int, std::vector<uint8_t>>> chunks =
            file_ ? ChunksOf(*file_) : std::vector<std::pair<int, std::vector<uint8_t>>>{};
        const int faultAt = ChunkOf(step.Fault, static_cast<int>(chunks.size()));
        const FileAt shownAt = shownAt_;
        int seen = 0;
        for (sim::SimDrive* d : drives_) d->ClearLog();
        drive.ObserveCommands([&](const uint8_t* cdb, uint8_t) {
            if (!(cdb[0] == 0xFF && cdb[1] == 0x00 && cdb[2] == 0x01)) return;
            ++seen;
            if (seen == faultAt) {
                sim::Fault fault = NthCommandFails(drive.CommandCount() + 1);
                fault.Once = true;
                drive.AddFault(fault);
            }
            if (seen == 2 && step.WriteOverDuring) Put(shownAt, *step.WriteOverDuring);
        });
        press();
        const bool settled = Settle();
        drive.ObserveCommands(nullptr);
        if (!settled) {
            Say(where, " never settled");
            return;
        }

        // What went to the drives.
        std::vector<std::pair<int, std::vector<uint8_t>>> sent;
        for (const sim::LoggedCommand& command : drive.LogSnapshot())
            if (IsChunkWrite(command)) sent.emplace_back(command.Cdb[5], command.DataOut);
        for (sim::SimDrive* other : drives_) {
            if (other == &drive) continue;
            for (const sim::LoggedCommand& command : other->LogSnapshot())
                if (IsChunkWrite(command)) Say(where, ": a chunk went to the drive that is not selected");
        }
        if (expect != Expect::Download) {
            if (!sent.empty()) Say(where, ": chunks went out though the download was refused");
            if (expect == Expect::Ends) {
                ended_ = true;
                exit_ = refusal;
                lastLogLine_ = refusal == StateDiscPresent ? "E4" : "E1";
            }
            CheckEnd(where);
            return;
        }
        const size_t wanted = faultAt != 0 ? static_cast<size_t>(faultAt) : chunks.size();
        if (sent.size() != wanted) {
            Say(where, ": " + std::to_string(sent.size()) + " chunks went out for " + std::to_string(wanted));
            return;
        }
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] != chunks[i]) {
                Say(where, ": chunk " + std::to_string(i + 1) + " is not the shown file's (" +
                               std::to_string(sent[i].second.size()) + " bytes, byte 5 " +
                               std::to_string(sent[i].first) + ")");
                return;
            }
        }
        // The drive takes a whole image made for it.
        const bool madeForIt = std::memcmp(file_->Info.Identity.Model, IdentityNow(drive).Model, kModelLength) == 0;
        const DownloadState result = faultAt == 0 && madeForIt ? StateOk : StateDownloadFail;
        if (MainForm->ThreadResult != result) Say(where, ": the download's result is " + std::to_string(MainForm->ThreadResult));
        const uint64_t holds = drive.FirmwareState().ImageHash;
        if (result == StateOk && holds != sim::FirmwareImageHash(file_->Bytes))
            Say(where, ": the drive does not hold the shown file");
        if (result != StateOk && holds != before) Say(where, ": a failed download changed the drive's image");
        lastLogLine_ = result == StateOk ? "COMPLETE" : "E7";
        exit_ = result == StateOk ? 0 : result;
        downloaded_ = true;
        if (Closes(plan_->Begin) || plan_->RestartAccepted) {
            ended_ = true;
        } else {
            // The window stays: the drive is read again and the file judged
            // again against it.
            if (file_) state_ = Verdict(file_->Info, drive);
            ExpectWindowShows(where + ", afterwards");
        }
        CheckEnd(where);
    }

    void CheckEnd(const std::string& where) {
        if (Ended() != ended_) {
            Say(where, ended_ ? ": the program did not end" : ": the program ended");
            return;
        }
        if (!ended_) return;
        if ((downloaded_ || exit_ != 0) && MainForm->ExitStatus() != exit_)
            Say(where, ": exit status " + std::to_string(MainForm->ExitStatus()) + " for " + std::to_string(exit_));
        const std::optional<std::string> log =
            plan_->Begin == Way::Test ? FlashTestLog()
            : plan_->Begin == Way::Live || plan_->Begin == Way::BinPath ? std::optional<std::string>(WorkLog())
                                                                             : std::nullopt;
        if (log && !lastLogLine_.empty()) {
            const std::optional<Lines> lines = ReadLines(*log);
            if (!lines || lines->empty() || lines->back() != lastLogLine_)
                Say(where, ": the step log does not end in " + lastLogLine_);
        }
    }

    const Plan* plan_ = nullptr;
    std::vector<sim::SimDrive*> drives_;
    OptionFlags options_ = 0;
    int line_ = 0;
    DownloadState state_ = StateOk;
    std::optional<ShownFile> file_;
    FileAt shownAt_ = FileAt::A;
    bool ended_ = false;
    bool downloaded_ = false;
    int exit_ = 0;
    std::string lastLogLine_;
    int presses_ = 1;
    std::string why_;
};

// ---------------------------------------------------------------------------
// Named cases

Step Open(FileAt file) {
    Step s;
    s.What = Step::Open;
    s.File = file;
    return s;
}

Step Write(FileAt file, Content with) {
    Step s;
    s.What = Step::Write;
    s.File = file;
    s.With = with;
    return s;
}

Step PressDownload(FaultAt fault = FaultAt::None, std::optional<Content> writeOver = std::nullopt) {
    Step s;
    s.What = Step::Press;
    s.Fault = fault;
    s.WriteOverDuring = writeOver;
    return s;
}

Step SelectLine(int line) {
    Step s;
    s.What = Step::Select;
    s.Line = line;
    return s;
}

Step DiscIn() {
    Step s;
    s.What = Step::Disc;
    return s;
}

Content ImageOf(size_t index) { return {Content::Image, index}; }

// Indices into the pool.
constexpr size_t kFits101 = 0, kFits110 = 1, kOlder090 = 2, kCodeSdb = 3, kCodeSda105 = 4, kRefusedXyz = 5,
                 kSizeRuleFails = 6, kSecondDrive201 = 7;

struct NamedPlan {
    const char* Name;
    Plan P;
};

void PrintTo(const NamedPlan& c, std::ostream* out) { *out << c.Name << ": " << c.P; }

Plan MakePlan(Way begin, std::vector<Step> steps, Content a = ImageOf(kFits101), Content b = ImageOf(kFits110)) {
    Plan p;
    p.Begin = begin;
    p.A = a;
    p.B = b;
    p.Steps = std::move(steps);
    return p;
}

std::vector<NamedPlan> NamedPlans() {
    std::vector<NamedPlan> plans;
    // A ".BIN" start refused by a disc; another file is opened and sent.
    Plan bin = MakePlan(Way::BinPath, {Open(FileAt::A), PressDownload()}, ImageOf(kCodeSda105));
    bin.DiscAtStart = true;
    plans.push_back({"BinPathRefusedByADiscThenAFileOfTheSameLayout", bin});
    bin.Steps = {Open(FileAt::B), PressDownload()};
    plans.push_back({"BinPathRefusedByADiscThenAFileOfAnotherLayout", bin});
    // The file on disk changes after it was judged.
    plans.push_back({"WrittenOverBetweenTheOpenAndTheButton",
                     MakePlan(Way::Plain, {Open(FileAt::A), Write(FileAt::A, ImageOf(kRefusedXyz)), PressDownload()})});
    plans.push_back({"RemovedBetweenTheOpenAndTheButton",
                     MakePlan(Way::Plain, {Open(FileAt::A), Write(FileAt::A, {Content::Missing, 0}), PressDownload()})});
    plans.push_back({"WrittenOverDuringTheDownload",
                     MakePlan(Way::Plain, {Open(FileAt::B), PressDownload(FaultAt::None, ImageOf(kRefusedXyz))})});
    Plan live = MakePlan(Way::Live, {});
    live.BeforeTheTimer = {Write(FileAt::StartFile, ImageOf(kRefusedXyz))};
    plans.push_back({"LiveStartFileWrittenOverBeforeTheTimer", live});
    Plan test = MakePlan(Way::Test, {});
    test.BeforeTheTimer = {Write(FileAt::StartFile, {Content::Cut, kFits101})};
    plans.push_back({"TestStartFileCutBeforeTheTimer", test});
    // A refused restart: the drive is another now.
    plans.push_back({"RestartRefusedThenAnOlderFile",
                     MakePlan(Way::Plain, {Open(FileAt::A), PressDownload(), Open(FileAt::B), PressDownload()},
                              ImageOf(kFits110), ImageOf(kCodeSda105))});
    plans.push_back({"RestartRefusedThenACodeTheNewFirmwareRefuses",
                     MakePlan(Way::Plain, {Open(FileAt::A), PressDownload(), Open(FileAt::B), PressDownload()},
                              ImageOf(kCodeSdb), ImageOf(kCodeSda105))});
    plans.push_back({"RestartRefusedThenTheSameFileAgain",
                     MakePlan(Way::Plain, {Open(FileAt::A), PressDownload(), PressDownload()})});
    Plan autoRun = MakePlan(Way::AutoRun, {Open(FileAt::B), PressDownload()}, ImageOf(kFits101), ImageOf(kOlder090));
    autoRun.StartImage = kFits110;
    plans.push_back({"AutoRunRestartRefusedThenAnOlderFile", autoRun});
    // A disc refuses the download; pressed again, it goes.
    Plan disc = MakePlan(Way::Plain, {Open(FileAt::A), PressDownload(), PressDownload()});
    disc.DiscAtStart = true;
    plans.push_back({"RefusedForADiscThenPressedAgain", disc});
    plans.push_back({"ADiscInsertedBetweenTwoDownloads",
                     MakePlan(Way::Plain, {Open(FileAt::A), PressDownload(), DiscIn(), PressDownload(), PressDownload()})});
    // The second of two drives.
    Plan second = MakePlan(Way::AutoRun, {});
    second.SecondDrive = true;
    second.StartImage = kSecondDrive201;
    plans.push_back({"SecondDriveFromTheUnattendedOpen", second});
    Plan byHand = MakePlan(Way::Plain, {SelectLine(1), Open(FileAt::A), PressDownload(), SelectLine(0), PressDownload()},
                           ImageOf(kSecondDrive201));
    byHand.SecondDrive = true;
    plans.push_back({"SecondDriveSelectedByHandThenTheFirst", byHand});
    // The drive refuses a chunk; a second download follows from its boot code.
    for (const auto& [name, fault] : {std::pair{"FirstChunkRefusedThenAgain", FaultAt::First},
                                      std::pair{"MiddleChunkRefusedThenAgain", FaultAt::Middle},
                                      std::pair{"LastChunkRefusedThenAgain", FaultAt::Last}})
        plans.push_back({name, MakePlan(Way::Plain, {Open(FileAt::B), PressDownload(fault), PressDownload()})});
    Plan liveFault = MakePlan(Way::Live, {});
    liveFault.BeforeTheTimer = {};
    plans.push_back({"LiveCompletes", liveFault});
    plans.push_back({"NoCheckSendsAFileTheDriveRefusesAtItsLastChunk",
                     MakePlan(Way::NoCheck, {Open(FileAt::A), PressDownload()}, ImageOf(kSecondDrive201))});
    return plans;
}

class FlashedAsShown : public FlashedAsShownTest, public ::testing::WithParamInterface<NamedPlan> {};

TEST_P(FlashedAsShown, TheDriveTakesWhatTheWindowShowed) {
    const NamedPlan& c = GetParam();
    EXPECT_EQ(Run(c.P), "") << c.P;
}

INSTANTIATE_TEST_SUITE_P(Plans, FlashedAsShown, ::testing::ValuesIn(NamedPlans()),
                         [](const ::testing::TestParamInfo<NamedPlan>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Generated cases

using testsupport::Below;
using testsupport::Pick;

// Mostly images the first drive takes, as a user opens mostly those.
Content ArbitraryContent() {
    const auto kind = Pick<Content::Kind>(
        {{10, Content::Image}, {1, Content::Missing}, {1, Content::Directory}, {1, Content::Cut}});
    return {kind, Pick<size_t>({{3, kFits101}, {3, kFits110}, {1, kOlder090}, {2, kCodeSdb}, {2, kCodeSda105},
                                {1, kRefusedXyz}, {1, kSizeRuleFails}, {1, kSecondDrive201}})};
}

FileAt ArbitraryFile() { return Pick<FileAt>({{4, FileAt::A}, {4, FileAt::B}, {1, FileAt::StartFile}}); }

Step ArbitraryPress() {
    Step s;
    s.What = Step::Press;
    s.Fault = Pick<FaultAt>({{6, FaultAt::None}, {1, FaultAt::First}, {1, FaultAt::Middle}, {1, FaultAt::Last}});
    if (Pick<bool>({{3, false}, {1, true}})) s.WriteOverDuring = ArbitraryContent();
    return s;
}

// One thing the user or another program does; an open is often followed by
// the button.
std::vector<Step> ArbitraryDoing() {
    const auto what = Pick<Step::Kind>({{3, Step::Press}, {5, Step::Open}, {2, Step::Write}, {1, Step::Select},
                                        {1, Step::Disc}});
    Step s;
    s.What = what;
    switch (what) {
        case Step::Write:
            s.File = ArbitraryFile();
            s.With = ArbitraryContent();
            break;
        case Step::Open:
            s.File = ArbitraryFile();
            if (Pick<bool>({{1, false}, {2, true}})) return {s, ArbitraryPress()};
            break;
        case Step::Select: s.Line = static_cast<int>(Below(2)); break;
        case Step::Disc: break;
        case Step::Press: return {ArbitraryPress()};
    }
    return {s};
}

Plan ArbitraryPlan() {
    Plan p;
    p.Begin = Pick<Way>({{1, Way::Plain}, {1, Way::AutoRun}, {1, Way::BinPath}, {1, Way::Test},
                           {1, Way::Live}, {1, Way::NoCheck}, {1, Way::NoCheckWithAutoRun}});
    p.SecondDrive = Pick<bool>({{1, false}, {1, true}});
    p.DiscAtStart = Pick<bool>({{4, false}, {1, true}});
    p.RestartAccepted = Pick<bool>({{3, false}, {1, true}});
    p.StartImage = Pick<size_t>({{2, kFits101}, {1, kFits110}, {1, kOlder090}, {1, kCodeSdb}, {1, kSecondDrive201}});
    p.A = ArbitraryContent();
    p.B = ArbitraryContent();
    if (Unattended(p.Begin)) {
        p.BeforeTheTimer = *rc::gen::container<std::vector<Step>>(Below(2), rc::gen::exec([] {
            Step s;
            s.What = Step::Write;
            s.File = Pick<FileAt>({{1, FileAt::StartFile}, {1, FileAt::A}});
            s.With = ArbitraryContent();
            return s;
        }));
    }
    for (const std::vector<Step>& doing :
         *rc::gen::container<std::vector<std::vector<Step>>>(Below(5), rc::gen::exec(ArbitraryDoing)))
        p.Steps.insert(p.Steps.end(), doing.begin(), doing.end());
    return p;
}

RC_GTEST_FIXTURE_PROP(FlashedAsShownTest, EveryDownloadSendsTheShownFileAsJudged, ()) {
    const Plan plan = *rc::gen::exec(ArbitraryPlan);
    const std::string why = Run(plan);
    if (why.empty()) return;
    // A failing case ends the property's body by an exception, past the
    // fixture's own tear-down: the program goes now, or the cases tried
    // while shrinking would start on what it left.
    TearDown();
    RC_FAIL(why);
}

// ---------------------------------------------------------------------------
// Signals, on the real program

// A start of the program on a simulated machine that sends it signals at
// chosen moments of the download (simdrive/MACHINE.md).
struct SignalCase {
    std::string Name;
    std::string CommandLine;
    std::string StartFile;  // where the image lies
    sim::FirmwareImageLayout Image;
    std::string DriveSettings;  // besides the drive's identity
    std::vector<std::string> Signals;  // "signal" lines of the machine, without the keyword
    std::string Restart;  // accept or refuse
    int Status;
    std::string LastLogLine;  // "" when the start keeps no log
    std::string Held;         // the signal said to have been held, "" none
    bool Takes;               // the drive ends holding the image
    std::string Until;        // the test sends SIGINT once this appears on stderr
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.Name; }

constexpr const char* kLive = "Pelmora.exe -LIVE";
constexpr const char* kTest = "Pelmora.exe -TEST";
constexpr const char* kBinPath = "Pelmora.exe fw/NEW.BIN";
constexpr const char* kPlain = "Pelmora.exe";

// Each signal at each chunk of a four-chunk image and during the final fill
// (150 ms of the clock past the last chunk: the fill waits 100 ms a step),
// over the starts that download without a person.
std::vector<SignalCase> SignalCases() {
    std::vector<SignalCase> cases;
    const std::pair<const char*, const char*> kinds[] = {
        {"INT", "SIGINT"}, {"TERM", "SIGTERM"}, {"HUP", "SIGHUP"}, {"QUIT", "SIGQUIT"}};
    const std::pair<const char*, const char*> moments[] = {
        {"FirstChunk", "chunk 1"}, {"MiddleChunk", "chunk 2"}, {"LastChunk", "chunk 4"}, {"Fill", "chunk 4 after 150"}};
    const std::pair<const char*, const char*> starts[] = {
        {"Live", kLive}, {"Test", kTest}, {"BinPath", kBinPath}, {"AutoRun", kPlain}};
    for (size_t s = 0; s < std::size(kinds); ++s) {
        for (size_t m = 0; m < std::size(moments); ++m) {
            const auto& [startName, commandLine] = starts[(s + m) % std::size(starts)];
            // A plain start would restart the system: the signal ends the
            // program before that is asked.
            cases.push_back({std::string(kinds[s].first) + "At" + moments[m].first + "Of" + startName, commandLine,
                             commandLine == kBinPath ? "fw/NEW.BIN" : "AUTORUN.BIN", {}, "",
                             {std::string(kinds[s].first) + " d: " + moments[m].second}, "accept", 0,
                             commandLine == kPlain ? "" : "COMPLETE", kinds[s].second, true, ""});
        }
    }
    sim::FirmwareImageLayout withFcCode;
    withFcCode.FcMarker = true;
    withFcCode.FcCode[0] = 0x12;
    withFcCode.FcCode[1] = 0x34;
    sim::FirmwareImageLayout otherModel;
    otherModel.Model = "OTHERDRVDVD-RW SD-2000";
    const SignalCase more[] = {
        {"TERMAtARefusedFlashCommand", kLive, "AUTORUN.BIN", withFcCode, "fc 0x12 0x34 refuseflash",
         {"TERM d: flash 1"}, "refuse", StateFlashCmdFail, "E6", "SIGTERM", false, ""},
        // A ".BIN" path is not checked: the drive refuses another model's
        // image at its last chunk.
        {"HUPBeforeTheDriveRefusesTheLastChunk", kBinPath, "fw/NEW.BIN", otherModel, "", {"HUP d: chunk 2"}, "refuse",
         StateDownloadFail, "E7", "SIGHUP", false, ""},
        {"TwoSignalsTheFirstSaid", kLive, "AUTORUN.BIN", {}, "", {"INT d: chunk 1", "TERM d: chunk 3"}, "refuse", 0,
         "COMPLETE", "SIGINT", true, ""},
        // Outside the flash the signals end the program as they always did.
        {"TERMAtStartUpEndsTheProgram", kLive, "AUTORUN.BIN", {}, "", {"TERM d: command 1"}, "refuse",
         128 + SIGTERM, "START", "", false, ""},
        {"INTWhileTheWindowWaitsEndsTheProgram", kPlain, "AUTORUN.BIN", {}, "", {}, "refuse", 128 + SIGINT, "", "",
         true, "ui: Pelmora waits for a user"},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    return cases;
}

constexpr const char* kDriveIdentity = "vendor \"SIMDRIVE\" product \"DVD-RW SD-1000\" revision \"1.00\" code \"SDA\"";

// The image hash the drive of the machine holds after the run, read from its
// state file (the factory image's when the firmware never changed).
uint64_t HeldImageHash(const std::string& dir, const std::string& driveSettings) {
    sim::SimMachine machine;
    sim::DriveConfig config;
    if (driveSettings.find("fc 0x12 0x34") != std::string::npos) {
        config.FcCode[0] = 0x12;
        config.FcCode[1] = 0x34;
    }
    sim::SimDrive& drive = machine.AttachDriveAtLetter('d', config);
    std::string error;
    EXPECT_TRUE(machine.UseStateFile(dir + "/firmware.txt", error)) << error;
    return drive.FirmwareState().ImageHash;
}

class HeldSignalTest : public testsupport::ProgramRuns<SignalCase> {};

TEST_P(HeldSignalTest, TheFlashRunsToItsEndAndTheProgramEndsWithItsResult) {
    const SignalCase& c = GetParam();
    std::string machine = "platform nt\nadmin yes\nui auto\nclock virtual\nstate firmware.txt\nrestart " + c.Restart +
                          "\ncommandline \"" + c.CommandLine + "\"\ndrive d: " + kDriveIdentity + " " +
                          c.DriveSettings + "\n";
    for (const std::string& signal : c.Signals) machine += "signal " + signal + "\n";
    testsupport::ProgramStart start = PelmoraStart(dir, machine);
    std::string error;
    ASSERT_TRUE(sim::WriteFirmwareImage(dir + "/" + c.StartFile, c.Image, error)) << error;
    start.Until = c.Until;
    start.UntilSignal = SIGINT;
    const testsupport::ProgramOutcome run = testsupport::RunProgram(start);

    EXPECT_FALSE(run.Ended) << run.Stderr;
    EXPECT_EQ(run.Status, c.Status) << run.Stderr;
    const std::string held = "Pelmora: " + c.Held +
                             " came while the drive took its firmware and was held until the download had ended; "
                             "the program ends now.\n";
    const size_t said = run.Stderr.find("was held until");
    if (c.Held.empty()) {
        EXPECT_EQ(said, std::string::npos) << run.Stderr;
    } else {
        EXPECT_NE(run.Stderr.find(held), std::string::npos) << run.Stderr;
        EXPECT_EQ(said, run.Stderr.rfind("was held until")) << "said more than once:\n" << run.Stderr;
        // The program ends as closing its window would: no restart is asked.
        EXPECT_EQ(run.Stderr.find("restart accepted"), std::string::npos) << run.Stderr;
    }
    if (!c.LastLogLine.empty()) {
        const std::string log = c.CommandLine == kTest ? dir + "/FLASHTEST/Quilbex.TMP" : dir + "/Quilbex.TMP";
        const std::optional<Lines> lines = ReadLines(log);
        ASSERT_TRUE(lines && !lines->empty()) << log;
        EXPECT_EQ(lines->back(), c.LastLogLine);
    }
    const uint64_t holds = HeldImageHash(dir, c.DriveSettings);
    if (c.Takes) {
        EXPECT_EQ(holds, sim::FirmwareImageHash(sim::BuildFirmwareImage(c.Image)));
    } else {
        EXPECT_NE(holds, sim::FirmwareImageHash(sim::BuildFirmwareImage(c.Image)));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldSignalTest, ::testing::ValuesIn(SignalCases()), HeldSignalTest::CaseName);

}  // namespace
