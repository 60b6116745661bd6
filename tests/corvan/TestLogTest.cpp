// The test log's writers byte for byte, the log's name in the test
// directory, loop counts as the engine reads them and the random read's
// generator.
#include "CorvanTestSupport.h"

#include <cstring>

#include "diagnostic/TestLog.h"

namespace {

using namespace corvantest;

// Each test writes through one TestLogFile made in SetUp for dir/T.LOG; Written reads the file
// back so the bytes on disk can be compared.
class TestLogTest : public CorvanTest {
protected:
    void SetUp() override {
        CorvanTest::SetUp();
        machine.Install();
        path = dir + "/T.LOG";
        log = TestLogFile(path);
    }
    std::string Written() const { return ReadFile(path).value_or("<none>"); }
    std::string path;
    // One run's log: what it made at the path is what its sections go to.
    TestLogFile log;
};

// The record starts zeroed and strncpy copies at most size minus one characters, so a text longer
// than its field is cut and still ends in a zero byte.
drive::DiscRecord Record(uint16_t type, uint32_t capacity, const char* identity, const char* second = "") {
    drive::DiscRecord record{};
    record.DiscType = type;
    record.Capacity = capacity;
    std::strncpy(record.IdentityText, identity, sizeof record.IdentityText - 1);
    std::strncpy(record.SecondText, second, sizeof record.SecondText - 1);
    return record;
}

// The second header starts the file over: only it and the index written after it remain, and the
// first header's index "0/0" is gone.
TEST_F(TestLogTest, TheHeaderStartsTheFileAfresh) {
    WriteLogHeader(log, "2009/11/05 14:03:07", "FIRSTRUN", "A", "B", "C");
    WriteLogTestIndex(log, 0, 0);
    WriteLogHeader(log, "2009/11/05 14:03:07", "SIMDRIVEDVD-RW SD-1000  1.00", "SIMDRIVE", "DVD-RW SD-1000  ",
                   "1.00");
    // The two values are written as "C/T", here "3/0".
    WriteLogTestIndex(log, 3, 0);
    EXPECT_EQ(Written(), LogHeader("2009/11/05 14:03:07") +
              "     TEST INDEX(C/T)  >> : 3/0\n"
              "\n");
}

// Capacities give sizes that match 2048-byte blocks: 359847 × 2048 / 1048576 ≈ 702.8 MB, 1000
// blocks ≈ 1.95, shown as 2.0 MB, and 2295104 blocks ≈ 4.38, shown as 4.4 GB. CD sections end with
// an ATIP line of both texts, each followed by a space. The DVD-ROM section has no third line. The
// DVD-RW section shows the identity as MID.
TEST_F(TestLogTest, DiscSectionsByFamily) {
    WriteLogDiscInfo(log, Record(drive::kDiscCdR, 359847, "97:24:01", "79:59:74"));
    WriteLogDiscInfo(log, Record(drive::kDiscCdRom, 1000, ""));
    WriteLogDiscInfo(log, Record(drive::kDiscDvdRom, 2295104, "not shown"));
    WriteLogDiscInfo(log, Record(drive::kDiscDvdRw, 2298496, "MCC 01RW11n1"));
    const std::string rule = "    =======================================================\n";
    EXPECT_EQ(Written(), rule +
                             "    [ DISC TYPE        ] : CD-R\n"
                             "    [ DISC SIZE        ] : 702.8 MB\n"
                             "    [ DISC ATIP INFO.  ] : 97:24:01 79:59:74 \n" +
                             rule + "\n" + rule +
                             "    [ DISC TYPE        ] : CD-ROM\n"
                             "    [ DISC SIZE        ] : 2.0 MB\n"
                             "    [ DISC ATIP INFO.  ] :   \n" +
                             rule + "\n" + rule +
                             "    [ DISC TYPE        ] : DVD-ROM\n"
                             "    [ DISC SIZE        ] : 4.4 GB\n" +
                             rule + "\n" + rule +
                             "    [ DISC TYPE        ] : DVD-RW\n"
                             "    [ DISC SIZE        ] : 4.4 GB\n"
                             "    [ DISC MID         ] : MCC 01RW11n1\n" +
                             rule + "\n");
}

// sequential and compare pick the read title; batch and partial feed RunChoice for the write
// title; status and code give the STATUS and FAIL ADDR lines compared with expected.
struct SectionCase {
    const char* name;
    uint8_t sequential, compare;
    bool batch, partial;
    const char* status;
    uint32_t code;
    const char* expected;
};

class ReadWriteSections : public TestLogTest, public ::testing::WithParamInterface<SectionCase> {};

// The title follows a fixed order. With compare set, it is READ & COMPARE even when sequential is
// also set. With only sequential set, it is SEQUENTIAL READ plus a TEST COUNT line. Otherwise the
// Batch or Partial choice gives PARTIAL WRITE and the rest give FULL WRITE.
TEST_P(ReadWriteSections, TitleCountAndStatus) {
    const SectionCase& c = GetParam();
    RunChoice run;
    run.BatchMode = c.batch;
    run.PartialWrite = c.partial;
    // The partial range of a DVD-R whose first chunk is written, failing at
    // a chunk in its middle.
    WriteLogReadWriteTest(log, c.sequential, 16, 68960, 42416, c.status, c.code, c.compare, run, 2);
    EXPECT_EQ(Written(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ReadWriteSections,
    ::testing::Values(
        SectionCase{"CompareWinsOverSequential", 1, 1, false, false, "PASS!!", 0,
                    "    << READ & COMPARE TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ STATUS         ] : PASS!!\n\n"},
        SectionCase{"SequentialShowsTheLoopCount", 1, 0, true, false, "BREAK", 0x031100,
                    "    << SEQUENTIAL READ TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ TEST COUNT     ] : 2 Time(s)\n    [ STATUS         ] : BREAK\n\n"},
        SectionCase{"BatchWritesPartially", 0, 0, true, false, "PASS!!", 0,
                    "    << PARTIAL WRITE TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ STATUS         ] : PASS!!\n\n"},
        SectionCase{"PartialWrite", 0, 0, false, true, "PASS!!", 0,
                    "    << PARTIAL WRITE TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ STATUS         ] : PASS!!\n\n"},
        SectionCase{"FullWriteError", 0, 0, false, false, "ERROR", 0x052100,
                    "    << FULL WRITE TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ FAIL ADDR.     ] : 42416(A5B0h)\n    [ STATUS         ] : ERROR(052100)\n\n"},
        // A failed step with a drive's code shows where and which, whatever
        // its failure text; a compare error, which no drive answered, shows
        // where; a step that sent nothing shows its text alone; a text that
        // carries its code does not get it twice.
        SectionCase{"FailureWithACode", 1, 0, false, false, "FAIL!!", 0x031100,
                    "    << SEQUENTIAL READ TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ TEST COUNT     ] : 2 Time(s)\n    [ FAIL ADDR.     ] : 42416(A5B0h)\n"
                    "    [ STATUS         ] : FAIL!!(031100)\n\n"},
        SectionCase{"CompareErrorWithoutACode", 1, 1, false, false, "COMPARE ERROR", 0,
                    "    << READ & COMPARE TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ FAIL ADDR.     ] : 42416(A5B0h)\n    [ STATUS         ] : COMPARE ERROR\n\n"},
        SectionCase{"FailureWithoutACommand", 0, 0, false, true, "EMPTY TEST AREA", 0,
                    "    << PARTIAL WRITE TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ STATUS         ] : EMPTY TEST AREA\n\n"},
        SectionCase{"TextCarryingItsCode", 0, 0, false, false, "CLOSE SESSION ERROR( 52C00)", 0x052C00,
                    "    << FULL WRITE TEST >>\n    [ TEST AREA      ] : 16 ~ 68960 \n"
                    "    [ FAIL ADDR.     ] : 42416(A5B0h)\n    [ STATUS         ] : CLOSE SESSION ERROR( 52C00)\n\n"}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return std::string(info.param.name); });

// Per section: the random read's address 0x1F0 shows as 496(1F0h) only for its failing row. A
// format code shows only with ERROR, as (052600), not with COMPLETE or BREAK. Tray time 3725
// seconds is 3600 + 120 + 5, shown as 01:02:05. A retry index of 0 leaves its line out, while 2
// shows it.
TEST_F(TestLogTest, RandomReadFormatAndTraySections) {
    WriteLogRandomReadTest(log, 200, 7, "PASS!!", 0);
    WriteLogRandomReadTest(log, 200, 0x1F0, "FAIL!!", 0x031100);
    WriteLogRandomReadTest(log, 0, 0x1F0, "NOTHING READ", 0);
    WriteLogFormatTest(log, "COMPLETE", 0x020404);
    WriteLogFormatTest(log, "ERROR", 0x052600);
    WriteLogFormatTest(log, "BREAK", 0x020404);
    WriteLogTrayTest(log, 3725, 0, "BREAK");
    WriteLogTrayTest(log, 5, 2, "PASS!!");
    EXPECT_EQ(Written(),
              "    << RANDOM READ TEST >>\n    [ TEST COUNT     ] : 200 TIME(S)\n    [ STATUS         ] : PASS!!\n\n"
              "    << RANDOM READ TEST >>\n    [ TEST COUNT     ] : 200 TIME(S)\n"
              "    [ READ FAIL ADDR.] : 496(1F0h)\n    [ STATUS         ] : FAIL!!(031100)\n\n"
              "    << RANDOM READ TEST >>\n    [ TEST COUNT     ] : 0 TIME(S)\n    [ STATUS         ] : NOTHING READ\n\n"
              "    << FORMAT TEST >>\n    [ STATUS         ] : COMPLETE\n\n"
              "    << FORMAT TEST >>\n    [ STATUS         ] : ERROR(052600)\n\n"
              "    << FORMAT TEST >>\n    [ STATUS         ] : BREAK\n\n"
              "    <<  TRAY OPEN/CLOSE  TEST >>\n    [ TEST TIME    ] : 01:02:05\n    [ STATUS       ] : BREAK\n\n"
              "    <<  TRAY OPEN/CLOSE  TEST >>\n    [ RETRY INDEX  ] : 2\n    [ TEST TIME    ] : 00:00:05\n"
              "    [ STATUS       ] : PASS!!\n\n");
}

TEST_F(TestLogTest, ALogThatCannotBeOpenedIsSkipped) {
    // An empty path and a path inside a directory that does not exist both write nothing, and no
    // directory is created for the second.
    WriteLogHeader("", "t", "", "", "", "");
    WriteLogFormatTest(dir + "/no such directory/T.LOG", "COMPLETE", 0);
    EXPECT_FALSE(fs::exists(dir + "/no such directory"));
    // An identity that INQUIRY did not give still has its line.
    WriteLogHeader(log, "t", "", "", "", "");
    EXPECT_NE(Written().find("    < VENDOR  ID       > : \n"), std::string::npos);
}

// The log's name stays in the test directory; one that cannot be written
// there says why.
TEST(TestLogPath, StaysInTheTestDirectory) {
    // One reason shared by every case below whose name would take the log out of the test
    // directory.
    const std::string outside = "its name holds a path separator, and the log stays in the test directory";
    const struct {
        const char* directory;
        const char* name;
        const char* path;  // "" where it is written nowhere
        std::string refusal;
    } cases[] = {
        {"/w/Corvan CE", "Corvan_CE", "/w/Corvan CE/Corvan_CE.LOG", ""},
        {"/w/Corvan CE", "", "/w/Corvan CE/.LOG", ""},
        {"/w/Corvan CE", "..", "/w/Corvan CE/...LOG", ""},
        {"/w/Corvan CE", "../escape", "", "The test log \"/w/Corvan CE/../escape.LOG\" is not written: " + outside + "."},
        {"/w/Corvan CE", "/tmp/escape", "", "The test log \"/w/Corvan CE//tmp/escape.LOG\" is not written: " + outside + "."},
        {"/w/Corvan CE", "sub/log", "", "The test log \"/w/Corvan CE/sub/log.LOG\" is not written: " + outside + "."},
        {"/w/Corvan CE", "..\\escape", "", "The test log \"/w/Corvan CE/..\\escape.LOG\" is not written: " + outside + "."},
        // No test directory: no log, never a file at the root.
        {"", "Corvan_CE", "", "The test log \"Corvan_CE.LOG\" is not written: there is no test directory."},
    };
    // A refused name gives Path "" and a refusal that TakeRefusal returns only once. ".." has no
    // separator and so stays as "...LOG", while a backslash counts as a separator like "/".
    for (const auto& c : cases) {
        const TestLogFile log = TestLogFor(platform::kCurrentDirectory, c.directory, c.name);
        EXPECT_EQ(log.Path(), c.path) << c.name;
        EXPECT_EQ(log.TakeRefusal(), c.refusal) << c.name;
        EXPECT_EQ(log.TakeRefusal(), "") << c.name << ": said once";
    }
}

// Leading space is skipped and digits are read until the first non-digit, so " 05" gives 5 and
// "9x" gives 9. Text with no digits gives 0, and values beyond the int32 range are held at
// INT32_MAX or INT32_MIN.
TEST(LoopCount, ReadsLikeTheCLibraryAndNeverOverflows) {
    const std::pair<const char*, int32_t> cases[] = {{"200", 200}, {"9x", 9},          {"x", 0},
                                                     {"", 0},      {" 05", 5},         {"-3", -3},
                                                     {"256", 256}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (const auto& [text, value] : cases) EXPECT_EQ(LoopCountValue(text), value) << text;
}

TEST(TestRandomGenerator, DrawsFifteenBitsOfItsOwnSequence) {
    // Seed 1: the first draw is discarded, then 130, 10982, 1090.
    TestRandom random(1);
    EXPECT_EQ(random.Next(), 130u);
    EXPECT_EQ(random.Next(), 10982u);
    EXPECT_EQ(random.Next(), 1090u);
    // With a seed of all ones, 1000 draws all stay within fifteen bits, at most 0x7FFF.
    TestRandom wide(0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i) EXPECT_LE(wide.Next(), 0x7FFFu);
}

}  // namespace
