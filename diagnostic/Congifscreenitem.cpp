/*
 * The screen-item dialog's behaviour. LoadDriveTable hands it a copy of the test window's drive
 * table and settings file. Each activation re-reads that file and shows the active drive's media
 * flags in the eleven boxes. Save puts the boxes back into that drive's entry and writes the whole
 * table with the active drive as its selection.
 */
#include "diagnostic/Congifscreenitem.h"

#include <algorithm>

#include "diagnostic/Settings.h"
#include "platform/Win.h"
#include "vcl/Controls.h"

TFormScreenItem* FormScreenItem = nullptr;

TFormScreenItem::TFormScreenItem(vcl::TForm* owner) : vcl::TForm(owner) {
    setupUi(this);
    SetPosition(vcl::TPosition::OwnerCenter);
    vcl::OnClick(SaveBtn, [this] { SaveBtnClick(); });
    vcl::OnClick(CancelBtn, [this] { CancelBtnClick(); });
}

std::array<QCheckBox*, 11> TFormScreenItem::CheckBoxes() const {
    return {CDReadCheckBox, CDRCheckBox,    CDRWCheckBox,    DVDROMCheckBox, DVDRCheckBox,  DVDRWCheckBox,
            DVDRDLCheckBox, DVDPRCheckBox, DVDPRWCheckBox, DVDPRDLCheckBox, DVDRAMCheckBox};
}

void TFormScreenItem::LoadDriveTable(const TestDriveTable& table, const SettingsLocation& settings, int count) {
    Drives = table;
    // The count is clamped to the table's capacity, so later bounds checks on ActiveDrive never
    // reach past Entries.
    Drives.Count = std::clamp(count, 0, kMaxTestDrives);
    ActiveDrive = table.Selected;
    Settings = settings;
}

void TFormScreenItem::FormActivate() {
    const SettingsReadResult read = ReadSettingsFile(Settings, Drives, false);
    Say(SettingsRefusalNotice(read.Refusal), platform::MB_ICONERROR);
    if (read.Status != SettingsRead::Read) return;
    // An index of a drive this table does not have is not taken.
    if (read.HasActive && read.Active < Drives.Count) ActiveDrive = read.Active;
    // A malformed file is set aside and the user told, yet what was read is still shown.
    if (read.Malformed) {
        Say(MalformedSettingsNotice(KeepSettingsAside(Settings)), platform::MB_OK);
    }
    ShowCheckStates();
}

void TFormScreenItem::ShowCheckStates() {
    // An active drive outside the table leaves the boxes as they stand.
    if (ActiveDrive < 0 || ActiveDrive >= Drives.Count) return;
    const ScreenItemTable& table = Drives.Entries[ActiveDrive].TableB;
    const auto boxes = CheckBoxes();
    // Box i shows the record kScreenCheckRecords[i] maps to, so CheckBoxes must keep that table's
    // order.
    for (size_t i = 0; i < boxes.size(); ++i)
        vcl::SetChecked(boxes[i], table[drive::MediaIndex(kScreenCheckRecords[i])].Flag0 != 0);
}

void TFormScreenItem::SaveBtnClick() {
    // Without a valid active drive no box is stored, but the table is still written.
    if (ActiveDrive >= 0 && ActiveDrive < Drives.Count) {
        ScreenItemTable& table = Drives.Entries[ActiveDrive].TableB;
        const auto boxes = CheckBoxes();
        for (size_t i = 0; i < boxes.size(); ++i)
            table[drive::MediaIndex(kScreenCheckRecords[i])].Flag0 = boxes[i]->isChecked() ? 1 : 0;
    }
    TestDriveTable written = Drives;
    written.Selected = ActiveDrive;
    std::string refusal;
    if (!WriteSettingsFile(Settings, written, &refusal)) {
        Say(SettingsRefusalNotice(refusal), platform::MB_ICONERROR);
        // A failed write ends with Cancel, so the test window does not reload the file.
        SetModalResult(vcl::mrCancel);
        return;
    }
    SetModalResult(vcl::mrOk);
}

void TFormScreenItem::CancelBtnClick() { Close(); }

void TFormScreenItem::Say(const std::string& notice, uint32_t flags) {
    if (!notice.empty()) win::MessageBoxA(this, notice, "MESSAGE", flags);
}
