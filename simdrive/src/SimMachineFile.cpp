// The machine description file (format in simdrive/SimMachineFile.h).
#include "simdrive/SimMachineFile.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/Host.h"
#include "words/Words.h"

namespace sim {

namespace {

using words::Token;
using words::Tokenize;

// Decimal, or hexadecimal after "0x"; at most `max`.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    if (text.size() == first) return false;
    value = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
        if (value > max) return false;
    }
    return true;
}

// Everything one line says, taken apart; the parser fills a Description and
// builds the machine only when every line was sound.
struct DriveLine {
    // When Letter is set the drive sits at that letter and Adapter and Target stay 0; when it is
    // empty, the place is "aspi <Adapter> <Target>" as read by ReadPlace.
    std::optional<char> Letter;
    uint8_t Adapter = 0, Target = 0;
    DriveConfig Config;
};

// A disc for the drive at a place: loaded, or queued to drop in when the
// tray opens.
struct DiscLine {
    // Kept because the checks on a disc's place run only after every line is read, so their errors
    // must still point at the disc's own line.
    int Number = 0;  // line of the description, for errors found later
    std::optional<char> Letter;
    uint8_t Adapter = 0, Target = 0;
    // Queued discs go to QueueDisc in Build, and they are left out of the
    // one-loaded-disc-per-drive check in ParseSimMachine.
    bool Queued = false;
    DiscSetup Setup;
};

// A signal sent to the program at a drive's command.
struct SignalLine {
    // Line number for the place check in ParseSimMachine, which runs after all lines are read.
    int Number = 0;
    std::optional<char> Letter;
    uint8_t Adapter = 0, Target = 0;
    SignalEvent Event;
};

// ReadLetter refuses a line that sets neither Type nor OpenFails.
struct LetterLine {
    std::optional<unsigned> Type;
    bool OpenFails = false;
};

// Filled by ReadLine one line at a time. An optional left empty or a default kept here makes Build
// fall back to its own defaults, so nothing from the file reaches the machine until every line has
// parsed.
struct Description {
    bool NtFamily = true;
    // ReadVersion sets all three together, so Build can test Major alone to tell whether a version
    // line was given.
    std::optional<uint32_t> Major, Minor, Build;
    std::string ServicePack;
    std::optional<uint8_t> ProductType;
    std::optional<uint16_t> SuiteMask;
    bool PlainFails = false, ExtendedFails = false;
    std::optional<uint16_t> Language;
    bool Administrator = true;
    bool RestartAccepted = true;
    std::vector<SimProcess> Processes;
    AspiLibraryConfig Aspi;
    std::map<char, LetterLine> Letters;
    std::vector<DriveLine> Drives;
    std::vector<DiscLine> Discs;
    std::vector<SignalLine> Signals;
    std::map<std::string, std::map<std::string, std::string>> Registry;
    std::optional<std::string> StatePath;
    std::optional<std::string> CommandLine;
    // ReadUi clears this only for "interactive"; "auto" and "script" both keep it true.
    bool UiAuto = true;
    // Counts only when ClockGiven is set; otherwise Build derives the clock from UiAuto.
    bool VirtualClock = true;
    std::optional<std::string> UiScript;
    bool ClockGiven = false;  // else the clock follows the ui setting
};

// Reads one line's words in order; every reader returns false with `Why` set.
class LineReader {
public:
    // tokens_[0] is the keyword; reading starts at index 1.
    explicit LineReader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool AtEnd() const { return next_ >= tokens_.size(); }
    // Assumes at least one token; ParseSimMachine skips lines with no tokens before making a
    // reader.
    const std::string& Keyword() const { return tokens_[0].Text; }

    // Each reader consumes tokens strictly left to right through next_. Running out sets Why to
    // "missing <what>".
    bool Word(std::string& word, const char* what) {
        if (AtEnd()) return Fail(std::string("missing ") + what);
        word = tokens_[next_++].Text;
        return true;
    }
    // The error names the allowed range. For example, "300" with max 255 parses as 3, 30, 300 and
    // fails on the last digit, giving "... is not a number from 0 to 255".
    bool Number(uint64_t max, uint64_t& value, const char* what) {
        std::string word;
        if (!Word(word, what)) return false;
        if (!ParseNumber(word, max, value))
            return Fail(std::string(what) + " \"" + word + "\" is not a number from 0 to " + std::to_string(max));
        return true;
    }
    // The bound is T's own maximum, so the cast below never truncates. A uint8_t accepts "255" and
    // "0xff", but not "256" or "0x100".
    template <typename T>
    bool Number(T& value, const char* what) {
        uint64_t v = 0;
        if (!Number(static_cast<uint64_t>(std::numeric_limits<T>::max()), v, what)) return false;
        value = static_cast<T>(v);
        return true;
    }
    // One of the given words; its index in `choices`.
    bool Choice(std::initializer_list<const char*> choices, size_t& index, const char* what) {
        std::string word;
        if (!Word(word, what)) return false;
        index = 0;
        for (const char* choice : choices) {
            if (word == choice) return true;
            ++index;
        }
        std::string list;
        for (const char* choice : choices) list += std::string(list.empty() ? "" : "|") + choice;
        return Fail(std::string(what) + " must be " + list + ", not \"" + word + "\"");
    }
    bool Letter(char& letter) {
        std::string word;
        return Word(word, "drive letter") && LetterOf(word, letter);
    }
    // Accepts exactly two characters ending in ':'. The letter is lowercased, so "D:" gives 'd'.
    // Any other shape leaves c at 0, which fails the range test.
    bool LetterOf(const std::string& word, char& letter) {
        const char c = word.size() == 2 && word[1] == ':'
                           ? static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])))
                           : 0;
        if (c < 'a' || c > 'z') return Fail("\"" + word + "\" is not a drive letter such as d:");
        letter = c;
        return true;
    }
    // Succeeds only when every token was consumed, so a trailing extra word fails the line.
    bool End() { return AtEnd() || Fail("unexpected \"" + tokens_[next_].Text + "\""); }
    bool Fail(const std::string& why) {
        Why = why;
        return false;
    }

    std::string Why;

private:
    std::vector<Token> tokens_;
    size_t next_ = 1;  // past the keyword
};

// The four fixed fields come first, and Major, Minor and Build are stored only once all four are
// read. Options may follow in any order; a repeated product or suite takes the last value.
bool ReadVersion(LineReader& r, Description& d) {
    uint32_t major = 0, minor = 0, build = 0;
    if (!r.Number(major, "major version") || !r.Number(minor, "minor version") ||
        !r.Number(build, "build number") || !r.Word(d.ServicePack, "service pack text"))
        return false;
    d.Major = major;
    d.Minor = minor;
    d.Build = build;
    while (!r.AtEnd()) {
        size_t option = 0;
        if (!r.Choice({"product", "suite", "plain-fails", "extended-fails"}, option, "version option"))
            return false;
        if (option == 0) {
            uint8_t product = 0;
            if (!r.Number(product, "product type")) return false;
            d.ProductType = product;
        } else if (option == 1) {
            uint16_t suite = 0;
            if (!r.Number(suite, "suite mask")) return false;
            d.SuiteMask = suite;
        } else if (option == 2) {
            d.PlainFails = true;
        } else {
            d.ExtendedFails = true;
        }
    }
    return true;
}

// The first word says whether the library exists. The options then change single fields of
// AspiLibraryConfig, and each option may appear any number of times.
bool ReadAspi(LineReader& r, Description& d) {
    size_t present = 0;
    if (!r.Choice({"present", "missing"}, present, "ASPI library")) return false;
    d.Aspi.Present = present == 0;
    while (!r.AtEnd()) {
        size_t option = 0;
        if (!r.Choice({"no-send", "no-info", "support", "adapters", "never-completes"}, option,
                      "ASPI option"))
            return false;
        if (option == 0) {
            d.Aspi.HasSendEntry = false;
        } else if (option == 1) {
            d.Aspi.HasSupportEntry = false;
        } else if (option == 2) {
            uint32_t word = 0;
            if (!r.Number(word, "support word")) return false;
            d.Aspi.SupportWord = word;
        } else if (option == 3) {
            // Read straight into the field, so the bound is the maximum of that field's type.
            if (!r.Number(d.Aspi.HostAdapters, "host adapter count")) return false;
        } else {
            d.Aspi.NeverCompletes = true;
        }
    }
    return true;
}

// One line per letter: a second line for the same letter is refused here, and the line must set at
// least one option.
bool ReadLetter(LineReader& r, Description& d) {
    char letter = 0;
    if (!r.Letter(letter)) return false;
    if (d.Letters.count(letter) != 0) return r.Fail(std::string("letter ") + letter + ": is given twice");
    LetterLine line;
    while (!r.AtEnd()) {
        size_t option = 0;
        if (!r.Choice({"type", "open-fails"}, option, "letter option")) return false;
        if (option == 0) {
            unsigned type = 0;
            if (!r.Number(type, "drive type")) return false;
            line.Type = type;
        } else {
            line.OpenFails = true;
        }
    }
    if (!line.Type && !line.OpenFails) return r.Fail("nothing set for the letter (type <n> or open-fails)");
    d.Letters[letter] = line;
    return true;
}

// A drive's place: a letter such as d:, or aspi <adapter> <target>.
template <typename Line>
bool ReadPlace(LineReader& r, Line& line) {
    // The place is one word: either a drive letter, or "aspi" followed by two numbers bounded by
    // uint8_t.
    std::string place;
    if (!r.Word(place, "drive place (a letter such as d: or aspi <adapter> <target>)")) return false;
    if (place == "aspi") return r.Number(line.Adapter, "host adapter") && r.Number(line.Target, "target");
    char letter = 0;
    // LetterOf's message is extended so the error names both accepted forms.
    if (!r.LetterOf(place, letter)) return r.Fail(r.Why + " (nor aspi <adapter> <target>)");
    line.Letter = letter;
    return true;
}

// Two places match when both have the same letter. When neither has a letter, adapter and target
// are compared instead. A letter place never matches an aspi place.
template <typename A, typename B>
bool SamePlace(const A& a, const B& b) {
    return a.Letter == b.Letter && (a.Letter || (a.Adapter == b.Adapter && a.Target == b.Target));
}

// The optional features as hexadecimal codes in one text: "1F 20 2D".
bool ReadFeatures(LineReader& r, std::vector<uint16_t>& features) {
    // The whole list is one token, split on whitespace. Each code gets "0x" prepended, so "1F"
    // parses as hexadecimal, while "0x1F" becomes "0x0x1F" and fails. An empty text gives an empty
    // list, and a later features setting replaces the earlier list.
    std::string text;
    if (!r.Word(text, "feature list")) return false;
    features.clear();
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        uint64_t code = 0;
        if (!ParseNumber("0x" + word, 0xFFFF, code))
            return r.Fail("feature \"" + word + "\" is not a hexadecimal feature code");
        features.push_back(static_cast<uint16_t>(code));
    }
    return true;
}

// The order is place, an optional "queued", the model name, then settings. No drive or duplicate
// check happens here: those run after the whole file is read, so a disc line may come before its
// drive line.
bool ReadDisc(LineReader& r, Description& d, int number) {
    DiscLine disc;
    disc.Number = number;
    if (!ReadPlace(r, disc)) return false;
    std::string model;
    if (!r.Word(model, "disc model")) return false;
    if (model == "queued") {
        disc.Queued = true;
        if (!r.Word(model, "disc model")) return false;
    }
    const std::optional<DiscModel> known = DiscModelFromName(model);
    if (!known) {
        std::string names;
        // Lists every known model name, in the same "a|b|c" form that Choice uses.
        for (DiscModel m : AllDiscModels()) names += std::string(names.empty() ? "" : "|") + DiscModelName(m);
        return r.Fail("disc model must be " + names + ", not \"" + model + "\"");
    }
    disc.Setup.Model = *known;
    while (!r.AtEnd()) {
        size_t key = 0;
        if (!r.Choice({"blank", "incomplete", "finalized", "tracks", "mid", "revision", "pwp", "cwp", "capacity"}, key,
                      "disc setting"))
            return false;
        // Settings apply in order, and later ones override earlier ones. pwp and cwp OR their bits
        // together, so both kinds of protection can be set at once.
        DiscSetup& setup = disc.Setup;
        bool ok = true;
        switch (key) {
            case 0: setup.Status = DiscState::Blank; break;
            case 1: setup.Status = DiscState::Incomplete; break;
            case 2: setup.Status = DiscState::Finalized; break;
            case 3: {
                uint8_t tracks = 0;
                ok = r.Number(tracks, "track count");
                setup.Tracks = tracks;
                break;
            }
            case 4: {
                std::string id;
                ok = r.Word(id, "media identifier text");
                setup.MediaId = id;
                break;
            }
            case 5: ok = r.Number(setup.MediaRevision, "media revision byte"); break;
            case 6: setup.WriteProtection |= kProtectPersistent; break;
            case 7: setup.WriteProtection |= kProtectCartridge; break;
            default: {
                uint32_t capacity = 0;
                ok = r.Number(capacity, "capacity in blocks");
                setup.Capacity = capacity;
                break;
            }
        }
        if (!ok) return false;
    }
    d.Discs.push_back(std::move(disc));
    return true;
}

// Duplicate places are refused at once by comparing against the drives already read, so the second
// line of a pair is the one reported.
bool ReadDrive(LineReader& r, Description& d) {
    DriveLine drive;
    if (!ReadPlace(r, drive)) return false;
    for (const DriveLine& other : d.Drives) {
        if (!SamePlace(other, drive)) continue;
        return r.Fail(drive.Letter ? std::string("a drive at ") + *drive.Letter + ": is given twice"
                                   : "a drive at aspi " + std::to_string(drive.Adapter) + " " +
                                         std::to_string(drive.Target) + " is given twice");
    }
    DriveConfig& c = drive.Config;
    while (!r.AtEnd()) {
        size_t key = 0;
        if (!r.Choice({"vendor", "product", "revision", "code", "fc", "byte0", "disc", "nodrivecode",
                       "refuseflash", "becoming-ready", "features", "ff09"},
                      key, "drive setting"))
            return false;
        bool ok = true;
        switch (key) {
            case 0: ok = r.Word(c.Vendor, "vendor text"); break;
            case 1: ok = r.Word(c.Product, "product text"); break;
            case 2: ok = r.Word(c.Revision, "revision text"); break;
            case 3: ok = r.Word(c.Code, "drive code text"); break;
            // Reads two bytes, in order, into FcCode[0] and FcCode[1].
            case 4: ok = r.Number(c.FcCode[0], "FC code byte") && r.Number(c.FcCode[1], "FC code byte"); break;
            case 5: ok = r.Number(c.PeripheralByte, "INQUIRY byte 0"); break;
            case 6: c.DiscLoaded = true; break;
            case 7: c.AnswersDriveCodeQuery = false; break;
            case 8: c.RefusesFlashCommand = true; break;
            case 9: ok = r.Number(c.BecomingReadyMs, "becoming-ready time"); break;
            case 10: ok = ReadFeatures(r, c.Features); break;
            default: {
                uint16_t word = 0;
                ok = r.Number(word, "FF 09 reply word");
                c.VendorQueryWord = word;
                break;
            }
        }
        if (!ok) return false;
    }
    d.Drives.push_back(std::move(drive));
    return true;
}

// Settings that choose between two words, and settings that take one text.
struct Switch {
    // ReadLine sets Field to true for the Yes word and false for the No word. For example,
    // "platform 9x" clears NtFamily.
    const char* Keyword;
    const char* Yes;
    const char* No;
    bool Description::*Field;
};
constexpr Switch kSwitches[] = {
    {"platform", "nt", "9x", &Description::NtFamily},
    {"admin", "yes", "no", &Description::Administrator},
    {"restart", "accept", "refuse", &Description::RestartAccepted},
    {"clock", "virtual", "real", &Description::VirtualClock},
};

// Each entry stores the word after Keyword into the optional Field; What names it in the "missing"
// error.
struct TextSetting {
    const char* Keyword;
    const char* What;
    std::optional<std::string> Description::*Field;
};
constexpr TextSetting kTextSettings[] = {
    {"state", "state file path", &Description::StatePath},
    {"commandline", "command line text", &Description::CommandLine},
};

// ui auto|interactive|script "<file>": a script is followed headless.
bool ReadUi(LineReader& r, Description& d) {
    // "script" takes a path, which ParseSimMachine later resolves against the description's
    // folder. Because this reader calls End itself, ReadLine returns its result directly.
    size_t choice = 0;
    if (!r.Choice({"auto", "interactive", "script"}, choice, "ui")) return false;
    d.UiAuto = choice != 1;
    if (choice == 2) {
        std::string path;
        if (!r.Word(path, "script path")) return false;
        d.UiScript = path;
    }
    return r.End();
}

// signal INT|TERM|HUP|QUIT <place> chunk|flash|command <n> [after <ms>]
bool ReadSignal(LineReader& r, Description& d, int number) {
    // The order must match the Choice list below, since the chosen index selects the signal.
    constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    size_t which = 0;
    SignalLine line;
    line.Number = number;
    if (!r.Choice({"INT", "TERM", "HUP", "QUIT"}, which, "signal") || !ReadPlace(r, line)) return false;
    line.Event.Signal = kSignals[which];
    // Indexed the same way, by the order of "chunk", "flash" and "command".
    constexpr SignalCount kCounts[] = {SignalCount::ChunkWrites, SignalCount::FlashCommands, SignalCount::Commands};
    size_t counted = 0;
    if (!r.Choice({"chunk", "flash", "command"}, counted, "what the signal counts")) return false;
    line.Event.Counts = kCounts[counted];
    if (!r.Number(line.Event.Nth, "command number")) return false;
    // Nth counts from 1, so 0 would name no command.
    if (line.Event.Nth == 0) return r.Fail("commands are counted from 1");
    // A single-choice Choice makes any word other than "after" an error.
    if (!r.AtEnd()) {
        size_t after = 0;
        if (!r.Choice({"after"}, after, "signal option") || !r.Number(line.Event.AfterMs, "milliseconds"))
            return false;
    }
    // The place is copied into the event because Build hands the machine only the Event, not the
    // SignalLine.
    line.Event.Letter = line.Letter;
    line.Event.Adapter = line.Adapter;
    line.Event.Target = line.Target;
    d.Signals.push_back(line);
    return true;
}

// A process id and executable name are required. Ids must be unique among process lines, and
// "locked" clears CanOpen.
bool ReadProcess(LineReader& r, Description& d) {
    SimProcess p;
    if (!r.Number(p.ProcessId, "process id") || !r.Word(p.ExeFile, "executable name")) return false;
    for (const SimProcess& other : d.Processes)
        if (other.ProcessId == p.ProcessId)
            return r.Fail("process id " + std::to_string(p.ProcessId) + " is given twice");
    if (!r.AtEnd()) {
        size_t option = 0;
        if (!r.Choice({"locked"}, option, "process option")) return false;
        p.CanOpen = false;
    }
    d.Processes.push_back(p);
    return true;
}

// One line into the description.  `seen` holds the keywords that may appear
// once only.
bool ReadLine(LineReader& r, Description& d, std::set<std::string>& seen, int number) {
    const std::string keyword = r.Keyword();
    // These keywords may appear once. The others (process, letter, drive, disc, signal, registry)
    // may repeat, with their own duplicate rules.
    static const std::set<std::string> once = {"platform", "version", "language", "admin",
                                               "restart",  "aspi",    "state",    "commandline",
                                               "ui",       "clock"};
    // insert().second is false when the keyword was already seen.
    if (once.count(keyword) != 0 && !seen.insert(keyword).second)
        return r.Fail("\"" + keyword + "\" is given twice");
    for (const Switch& s : kSwitches) {
        if (keyword != s.Keyword) continue;
        size_t choice = 0;
        if (!r.Choice({s.Yes, s.No}, choice, s.Keyword)) return false;
        d.*s.Field = choice == 0;
        // Marks the clock as explicit, so Build stops deriving it from the ui setting.
        if (keyword == "clock") d.ClockGiven = true;
        return r.End();
    }
    for (const TextSetting& t : kTextSettings) {
        if (keyword != t.Keyword) continue;
        std::string text;
        if (!r.Word(text, t.What)) return false;
        d.*t.Field = text;
        return r.End();
    }
    bool ok = true;
    if (keyword == "ui") {
        return ReadUi(r, d);
    } else if (keyword == "version") {
        ok = ReadVersion(r, d);
    } else if (keyword == "language") {
        uint16_t id = 0;
        ok = r.Number(id, "language id");
        if (ok) d.Language = id;
    } else if (keyword == "process") {
        ok = ReadProcess(r, d);
    } else if (keyword == "aspi") {
        ok = ReadAspi(r, d);
    } else if (keyword == "letter") {
        ok = ReadLetter(r, d);
    } else if (keyword == "drive") {
        ok = ReadDrive(r, d);
    } else if (keyword == "disc") {
        ok = ReadDisc(r, d, number);
    } else if (keyword == "signal") {
        ok = ReadSignal(r, d, number);
    } else if (keyword == "registry") {
        std::string key, name, value;
        // A repeated key and value name pair overwrites the earlier value.
        ok = r.Word(key, "registry key") && r.Word(name, "value name") && r.Word(value, "value text");
        // Stored as the registry keeps a text value: with its terminating NUL.
        if (ok) d.Registry[key][name] = value + '\0';
    } else {
        return r.Fail("unknown setting \"" + keyword + "\"");
    }
    // Every reader is followed by End, so extra words after a valid setting fail the line.
    return ok && r.End();
}

// Copies the description into a new machine. Without a version line, an NT machine gets 5.1 build
// 2600 with "Service Pack 2", and a 9x machine gets 4.10 build 2222 with " A ".
std::unique_ptr<SimMachine> Build(const Description& d) {
    auto machine = std::make_unique<SimMachine>();
    // d.Major is set only together with ServicePack, so the given text is used exactly when a
    // version line exists.
    if (d.NtFamily)
        machine->SetNtFamily(d.Major.value_or(5), d.Minor.value_or(1), d.Build.value_or(2600),
                             d.Major ? d.ServicePack : "Service Pack 2");
    else
        machine->Set9xFamily(d.Major.value_or(4), d.Minor.value_or(10), d.Build.value_or(2222),
                             d.Major ? d.ServicePack : " A ");
    if (d.ProductType) machine->VersionRecord().ProductType = *d.ProductType;
    if (d.SuiteMask) machine->VersionRecord().SuiteMask = *d.SuiteMask;
    machine->PlainQueryFails = d.PlainFails;
    machine->ExtendedQueryFails = d.ExtendedFails;
    if (d.Language) machine->LanguageId = *d.Language;
    machine->Administrator = d.Administrator;
    machine->RestartAccepted = d.RestartAccepted;
    machine->Processes = d.Processes;
    machine->Aspi = d.Aspi;
    machine->Registry = d.Registry;
    machine->UiAuto = d.UiAuto;
    // A person at the windows needs the real clock: on the virtual one an idle
    // program's timers would move it on as fast as the loop can run.
    machine->RealClock = d.ClockGiven ? !d.VirtualClock : !d.UiAuto;
    // Without a commandline setting, the host's own command line is passed through.
    machine->CommandLine =
        d.CommandLine ? *d.CommandLine : platform::host::HostCommandLine().GetCommandLine();
    for (const SignalLine& signal : d.Signals) machine->Signals.push_back(signal.Event);
    // A type is set only when given, but the open-fails flag is set for every letter line, false
    // by default.
    for (const auto& [letter, line] : d.Letters) {
        if (line.Type) machine->SetLetterType(letter, *line.Type);
        machine->SetLetterOpenFails(letter, line.OpenFails);
    }
    // Drives attach in file order. Each drive then gets the discs at its place, in file order, so
    // several queued discs stay in the order they were written.
    for (const DriveLine& drive : d.Drives) {
        SimDrive& attached = drive.Letter ? machine->AttachDriveAtLetter(*drive.Letter, drive.Config)
                                          : machine->AttachDriveAtAspi(drive.Adapter, drive.Target, drive.Config);
        for (const DiscLine& disc : d.Discs) {
            if (!SamePlace(disc, drive)) continue;
            if (disc.Queued)
                attached.QueueDisc(MakeDisc(disc.Setup));
            else
                attached.LoadDisc(MakeDisc(disc.Setup));
        }
    }
    return machine;
}

}  // namespace

// Lines are read one at a time, and the first bad one stops parsing with "source:line: why" in
// error. Disc and signal places are then checked against the drives, the machine is built, and the
// ui script and state file paths are resolved against baseDirectory.
std::unique_ptr<SimMachine> ParseSimMachine(const std::string& text, const std::string& sourceName,
                                            const std::string& baseDirectory, std::string& error) {
    Description description;
    std::set<std::string> seen;
    std::istringstream in(text);
    std::string line;
    // Numbering starts at 1 so errors match the lines as an editor shows them.
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<Token> tokens;
        std::string why;
        if (!Tokenize(line, tokens, why)) {
            error = sourceName + ":" + std::to_string(number) + ": " + why;
            return nullptr;
        }
        // Lines that tokenize to nothing are skipped without a line of their own.
        if (tokens.empty()) continue;
        // The setting name must be a bare word; a quoted first token is refused.
        if (tokens[0].Quoted) {
            error = sourceName + ":" + std::to_string(number) + ": a line must start with a setting name";
            return nullptr;
        }
        LineReader reader(std::move(tokens));
        if (!ReadLine(reader, description, seen, number)) {
            error = sourceName + ":" + std::to_string(number) + ": " + reader.Why;
            return nullptr;
        }
    }

    // Every disc goes into a described drive, at most one loaded per drive.
    for (size_t i = 0; i < description.Discs.size(); ++i) {
        // For each disc, a drive must exist at its place, and it must not be a second loaded disc
        // there. Only earlier discs are compared, so with two loaded discs at d: the later line is
        // the one reported.
        const DiscLine& disc = description.Discs[i];
        const auto here = [&](const auto& other) { return SamePlace(other, disc); };
        std::string why;
        if (std::none_of(description.Drives.begin(), description.Drives.end(), here))
            why = "no drive is described at the disc's place";
        else if (!disc.Queued && std::any_of(description.Discs.begin(), description.Discs.begin() + static_cast<long>(i),
                                             [&](const DiscLine& other) { return !other.Queued && here(other); }))
            why = "a second disc loaded into the same drive (queue it with \"queued\")";
        if (!why.empty()) {
            error = sourceName + ":" + std::to_string(disc.Number) + ": " + why;
            return nullptr;
        }
    }

    // Every signal must name a place where a drive is described.
    for (const SignalLine& signal : description.Signals) {
        if (std::any_of(description.Drives.begin(), description.Drives.end(),
                        [&](const DriveLine& drive) { return SamePlace(drive, signal); }))
            continue;
        error = sourceName + ":" + std::to_string(signal.Number) + ": no drive is described at the signal's place";
        return nullptr;
    }

    // Built only after the checks, so every disc and signal matches an attached drive.
    std::unique_ptr<SimMachine> machine = Build(description);
    if (description.UiScript) {
        std::filesystem::path script(*description.UiScript);
        // A relative path is joined to baseDirectory; an absolute path stays as written.
        if (script.is_relative()) script = std::filesystem::path(baseDirectory) / script;
        machine->UiScript = script.string();
    }
    if (description.StatePath) {
        std::filesystem::path state(*description.StatePath);
        if (state.is_relative()) state = std::filesystem::path(baseDirectory) / state;
        // When UseStateFile fails, the message it put in error is kept and no machine is returned.
        if (!machine->UseStateFile(state.string(), error)) return nullptr;
    }
    return machine;
}

std::unique_ptr<SimMachine> LoadSimMachine(const std::string& path, std::string& error) {
    std::error_code ignored;
    // Opened in binary mode, so the text reaches ParseSimMachine byte for byte.
    std::ifstream file(path, std::ios::binary);
    // A directory is checked for separately, because opening one with ifstream does not fail on
    // every system.
    if (std::filesystem::is_directory(path, ignored) || !file) {
        error = "cannot open the machine description " + path;
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // bad() catches a read error partway through, after the file was opened successfully.
    if (file.bad()) {
        error = "cannot read the machine description " + path;
        return nullptr;
    }
    // A bare file name such as "machine.txt" has an empty parent, so "." is used, and relative
    // paths then resolve against the current directory.
    const std::string directory = std::filesystem::path(path).parent_path().string();
    return ParseSimMachine(text.str(), path, directory.empty() ? "." : directory, error);
}

}  // namespace sim
