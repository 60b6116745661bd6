// The firmware file reader: trailer positions, identity, option bits, the size
// rule and the trailers the download could not send.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/FirmwareFile.h"
#include "support/BlockedReader.h"

namespace {

constexpr int64_t KiB = 1024;

// Builds a trailer whose identity fields are fixed and whose chunk fields vary per case. Code
// holds lowercase letters so that the reader's raising to capitals shows: "sD" comes back as "SD".
FirmwareTrailer Trailer(uint8_t chunkKiB, uint8_t chunkCount) {
    FirmwareTrailer t{};
    std::memcpy(t.Model, "SIMDRIVEDVD-RW SD-1000  ", 24);
    std::memcpy(t.Revision, "1.05", 4);
    t.ChunkKiB = chunkKiB;
    t.ChunkCount = chunkCount;
    t.Type = 4;
    std::memcpy(t.Code, "sDa", 3);
    std::memcpy(t.Marker, "FC", 2);
    t.FcCode[0] = 0x12;
    t.FcCode[1] = 0x34;
    return t;
}

// ---------------------------------------------------------------------------
// The judgement on a size and a trailer.

struct SizeCase {
    const char* what;
    int64_t size;
    uint8_t chunkKiB;
    uint8_t chunkCount;
    bool sizeRuleHolds;
    FirmwareFileProblem problem;  // None: usable
    // The expected last chunk in KiB is the file's whole KiB less (ChunkCount - 1) x ChunkKiB, cut
    // to a byte. For 1024000 bytes, 60 and 18 it is 1000 - 1020 = -20, which wraps to 236.
    uint8_t lastChunkKiB;
};

// A size that is not a whole number of KiB fails the rule, even by one byte either way; 1023999
// counts as 999 KiB, so L is 39. The largest usable file must be 255 x 63 KiB, since 254 chunks of
// 63 KiB leave a last chunk of 63. At 0x80000000 bytes TooLarge is expected, not SizeRuleFails.
const SizeCase kSizeCases[] = {
    {"16 x 60 + 40 KiB, N 17", 1024000, 60, 17, true, FirmwareFileProblem::None, 40},
    // L = 1000 - 900 = 100 passes the rule, but 100 KiB cannot go in one transfer.
    {"same file, N 16", 1024000, 60, 16, true, FirmwareFileProblem::LastChunkTooLarge, 100},
    {"same file, N 18", 1024000, 60, 18, false, FirmwareFileProblem::SizeRuleFails, 236},
    {"one byte more", 1024001, 60, 17, false, FirmwareFileProblem::SizeRuleFails, 40},
    {"one byte less", 1023999, 60, 17, false, FirmwareFileProblem::SizeRuleFails, 39},
    {"boot image, zero chunk fields", 65536, 0, 0, true, FirmwareFileProblem::None, 64},
    {"boot image, nonsense chunk fields", 65536, 200, 7, true, FirmwareFileProblem::None, static_cast<uint8_t>(64 - 6 * 200)},
    {"largest chunks that fit", 126 * KiB, 63, 2, true, FirmwareFileProblem::None, 63},
    {"largest usable file", kLargestUsableFileSize, 63, 255, true, FirmwareFileProblem::None, 63},
    {"one KiB more", kLargestUsableFileSize + KiB, 63, 255, true, FirmwareFileProblem::LastChunkTooLarge, 64},
    {"one chunk, the file's size", 32 * KiB, 32, 1, true, FirmwareFileProblem::None, 32},
    // Chunk count 0 passes the rule with S = (L - C) KiB.
    {"chunk count 0", 20 * KiB, 10, 0, true, FirmwareFileProblem::NoChunks, 30},
    {"chunk size 0", 40 * KiB, 0, 3, true, FirmwareFileProblem::ChunkSizeZero, 40},
    {"chunk size 64 KiB", 74 * KiB, 64, 2, true, FirmwareFileProblem::ChunkTooLarge, 10},
    {"last chunk 64 KiB", 96 * KiB, 32, 2, true, FirmwareFileProblem::LastChunkTooLarge, 64},
    {"last chunk 0 KiB", 32 * KiB, 32, 2, true, FirmwareFileProblem::LastChunkEmpty, 0},
    {"one chunk smaller than the file says", 16 * KiB, 32, 1, true, FirmwareFileProblem::SingleChunkMismatch, 16},
    {"one chunk larger than the file says", 48 * KiB, 32, 1, true, FirmwareFileProblem::SingleChunkMismatch, 48},
    {"largest size the rule takes", 0x7FFFFC00, 60, 17, false, FirmwareFileProblem::SizeRuleFails, static_cast<uint8_t>(0x1FFFFF - 960)},
    {"larger than 2^31 - 1", 0x80000000LL, 60, 17, false, FirmwareFileProblem::TooLarge, static_cast<uint8_t>(0x200000 - 960)},
};

// Each row is judged from its size and a built trailer alone, with no file read.
TEST(FirmwareJudgementTest, SizeRuleAndTransferLimits) {
    for (const SizeCase& c : kSizeCases) {
        const FirmwareTrailer trailer = Trailer(c.chunkKiB, c.chunkCount);
        const FirmwareFileInfo info = JudgeFirmwareFile(c.size, &trailer);
        EXPECT_EQ(info.SizeRuleHolds, c.sizeRuleHolds) << c.what;
        EXPECT_EQ(info.Problem, c.problem) << c.what;
        EXPECT_EQ(info.Usable, c.problem == FirmwareFileProblem::None) << c.what;
        // A reason is expected exactly when a problem is reported.
        EXPECT_EQ(info.Reason.empty(), c.problem == FirmwareFileProblem::None) << c.what;
        EXPECT_EQ(info.LastChunkKiB, c.lastChunkKiB) << c.what;
        // OptBootImage is expected on exactly the 65536-byte rows, whatever their chunk fields.
        EXPECT_EQ((info.Flags & OptBootImage) != 0, c.size == 65536) << c.what;
    }
}

TEST(FirmwareJudgementTest, FailedSizeRuleGivesTheMessageNumbers) {
    const FirmwareTrailer trailer = Trailer(60, 18);
    const FirmwareFileInfo info = JudgeFirmwareFile(1024000, &trailer);
    // ChunkBytes is ChunkKiB x 1024: 60 x 1024 = 61440.
    EXPECT_EQ(info.ChunkBytes(), 61440u);
    EXPECT_EQ(info.LastChunkKiB, 236);
    EXPECT_EQ(info.ChunkCount, 18);
}

TEST(FirmwareJudgementTest, WithoutATrailerTheFileIsUnusable) {
    const struct {
        int64_t size;
        FirmwareFileProblem problem;
    } cases[] = {
        {0, FirmwareFileProblem::TooShortForTrailer},
        {47, FirmwareFileProblem::TooShortForTrailer},
        {48, FirmwareFileProblem::NoSecondTrailer},
        {65536, FirmwareFileProblem::NoSecondTrailer},
        {65583, FirmwareFileProblem::NoSecondTrailer},
    };
    for (const auto& c : cases) {
        const FirmwareFileInfo info = JudgeFirmwareFile(c.size, nullptr);
        EXPECT_FALSE(info.Usable) << c.size;
        EXPECT_FALSE(info.TrailerRead) << c.size;
        EXPECT_EQ(info.Problem, c.problem) << c.size;
        // Identity stays zeroed when no trailer was read.
        EXPECT_EQ(info.Identity.Model[0], '\0') << c.size;
    }
}

// ---------------------------------------------------------------------------
// Reading real files.

class FirmwareFileTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at once out of each other's files.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("firmware-file-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A file of size bytes filled with a pattern; the trailer (if any) ends
    // trailerGap bytes before the end of the file; leadingFf puts 0xFF at
    // the first of the last 48 bytes.
    std::string Write(const std::string& name, int64_t size, const FirmwareTrailer* trailer,
                      int64_t trailerGap = 0, bool leadingFf = false) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
        // The filler pattern keeps the bytes varied, so that no reading rests on a zeroed file.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        if (trailer != nullptr)
            std::memcpy(bytes.data() + size - trailerGap - kTrailerSize, trailer, kTrailerSize);
        // This is done after the trailer copy, so with a gap of 0 the 0xFF overwrites the
        // trailer's first byte.
        if (leadingFf) bytes[static_cast<std::size_t>(size - kTrailerSize)] = 0xFF;
        const std::string path = (dir_ / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(FirmwareFileTest, TrailerGivesIdentityChunksAndOptionBits) {
    FirmwareTrailer trailer = Trailer(60, 17);
    trailer.Code[2] = static_cast<char>(0xE1);  // a code-page byte is not a letter
    // 1000 KiB less 16 x 60 leaves a last chunk of 40 KiB, which passes the size rule.
    const FirmwareFileInfo info = ReadFirmwareFile(Write("fw.bin", 1024000, &trailer));
    ASSERT_TRUE(info.Opened);
    EXPECT_TRUE(info.Usable) << info.Reason;
    EXPECT_EQ(info.FileSize, 1024000);
    // The model is compared with its trailing spaces, so identity strings are kept as read, not
    // trimmed. Each must also end with a terminator for std::string to stop at 24 bytes.
    EXPECT_EQ(std::string(info.Identity.Model), "SIMDRIVEDVD-RW SD-1000  ");
    EXPECT_EQ(std::string(info.Identity.Revision), "1.05");
    EXPECT_EQ(std::string(info.Identity.Code), "SD\xE1");
    EXPECT_EQ(info.Identity.FcCode[0], 0x12);
    EXPECT_EQ(info.Identity.FcCode[1], 0x34);
    EXPECT_EQ(info.ChunkKiB, 60);
    EXPECT_EQ(info.ChunkCount, 17);
    EXPECT_EQ(info.LastChunkKiB, 40);
    // Type 4 with Marker "FC" is expected to give both bits.
    EXPECT_EQ(info.Flags, OptFcMarker | OptCompareCode);

    // Type and Marker change together, so the expectation that both bits clear does not say which
    // field sets which bit.
    trailer.Type = 3;
    trailer.Marker[1] = 'c';
    const FirmwareFileInfo plain = ReadFirmwareFile(Write("plain.bin", 1024000, &trailer));
    EXPECT_EQ(plain.Flags, 0);
}

TEST_F(FirmwareFileTest, BootImageIsTakenWhateverItsChunkFields) {
    // Chunk fields of 250 and 250 would wreck any size rule, yet a 65536-byte file is expected to
    // be usable.
    const FirmwareTrailer trailer = Trailer(250, 250);
    const FirmwareFileInfo info = ReadFirmwareFile(Write("boot.bin", 65536, &trailer));
    EXPECT_TRUE(info.Usable) << info.Reason;
    EXPECT_EQ(info.Flags & OptBootImage, OptBootImage);
    EXPECT_EQ(std::string(info.Identity.Revision), "1.05");
}

TEST_F(FirmwareFileTest, LeadingFfTakesTheTrailerBeforeTheTail) {
    // 160 KiB less 4 x 32 leaves a last chunk of 32 KiB, so 32 and 5 fit the file.
    FirmwareTrailer second = Trailer(32, 5);
    std::memcpy(second.Revision, "2.22", 4);
    // 4 x 32 KiB + 32 KiB; the trailer ends 64 KiB before the end.
    const FirmwareFileInfo info =
        ReadFirmwareFile(Write("tail.bin", 160 * KiB, &second, 65536, true));
    EXPECT_TRUE(info.Usable) << info.Reason;
    EXPECT_EQ(std::string(info.Identity.Revision), "2.22");
    EXPECT_EQ(info.ChunkCount, 5);

    // The second place is tried once, whatever its own first byte.
    second.Model[0] = static_cast<char>(0xFF);
    const FirmwareFileInfo again =
        ReadFirmwareFile(Write("tail2.bin", 160 * KiB, &second, 65536, true));
    EXPECT_TRUE(again.TrailerRead);
    // The 0xFF in the second trailer's model is kept, not taken as a sign to look further back.
    EXPECT_EQ(static_cast<uint8_t>(again.Identity.Model[0]), 0xFF);
    EXPECT_EQ(std::string(again.Identity.Revision), "2.22");

    // The smallest file with a second place: it starts at byte 0.
    const FirmwareTrailer first = Trailer(32, 5);
    // With kSecondTrailerOffset bytes and a 64 KiB gap, the trailer starts at byte 0. Its revision
    // 1.05 shows it was read from there.
    const FirmwareFileInfo smallest =
        ReadFirmwareFile(Write("smallest.bin", kSecondTrailerOffset, &first, 65536, true));
    EXPECT_TRUE(smallest.TrailerRead);
    EXPECT_EQ(std::string(smallest.Identity.Revision), "1.05");
}

TEST_F(FirmwareFileTest, FilesWithoutAReadableTrailerAreUnusable) {
    const struct {
        const char* what;
        int64_t size;
        bool leadingFf;
        FirmwareFileProblem problem;
    } cases[] = {
        {"empty", 0, false, FirmwareFileProblem::TooShortForTrailer},
        {"47 bytes", 47, false, FirmwareFileProblem::TooShortForTrailer},
        {"0xFF, one byte short of the second place", kSecondTrailerOffset - 1, true,
         FirmwareFileProblem::NoSecondTrailer},
        {"0xFF in a boot-sized file", 65536, true, FirmwareFileProblem::NoSecondTrailer},
    };
    for (const auto& c : cases) {
        const std::string path = Write("short.bin", c.size, nullptr, 0, c.leadingFf);
        const FirmwareFileInfo info = ReadFirmwareFile(path);
        // Even an empty file counts as opened: opening and usability are judged apart.
        EXPECT_TRUE(info.Opened) << c.what;
        EXPECT_EQ(info.FileSize, c.size) << c.what;
        EXPECT_FALSE(info.Usable) << c.what;
        EXPECT_EQ(info.Problem, c.problem) << c.what;
    }
}

// A usable file is kept as it was read and judged; what lies under its name
// afterwards does not change it.  An unusable one keeps nothing.
TEST_F(FirmwareFileTest, TheBytesJudgedAreKept) {
    const FirmwareTrailer good = Trailer(60, 17);
    const std::string path = Write("fw.bin", 1024000, &good);
    std::ifstream in(path, std::ios::binary);
    // The bytes are taken before judging, as the image the reader is expected to keep.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const FirmwareFileInfo info = ReadFirmwareFile(path);
    ASSERT_TRUE(info.Usable) << info.Reason;
    const FirmwareTrailer other = Trailer(32, 4);
    // The same name is rewritten with a smaller, different file after the judgement.
    Write("fw.bin", 128 * KiB, &other);
    ASSERT_TRUE(info.Image);
    EXPECT_EQ(*info.Image, bytes);

    const FirmwareTrailer bad = Trailer(60, 18);
    // A file failing the size rule (N 18) is expected to keep no image.
    EXPECT_FALSE(ReadFirmwareFile(Write("bad.bin", 1024000, &bad)).Image);
}

// The same judgement whether the bytes come from a file or from memory, and
// whichever place the trailer has.
TEST_F(FirmwareFileTest, TheReaderJudgesTheBytesItRead) {
    FirmwareTrailer second = Trailer(32, 5);
    std::memcpy(second.Revision, "2.22", 4);
    // The four paths cover a trailer before the tail, one in the last 48 bytes, a file too short
    // for a trailer, and a boot image.
    const std::string paths[] = {
        Write("tail.bin", 160 * KiB, &second, 65536, true),
        Write("plain.bin", 1024000, &second),
        Write("short.bin", 47, nullptr),
        Write("boot.bin", 65536, &second),
    };
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        // The same bytes are judged from memory, without a file.
        const FirmwareFileInfo memory = JudgeFirmwareImage(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        const FirmwareFileInfo file = ReadFirmwareFile(path);
        EXPECT_EQ(file.Usable, memory.Usable) << path;
        EXPECT_EQ(file.Problem, memory.Problem) << path;
        // memcmp compares the whole identity, padding included, so both paths must fill it byte
        // for byte alike.
        EXPECT_EQ(std::memcmp(&file.Identity, &memory.Identity, sizeof file.Identity), 0) << path;
        EXPECT_EQ(file.ChunkCount, memory.ChunkCount) << path;
        EXPECT_EQ(file.Flags, memory.Flags) << path;
    }
}

// A file larger than any usable image is judged on its trailer without
// being read whole.
TEST_F(FirmwareFileTest, AFileTooLargeToBeUsableIsJudgedOnItsTrailer) {
    const FirmwareTrailer trailer = Trailer(63, 255);
    // That is 255 x 63 + 1 KiB, whose last chunk comes to 64 KiB, as the table's "one KiB more"
    // row shows.
    const std::string path = Write("large.bin", kLargestUsableFileSize + KiB, &trailer);
    const FirmwareFileInfo info = ReadFirmwareFile(path);
    EXPECT_TRUE(info.TrailerRead);
    EXPECT_EQ(info.Problem, FirmwareFileProblem::LastChunkTooLarge);
    EXPECT_FALSE(info.Image);
}

TEST_F(FirmwareFileTest, MissingFileOrDirectoryIsNotOpened) {
    // The second path is the test directory itself.
    for (const std::string& path : {(dir_ / "missing.bin").string(), dir_.string()}) {
        const FirmwareFileInfo info = ReadFirmwareFile(path);
        EXPECT_FALSE(info.Opened) << path;
        EXPECT_FALSE(info.Usable) << path;
        // An unopened name reports a size of 0.
        EXPECT_EQ(info.FileSize, 0) << path;
        EXPECT_EQ(info.Problem, FirmwareFileProblem::NotOpened) << path;
    }
}

// Only a plain file is opened, or a link to one; anything else at the name
// is not opened, at once, and the cause is given.
TEST_F(FirmwareFileTest, NothingButAPlainFileIsOpenedAndNothingWaits) {
    const FirmwareTrailer good = Trailer(60, 17);
    const std::string plain = Write("fw.bin", 1024000, &good);
    // Nothing ever holds this pipe open for writing.
    const std::string pipe = (dir_ / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string heldPipe = (dir_ / "held.bin").string();
    ASSERT_EQ(::mkfifo(heldPipe.c_str(), 0600), 0);
    // A pipe someone holds open for writing, with bytes in it.
    const int writer = ::open(heldPipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Eight bytes wait in the pipe, so a reader of held.bin would find data instead of waiting on
    // an empty read.
    ASSERT_EQ(::write(writer, "FIRMWARE", 8), 8);
    std::filesystem::create_symlink(pipe, dir_ / "to-pipe.bin");
    // /dev/null is a character device, reached here through a link.
    std::filesystem::create_symlink("/dev/null", dir_ / "to-device.bin");
    std::filesystem::create_symlink(plain, dir_ / "to-plain.bin");
    const char* notPlain = "it is not a plain file (a directory, a pipe or a device)";
    const struct {
        std::string Name;
        bool Usable;
        const char* Cause;
    } cases[] = {
        {"pipe.bin", false, notPlain},        {"held.bin", false, notPlain},
        {"to-pipe.bin", false, notPlain},     {"to-device.bin", false, notPlain},
        {".", false, notPlain},               {"missing.bin", false, "no such file or directory"},
        {"to-plain.bin", true, ""},
    };
    for (const auto& c : cases) {
        const std::string path = (dir_ / c.Name).string();
        // A fresh watch each round looks at pipe.bin, which both pipe.bin and to-pipe.bin name. An
        // open for reading of a FIFO with no writer waits for one.
        testsupport::BlockedReaderWatch watch(pipe, std::chrono::milliseconds(2000));
        const FirmwareFileInfo info = ReadFirmwareFile(path);
        EXPECT_FALSE(watch.ReaderWaited()) << c.Name << ": the open waited for a writer";
        EXPECT_EQ(info.Usable, c.Usable) << c.Name;
        // Only the plain file behind to-plain.bin is expected to be opened.
        EXPECT_EQ(info.Opened, c.Usable) << c.Name;
        EXPECT_NE(info.Reason.find(c.Cause), std::string::npos) << c.Name << ": " << info.Reason;
    }
    ::close(writer);
}

// Counts this process's open descriptors by listing /proc/self/fd, which is Linux only. The
// iterator's own descriptor is counted in every call alike, so two counts compare.
int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(FirmwareFileTest, FileIsClosedOnEveryPath) {
    const FirmwareTrailer good = Trailer(60, 17);
    const FirmwareTrailer bad = Trailer(60, 18);
    // The paths cover a usable file, a size-rule failure, a file too short for a trailer, a 0xFF
    // tail with no second place, a boot image and a directory.
    const std::vector<std::string> paths = {
        Write("good.bin", 1024000, &good), Write("bad.bin", 1024000, &bad),
        Write("short.bin", 10, nullptr), Write("ff.bin", 1000, nullptr, 0, true),
        Write("boot.bin", 65536, &good), dir_.string(),
    };
    // The count is taken after every Write, whose streams are closed by then.
    const int before = OpenDescriptors();
    // Three rounds turn one descriptor left open per read of any path into a growth of at least
    // three.
    for (int round = 0; round < 3; ++round)
        for (const std::string& path : paths) ReadFirmwareFile(path);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
