// The firmware the simulated drive holds: the factory image, taking a
// downloaded image, and the text record that carries the state from one
// program run to the next.
#include <cctype>
#include <cstdio>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

#include "SimDriveImpl.h"
#include "simdrive/FirmwareImage.h"

namespace sim {

namespace {

// The first line of every record: SaveFirmware writes it first, and LoadFirmware refuses a record
// whose first line differs.
constexpr const char* kRecordHeader = "simdrive-firmware 1";
// Counts the header and blank lines, so a record holds at most 31 lines after the header;
// LoadFirmware fails as soon as it reads a 33rd line.
constexpr size_t kMostRecordLines = 32;

// Expects trailerAt + kTrailerBytes <= size; the program checksum is the whole image's Sum16 less
// the trailer's, wrapped to 16 bits, so the two checksums add back to the image's sum.
void Summarise(SimDrive::Firmware& fw, const uint8_t* image, size_t size, size_t trailerAt) {
    fw.ParameterChecksum = Sum16(image + trailerAt, kTrailerBytes);
    fw.ProgramChecksum = static_cast<uint16_t>(Sum16(image, size) - fw.ParameterChecksum);
    fw.ImageSize = static_cast<uint32_t>(size);
    fw.ImageHash = Fnv1a64(image, size);
}

// Two uppercase digits per byte, so {0x0A, 0xFF} gives "0AFF"; digits holds the two digits and the
// terminator.
std::string Hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// A 4-character revision becomes 8 digits, the length the "revision" entry of kRecordFields asks
// for.
std::string Hex(const std::string& text) {
    return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Exactly 2 * size hexadecimal digits.
bool ParseHex(const std::string& text, size_t size, uint8_t* out) {
    // The length and digit checks come before any write, so stoul cannot throw and a failed parse
    // leaves out untouched; for size 2, "0A1" and "0G12" both fail.
    if (text.size() != 2 * size) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    return true;
}

bool ParseHexText(const std::string& text, size_t size, std::string& out) {
    // Decodes into a temporary, so out keeps its old value when the text is refused; zero bytes
    // are kept as they are.
    std::string bytes(size, '\0');
    if (!ParseHex(text, size, reinterpret_cast<uint8_t*>(bytes.data()))) return false;
    out = bytes;
    return true;
}

bool ParseFlag(const std::string& text, bool& out) {
    // Only exactly "0" or "1", the form SaveFirmware's stream output of a bool takes; "true" or "
    // 1" is refused.
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
}

bool ParseWord(const std::string& text, uint16_t& out) {
    uint8_t bytes[2];
    if (!ParseHex(text, 2, bytes)) return false;
    // Four digits read most significant byte first: "1234" gives 0x1234.
    out = ReadBigEndian16(bytes);
    return true;
}

bool ParseChecksums(const std::string& text, SimDrive::Firmware& fw) {
    std::istringstream in(text);
    std::string program, boot, parameter, rest;
    in >> program >> boot >> parameter;
    // Exactly three tokens: a fourth makes the read of rest succeed and fails the field, and a
    // missing one leaves an empty string that ParseWord refuses by its length.
    return !(in >> rest) && ParseWord(program, fw.ProgramChecksum) && ParseWord(boot, fw.BootChecksum) &&
           ParseWord(parameter, fw.ParameterChecksum);
}

bool ParseImage(const std::string& text, SimDrive::Firmware& fw) {
    std::istringstream in(text);
    std::string size, hash, rest;
    in >> size >> hash;
    // At most 10 decimal digits, so stoull cannot overflow; a value such as 9999999999 is then
    // refused by the UINT32_MAX check below.
    if ((in >> rest) || size.empty() || size.size() > 10) return false;
    for (char c : size)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const unsigned long long value = std::stoull(size);
    uint8_t hashBytes[8];
    if (value > UINT32_MAX || !ParseHex(hash, 8, hashBytes)) return false;
    fw.ImageSize = static_cast<uint32_t>(value);
    fw.ImageHash = 0;
    // Bytes taken most significant first, so "0000000000000102" gives 0x102, matching the %016llX
    // that SaveFirmware writes.
    for (uint8_t b : hashBytes) fw.ImageHash = fw.ImageHash << 8 | b;
    return true;
}

// One line, without the carriage return of a record written on Windows.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

using FieldParser = bool (*)(const std::string&, SimDrive::Firmware&);

// One entry per key a record must hold; Expected is the wording LoadFirmware puts in its error
// when Parse refuses the value.
struct RecordField {
    const char* Key;
    FieldParser Parse;
    const char* Expected;
};

// Every key is required once; this order decides which error is reported when several fields are
// bad.
const RecordField kRecordFields[] = {
    {"revision", [](const std::string& v, SimDrive::Firmware& fw) { return ParseHexText(v, 4, fw.Revision); },
     "8 hexadecimal digits"},
    {"code", [](const std::string& v, SimDrive::Firmware& fw) { return ParseHexText(v, 3, fw.Code); },
     "6 hexadecimal digits"},
    {"fc-code", [](const std::string& v, SimDrive::Firmware& fw) { return ParseHex(v, 2, fw.FcCode); },
     "4 hexadecimal digits"},
    {"boot-code", [](const std::string& v, SimDrive::Firmware& fw) { return ParseFlag(v, fw.BootCode); },
     "0 or 1"},
    {"flash-mode", [](const std::string& v, SimDrive::Firmware& fw) { return ParseFlag(v, fw.FlashMode); },
     "0 or 1"},
    {"boot-rewrite", [](const std::string& v, SimDrive::Firmware& fw) { return ParseFlag(v, fw.BootRewrite); },
     "0 or 1"},
    {"checksums", &ParseChecksums, "three 4-digit hexadecimal checksums"},
    {"image", &ParseImage, "a size in bytes and a 16-digit hexadecimal hash"},
};

}  // namespace

// Builds the factory image from Config only once; after this, TakeImage, or LoadFirmware, Fw keeps
// its values until something else changes them.
void SimDrive::Impl::EnsureHeldImage() const {
    if (HeldImageKnown) return;
    FirmwareImageLayout layout;
    layout.Model = Model();
    layout.Revision = Config.Revision;
    layout.Code = Config.Code;
    // The FC marker goes into the image only when an FC code byte is nonzero.
    layout.FcMarker = Config.FcCode[0] != 0 || Config.FcCode[1] != 0;
    layout.FcCode[0] = Config.FcCode[0];
    layout.FcCode[1] = Config.FcCode[1];
    const std::vector<uint8_t> image = BuildFirmwareImage(layout);
    // The built image ends with its trailer, so the trailer starts kTrailerBytes before the end.
    Summarise(Fw, image.data(), image.size(), image.size() - kTrailerBytes);
    Fw.BootChecksum = Sum16(image.data() + kBootBlockOffset, kBootBlockBytes);
    HeldImageKnown = true;
}

void SimDrive::Impl::TakeImage(const uint8_t* image, size_t size, size_t trailerAt) {
    const uint8_t* trailer = image + trailerAt;
    // Trailer bytes 24-27 hold the revision, 32-34 the code and 42-45 the FC marker and code;
    // BootChecksum is left as it was.
    Config.Revision.assign(reinterpret_cast<const char*>(trailer + 24), 4);
    Config.Code.assign(reinterpret_cast<const char*>(trailer + 32), 3);
    // Upper case, so "a1b" is stored as "A1B".
    for (char& c : Config.Code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An image without the marker carries no FC code; the drive keeps its own.
    if (trailer[42] == 'F' && trailer[43] == 'C') {
        Config.FcCode[0] = trailer[44];
        Config.FcCode[1] = trailer[45];
    }
    Summarise(Fw, image, size, trailerAt);
    Fw.BootCode = false;
    Fw.FlashMode = false;
    Fw.BootRewrite = false;
}

void SimDrive::Impl::EndDownload(bool refused) {
    // Only a refused, open session brings BootCode back; every call drops the session and any
    // image bytes it gathered.
    if (Download.Open && refused) Fw.BootCode = Download.BootCodeBefore;
    Download = Session{};
}

void SimDrive::SaveFirmware(std::ostream& out) const {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    const Firmware& fw = impl_->Snapshot();
    char line[64];
    // The entries follow kRecordFields, though LoadFirmware accepts them in any order.
    out << kRecordHeader << '\n'
        << "revision " << Hex(fw.Revision) << '\n'
        << "code " << Hex(fw.Code) << '\n'
        << "fc-code " << Hex(fw.FcCode, 2) << '\n'
        << "boot-code " << fw.BootCode << '\n'
        << "flash-mode " << fw.FlashMode << '\n'
        << "boot-rewrite " << fw.BootRewrite << '\n';
    // The longest line, an image line with a 10-digit size, is 34 characters, so 64 bytes is
    // enough.
    std::snprintf(line, sizeof line, "checksums %04X %04X %04X\n", fw.ProgramChecksum, fw.BootChecksum,
                  fw.ParameterChecksum);
    out << line;
    std::snprintf(line, sizeof line, "image %u %016llX\n", static_cast<unsigned>(fw.ImageSize),
                  static_cast<unsigned long long>(fw.ImageHash));
    out << line;
}

// Every field is parsed into a local Firmware before the lock is taken, so a refused record
// changes nothing in the drive.
bool SimDrive::LoadFirmware(std::istream& in, std::string& error) {
    std::string line;
    if (!ReadLine(in, line) || line != kRecordHeader) {
        error = std::string("firmware record: the first line must be \"") + kRecordHeader + "\"";
        return false;
    }
    std::map<std::string, std::string> values;
    for (size_t number = 2; ReadLine(in, line); ++number) {
        if (number > kMostRecordLines) {
            error = "firmware record: more than " + std::to_string(kMostRecordLines) + " lines";
            return false;
        }
        if (line.empty()) continue;
        // The key runs to the first space and the value is everything after it; a line with no
        // space gets an empty value, which every parser refuses.
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        // A repeated key fails even when the key is unknown.
        if (!values.emplace(key, value).second) {
            error = "firmware record line " + std::to_string(number) + ": \"" + key + "\" given twice";
            return false;
        }
    }
    Firmware loaded;
    for (const RecordField& field : kRecordFields) {
        const auto value = values.find(field.Key);
        if (value == values.end()) {
            error = std::string("firmware record: \"") + field.Key + "\" is missing";
            return false;
        }
        if (!field.Parse(value->second, loaded)) {
            error = std::string("firmware record: \"") + field.Key + "\" must be " + field.Expected;
            return false;
        }
        // Only unknown keys stay behind; std::map is sorted, so the first of them in key order is
        // the one reported.
        values.erase(value);
    }
    if (!values.empty()) {
        error = "firmware record: unknown entry \"" + values.begin()->first + "\"";
        return false;
    }
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    Impl& d = *impl_;
    // Identity goes back into Config because Snapshot copies Revision, Code and FcCode from there.
    d.Config.Revision = loaded.Revision;
    d.Config.Code = loaded.Code;
    d.Config.FcCode[0] = loaded.FcCode[0];
    d.Config.FcCode[1] = loaded.FcCode[1];
    d.Fw = loaded;
    // Stops EnsureHeldImage from replacing the loaded checksums with the factory image's; any
    // download in progress is dropped.
    d.HeldImageKnown = true;
    d.Download = Impl::Session{};
    return true;
}

}  // namespace sim
