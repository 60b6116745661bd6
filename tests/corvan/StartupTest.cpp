// Start-up: the boxes in their order, which windows come up and how the
// program ends, for the machines the program meets.
#include "CorvanTestSupport.h"

namespace {

using namespace corvantest;

// Each entry of a row's expected list is either "box <title>: <text>" for a message box or a
// window's class name, such as "TFormTest", in the order they came up; the two rows that quit both
// end with kNoUsable after their first box.
const std::string kNoDrive = "box MESSAGE: Drive Not Found!!";
const std::string kNoAspi = "box MESSAGE: ASPI Not Found!!";
// Compared character for character with what the program shows, so this text must match exactly as
// written.
const std::string kNoUsable = "box MESSAGE: Availalbe drive NOT found!!";
// "<dir>" stands for the directory the program starts in.
const std::string kNoDirectory =
    "box Corvan CE: Cannot create Test Directory.\n\"<dir>/Corvan CE\": it is not a directory.";

// One row of the start-up table: build prepares the simulated machine before Run; every other
// field is what Run must leave behind.
struct StartCase {
    const char* name;
    std::function<void(sim::SimMachine&)> build;
    Lines shown;
    bool quit;                  // the program asked to quit before its window came up
    std::vector<std::string> drives;  // the drive list afterwards
    std::string vendor;         // the vendor label afterwards
};

// Each StartCase becomes one instance of BoxesWindowsAndEnd, named after its name field.
class StartupTable : public CorvanTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartupTable, BoxesWindowsAndEnd) {
    const StartCase& c = GetParam();
    // build runs before Run, so the program starts on the machine exactly as the row made it.
    c.build(machine);
    // drives and vendor stay empty unless the form callback fills them, which is what the two
    // quitting rows expect.
    std::vector<std::string> drives;
    std::string vendor;
    bool modalSawQuit = false;
    Run([&](TFormTest& form) {
        for (int i = 0; i < form.DriveComboBox->count(); ++i) drives.push_back(form.DriveComboBox->itemText(i).toStdString());
        vendor = LabelText(form.DrvVendorIDLabel);
        modalSawQuit = vcl::Application.Terminated();
    });
    Lines shown = c.shown;
    for (std::string& line : shown)
        if (const size_t at = line.find("<dir>"); at != std::string::npos) line.replace(at, 5, dir);
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(vcl::Application.Terminated(), c.quit);
    EXPECT_EQ(drives, c.drives);
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_FALSE(modalSawQuit);
    // The splash's second passed on the program's clock, before the window.
    EXPECT_GE(Elapsed(), kSplashMs);
    // The screen-item dialog, though the application's main window, never showed.
    for (const vcl::ModalRecord& form : dialogs.ModalForms()) EXPECT_NE(form.ClassName, "TFormScreenItem");
}

// The drive list entry joins vendor in 8 characters, product in 16, then the revision and three
// spaces, as the OTHER row built from "OTHER", "CD-ROM X" and "2.00" also shows.
const std::string kDriveName = "SIMDRIVEDVD-RW SD-1000  1.00   ";

INSTANTIATE_TEST_SUITE_P(
    Machines, StartupTable,
    ::testing::Values(
        StartCase{"NoDrive", [](sim::SimMachine&) {}, {kNoDrive, kNoUsable}, true, {}, ""},
        StartCase{"NinetyEightWithoutAspi",
                  [](sim::SimMachine& m) {
                      m.Set9xFamily();
                      // A 9x-family machine whose only drive is at an ASPI address; the expected
                      // boxes are kNoAspi then kNoUsable, and the program quits with an empty
                      // list.
                      m.AttachDriveAtAspi(0, 1);
                  },
                  {kNoAspi, kNoUsable}, true, {}, ""},
        StartCase{"OneDrive",
                  [](sim::SimMachine& m) { m.AttachDriveAtLetter('d').LoadDisc(sim::MakeDisc(sim::DiscModel::DvdRom)); },
                  {"TFormTest"}, false, {kDriveName}, "SIMDRIVE"},
        StartCase{"TwoDrivesTheFirstSelected",
                  [](sim::SimMachine& m) {
                      m.AttachDriveAtLetter('d');
                      sim::DriveConfig other;
                      other.Vendor = "OTHER";
                      other.Product = "CD-ROM X";
                      other.Revision = "2.00";
                      // A second drive with its own identity: the list keeps attach order and the
                      // vendor label shows the first drive's vendor.
                      m.AttachDriveAtLetter('e', other);
                  },
                  {"TFormTest"}, false, {kDriveName, "OTHER   CD-ROM X        2.00   "}, "SIMDRIVE"},
        StartCase{"InquiryRefused",
                  [](sim::SimMachine& m) {
                      sim::Fault refuse;
                      refuse.NthCommand = 2;  // the first is enumeration's
                      refuse.SenseData = {0x05, 0x24, 0x00};
                      // The drive stays listed under its full name while the vendor label comes
                      // back empty.
                      m.AttachDriveAtLetter('d').AddFault(refuse);
                  },
                  {"TFormTest"}, false, {kDriveName}, ""},
        StartCase{"AFileWhereTheTestDirectoryGoes",
                  [](sim::SimMachine& m) {
                      m.AttachDriveAtLetter('d');
                      // A plain file where the test directory would be created causes the
                      // kNoDirectory box; the window still opens after it.
                      std::ofstream("Corvan CE") << "in the way";
                  },
                  {kNoDirectory, "TFormTest"}, false, {kDriveName}, ""}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Without a test directory the window still opens, its information labels
// as designed, and nothing is written.
TEST_F(CorvanTest, WithoutATestDirectoryTheLabelsKeepTheirDesignTexts) {
    AttachDrive('d', sim::MakeDisc(sim::DiscModel::DvdRom));
    std::ofstream("Corvan CE") << "in the way";
    Run([&](TFormTest& form) {
        EXPECT_EQ(LabelText(form.DiscTypeLabel), "DISC NOT READY");
        EXPECT_EQ(LabelText(form.CapacityLabel), "0.0 KByte");
        EXPECT_EQ(form.SettingsPath, "");
    });
    // The file that was in the way keeps its content, so nothing was written over it.
    EXPECT_EQ(ReadFile("Corvan CE"), "in the way");
}

TEST_F(CorvanTest, TheTestWindowHasItsShippedLook) {
    AttachDrive('d');
    Run([&](TFormTest& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Corvan CE");
        // 612 by 197 is the size with the test panel folded away, and START and STOP are hidden in
        // that state.
        EXPECT_EQ(form.ClientArea->size(), QSize(612, 197));
        EXPECT_FALSE(form.StartBtn->isVisibleTo(&form));
        EXPECT_FALSE(form.StopBtn->isVisibleTo(&form));
        EXPECT_FALSE(form.File1->menuAction()->isVisible());
        EXPECT_GE(form.TestStatusGroup->y(), 197);  // below the client area, yet live
        EXPECT_EQ(form.RandomReadEdit->text().toStdString(), "200");
        EXPECT_EQ(form.SequentialReadEdit->text().toStdString(), "1");
        EXPECT_TRUE(form.OneFunction->isChecked());
        // Triggering TestPanel1 grows the client area past the bottom of the properties group and
        // shows START; a second trigger brings back the 612 by 197 size.
        form.TestPanel1->trigger();
        EXPECT_GT(form.ClientArea->height(), form.TestPropertiesGroup->geometry().bottom());
        EXPECT_TRUE(form.StartBtn->isVisibleTo(&form));
        form.TestPanel1->trigger();
        EXPECT_EQ(form.ClientArea->size(), QSize(612, 197));
    });
}

}  // namespace
