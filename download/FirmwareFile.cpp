#include "download/FirmwareFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/Files.h"

namespace {

constexpr int kKiB = 1024;
// A chunk travels in one transfer: a 16-bit length out of a 65,536-byte
// buffer, so a chunk must stay below 64 KiB.
constexpr int kChunkLimitKiB = 64;

// Reads exactly sizeof(FirmwareTrailer) bytes at offset (never negative).
bool ReadTrailerAt(int fd, int64_t offset, FirmwareTrailer& trailer) {
    auto* bytes = reinterpret_cast<uint8_t*>(&trailer);
    std::size_t done = 0;
    while (done < kTrailerSize) {
        const ssize_t n = ::pread(fd, bytes + done, kTrailerSize - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void DecodeTrailer(const FirmwareTrailer& trailer, FirmwareFileInfo& info) {
    info.TrailerRead = true;
    std::memcpy(info.Identity.Model, trailer.Model, kModelLength);
    std::memcpy(info.Identity.Revision, trailer.Revision, kRevisionLength);
    std::memcpy(info.Identity.Code, trailer.Code, kCodeLength);
    UpperCaseAscii(info.Identity.Code, kCodeLength);
    std::memcpy(info.Identity.FcCode, trailer.FcCode, sizeof info.Identity.FcCode);
    info.ChunkKiB = trailer.ChunkKiB;
    info.ChunkCount = trailer.ChunkCount;
    if (trailer.HasFcMarker()) info.Flags |= OptFcMarker;
    if (trailer.ComparesCode()) info.Flags |= OptCompareCode;
}

FirmwareFileInfo Refuse(FirmwareFileInfo info, FirmwareFileProblem problem) {
    info.Usable = false;
    info.Problem = problem;
    info.Reason = FirmwareFileProblemText(problem);
    return info;
}

}  // namespace

const char* FirmwareFileProblemText(FirmwareFileProblem problem) {
    switch (problem) {
        case FirmwareFileProblem::None: return "";
        case FirmwareFileProblem::NotOpened: return "the file cannot be opened or read";
        case FirmwareFileProblem::TooShortForTrailer:
            return "the file is shorter than its 48-byte trailer";
        case FirmwareFileProblem::NoSecondTrailer:
            return "the trailer's second place lies before the start of the file";
        case FirmwareFileProblem::TooLarge: return "the file is larger than 2,147,483,647 bytes";
        case FirmwareFileProblem::SizeRuleFails:
            return "the file size does not match the trailer's chunk fields";
        case FirmwareFileProblem::NoChunks: return "the trailer's chunk count is 0";
        case FirmwareFileProblem::ChunkSizeZero: return "the trailer's chunk size is 0 KiB";
        case FirmwareFileProblem::ChunkTooLarge:
            return "a chunk of 64 KiB or more does not fit one transfer";
        case FirmwareFileProblem::LastChunkTooLarge:
            return "the last chunk of 64 KiB or more does not fit one transfer";
        case FirmwareFileProblem::LastChunkEmpty: return "the last chunk would be 0 KiB";
        case FirmwareFileProblem::SingleChunkMismatch:
            return "the only chunk's size differs from the file's size";
    }
    return "";
}

FirmwareFileInfo JudgeFirmwareFile(int64_t fileSize, const FirmwareTrailer* trailer) {
    FirmwareFileInfo info;
    info.Opened = true;
    info.FileSize = fileSize;
    if (trailer != nullptr) DecodeTrailer(*trailer, info);
    const bool bootImage = fileSize == kBootImageSize;
    if (bootImage) info.Flags |= OptBootImage;

    const int n = info.ChunkCount;
    const int c = info.ChunkKiB;
    // The low byte of the difference is the same whatever the width the
    // difference is taken in, so the message numbers exist for any size.
    info.LastChunkKiB = static_cast<uint8_t>(fileSize / kKiB - static_cast<int64_t>(n - 1) * c);

    if (trailer == nullptr)
        return Refuse(info, fileSize < static_cast<int64_t>(kTrailerSize)
                                ? FirmwareFileProblem::TooShortForTrailer
                                : FirmwareFileProblem::NoSecondTrailer);
    if (fileSize > std::numeric_limits<int32_t>::max())
        return Refuse(info, FirmwareFileProblem::TooLarge);
    if (bootImage) {
        info.SizeRuleHolds = true;
        info.Usable = true;
        info.Problem = FirmwareFileProblem::None;
        return info;
    }

    const int32_t s = static_cast<int32_t>(fileSize);
    const int32_t l = info.LastChunkKiB;
    info.SizeRuleHolds = c * kKiB * (n - 1) + l * kKiB == s;
    if (!info.SizeRuleHolds) return Refuse(info, FirmwareFileProblem::SizeRuleFails);

    // The download sends N-1 chunks of C KiB and one of L KiB (one chunk: C
    // KiB in the first chunk's form), each in one transfer.
    if (n == 0) return Refuse(info, FirmwareFileProblem::NoChunks);
    if (c == 0) return Refuse(info, FirmwareFileProblem::ChunkSizeZero);
    if (c >= kChunkLimitKiB) return Refuse(info, FirmwareFileProblem::ChunkTooLarge);
    if (n == 1) {
        if (c != s / kKiB) return Refuse(info, FirmwareFileProblem::SingleChunkMismatch);
    } else {
        if (l >= kChunkLimitKiB) return Refuse(info, FirmwareFileProblem::LastChunkTooLarge);
        // A last chunk of 0 KiB would go out with byte 5 = 0, as a first chunk.
        if (l == 0) return Refuse(info, FirmwareFileProblem::LastChunkEmpty);
    }
    info.Usable = true;
    info.Problem = FirmwareFileProblem::None;
    return info;
}

namespace {

// Where the reader finds the trailer in a file of `size` bytes whose last 48
// bytes begin with `lastFirst`: the last 48 bytes, or, when they begin with
// 0xFF, the 48 bytes that end 65,536 bytes before the end (tried once,
// whatever their own first byte); nothing when that place lies before the
// start of the file.
std::optional<int64_t> TrailerOffset(int64_t size, uint8_t lastFirst) {
    if (lastFirst != 0xFF) return size - static_cast<int64_t>(kTrailerSize);
    if (size < kSecondTrailerOffset) return std::nullopt;
    return size - kSecondTrailerOffset;
}

// A file too large to be usable, judged on its trailer alone.
FirmwareFileInfo JudgeByTrailer(int fd, int64_t size, const FirmwareFileInfo& notOpened) {
    // The size comes from a look after the read, and a file that grew past
    // the limit may have been cut short since.
    if (size < static_cast<int64_t>(kTrailerSize)) return JudgeFirmwareFile(size, nullptr);
    FirmwareTrailer trailer{};
    if (!ReadTrailerAt(fd, size - static_cast<int64_t>(kTrailerSize), trailer)) return notOpened;
    const std::optional<int64_t> at = TrailerOffset(size, static_cast<uint8_t>(trailer.Model[0]));
    if (!at) return JudgeFirmwareFile(size, nullptr);
    if (!ReadTrailerAt(fd, *at, trailer)) return notOpened;
    FirmwareFileInfo info = JudgeFirmwareFile(size, &trailer);
    // No trailer lets a file this large through; should one, its bytes were
    // never read to be sent.
    if (info.Usable) return Refuse(info, FirmwareFileProblem::TooLarge);
    return info;
}

// Reads the whole file from its start, at most `limit` bytes; false on a
// read error.
bool ReadWhole(int fd, std::size_t limit, std::vector<uint8_t>& bytes) {
    constexpr std::size_t kStep = 65536;
    bytes.clear();
    while (bytes.size() < limit) {
        const std::size_t done = bytes.size();
        bytes.resize(std::min(limit, done + kStep));
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            bytes.resize(done);
            continue;
        }
        if (n < 0) return false;
        bytes.resize(done + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return true;
}

}  // namespace

FirmwareFileInfo JudgeFirmwareImage(std::vector<uint8_t> bytes) {
    const auto size = static_cast<int64_t>(bytes.size());
    if (size < static_cast<int64_t>(kTrailerSize)) return JudgeFirmwareFile(size, nullptr);
    const std::optional<int64_t> at = TrailerOffset(size, bytes[bytes.size() - kTrailerSize]);
    if (!at) return JudgeFirmwareFile(size, nullptr);
    FirmwareTrailer trailer{};
    std::memcpy(&trailer, bytes.data() + *at, kTrailerSize);
    FirmwareFileInfo info = JudgeFirmwareFile(size, &trailer);
    if (info.Usable) info.Image = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return info;
}

FirmwareFileInfo ReadFirmwareFile(const std::string& path) {
    FirmwareFileInfo notOpened = Refuse(FirmwareFileInfo{}, FirmwareFileProblem::NotOpened);
    // Never waits: a pipe, a device or a directory at the name is refused at
    // once, as a file that cannot be opened.
    const platform::OpenedFile opened = platform::OpenForReading(platform::kCurrentDirectory, path);
    if (!opened.Opened()) {
        notOpened.Reason = opened.Cause;
        return notOpened;
    }
    const int fd = opened.File.Get();
    struct stat status {};
    if (::fstat(fd, &status) != 0) return notOpened;
    if (status.st_size > kLargestUsableFileSize) return JudgeByTrailer(fd, status.st_size, notOpened);

    // The file may be growing (a copy in progress): what is read is what is
    // judged, and one byte past the largest usable size is enough to refuse.
    std::vector<uint8_t> bytes;
    if (!ReadWhole(fd, static_cast<std::size_t>(kLargestUsableFileSize) + 1, bytes)) {
        notOpened.Reason = "it cannot be read: " + platform::ErrorWords(errno);
        return notOpened;
    }
    if (static_cast<int64_t>(bytes.size()) > kLargestUsableFileSize) {
        if (::fstat(fd, &status) != 0) return notOpened;
        return JudgeByTrailer(fd, status.st_size, notOpened);
    }
    return JudgeFirmwareImage(std::move(bytes));
}
