/*
 * An engineer-option dialog for the main window. It copies the main window's drive slot and option
 * bits when shown, and reads the drive's boot-rewrite mode and area checksums. Apply returns the
 * edited bits to the main window only after the drive accepts the boot-rewrite setting. Every
 * drive command is skipped while DownloadRunning() reports a download.
 */
#include "download/Pelmoraengineeroption.h"

#include <cstdio>

#include "download/Atapilib.h"
#include "download/Fwlib.h"
#include "download/Pelmoramain.h"
#include "drive/BigEndian.h"
#include "drive/Transport.h"
#include "platform/Win.h"

TFormEngOption* FormEngOption = nullptr;

namespace {

// Uses a modal box with only an OK button; the caller returns right after it.
void ShowError(const TFormEngOption* owner, const char* text) {
    win::MessageBoxA(owner, text, "Error", platform::MB_OK);
}

// "%02X" of the big-endian 16-bit value at reply[0..1].
QString Checksum(const uint8_t* reply) {
    // "%02X" prints at least two hex digits and up to four for a 16-bit value: 0x000F gives "0F",
    // 0x1A2B gives "1A2B". Eight bytes hold four digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%02X", drive::ReadBigEndian16(reply));
    return QString::fromLatin1(text);
}

}  // namespace

// Each button's click goes straight to its handler, so the handlers may be called directly and act
// the same.
TFormEngOption::TFormEngOption(vcl::TForm* owner) : vcl::TForm(owner) {
    setupUi(this);
    vcl::OnClick(BtnRefresh, [this] { BtnRefreshClick(); });
    vcl::OnClick(BtnApply, [this] { BtnApplyClick(); });
    vcl::OnClick(OKBtn, [this] { OKBtnClick(); });
    vcl::OnClick(CancelBtn, [this] { CancelBtnClick(); });
}

void TFormEngOption::FormShow() {
    if (MainForm == nullptr) return;
    // Places the window's left edge at the main window's right edge, level with its top.
    move(MainForm->x() + MainForm->width(), MainForm->y());
    DriveIndex = MainForm->DriveIndex;
    Options = MainForm->Options;
    ChkNoCheck->setChecked((Options & OptNoCheck) != 0);
    // The drive being flashed is asked nothing until its download has ended.
    uint8_t reply[kVendorReplyLength] = {};
    // During a download the boot-rewrite box keeps whatever it showed last, because the drive is
    // not asked.
    if (!DownloadRunning())
        CheckBoxBootRewrite->setChecked(AtapiLib.GetDownloadMode(DriveIndex, reply) == drive::kStatusGood &&
                                        BootRewriteIsOn(reply));
    // Force-suffix wins when both force bits are set; with neither set, the first radio item is
    // chosen.
    QRadioButton* item = RadioGroupFwDrvOption_0;
    if ((Options & OptForceSuffix) != 0)
        item = RadioGroupFwDrvOption_1;
    else if ((Options & OptForceNonSuffix) != 0)
        item = RadioGroupFwDrvOption_2;
    item->setChecked(true);
}

void TFormEngOption::BtnRefreshClick() {
    if (DownloadRunning()) return;
    uint8_t reply[kVendorReplyLength] = {};
    if (AtapiLib.ReadChecksums(DriveIndex, reply) != drive::kStatusGood) {
        ShowError(this, "Command Error");
        return;
    }
    // The reply holds three big-endian 16-bit checksums back to back, at bytes 0, 2 and 4.
    EditProgram->setText(Checksum(reply));
    EditBoot->setText(Checksum(reply + 2));
    EditParam->setText(Checksum(reply + 4));
}

void TFormEngOption::BtnApplyClick() {
    if (DownloadRunning()) return;
    auto setBit = [this](OptionFlags bit, bool on) {
        Options = static_cast<OptionFlags>(on ? Options | bit : Options & ~bit);
    };
    // The no-check and boot-rewrite bits change before the drive command. If the drive refuses,
    // they stay changed in this window's copy but are never handed on.
    setBit(OptNoCheck, ChkNoCheck->isChecked());
    setBit(OptBootRewrite, CheckBoxBootRewrite->isChecked());
    if (FwLib.ApplyBootRewriteOption(DriveIndex, Options) != drive::kStatusGood) {
        ShowError(this, "Set Download Mode Command Error");
        return;
    }
    setBit(OptForceSuffix, RadioGroupFwDrvOption_1->isChecked());
    setBit(OptForceNonSuffix, RadioGroupFwDrvOption_2->isChecked());
    if (MainForm == nullptr) return;
    MainForm->Options = Options;
    MainForm->ShowOptionLabels();
}

void TFormEngOption::OKBtnClick() {
    // Like its buttons, the window stays as it is while a download runs.
    if (DownloadRunning()) return;
    // Closes even when Apply returned early because the drive refused the setting.
    BtnApplyClick();
    Close();
}

void TFormEngOption::CancelBtnClick() { Close(); }
