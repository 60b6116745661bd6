#include "download/Pelmorathread.h"

#include <QProgressBar>

#include <algorithm>
#include <cstring>

#include "download/Atapilib.h"
#include "download/Fwlib.h"
#include "download/Pelmoramain.h"
#include "drive/Transport.h"
#include "platform/Signals.h"
#include "platform/Win.h"

uint8_t TransferBuffer[kTransferBufferSize];

namespace {

constexpr int kChunkSpan = 90;  // the chunks move the bar this far; the fill does the rest
constexpr int kBarEnd = 100;
constexpr int kFillPoints = 5;
constexpr uint32_t kFillPauseMs = 100;

// A boot image is 65,536 bytes; its bytes 4,096 to 5,119 go to the drive's
// boot block in one write.
constexpr std::size_t kBootImageSkip = 4096;
constexpr uint16_t kBootBlockLength = 1024;
constexpr int kBootImageChunkKiB = 60;

// The status a chunk the image does not hold counts as: not good, so the
// download ends as a failed one and no further chunk goes out.  The image
// was judged with the same chunk fields, so this never happens; a buffer
// holding a mix of two chunks must never be sent all the same.
constexpr uint8_t kChunkNotRead = 0;

}  // namespace

TThreadDown::TThreadDown(TMainForm* form)
    : form_(form), threadResult_(&form->ThreadResult), stepLog_(&form->Log) {}

bool TThreadDown::TakeBytes(std::size_t offset, std::size_t length) const {
    if (length > kTransferBufferSize || offset > Image->size() || Image->size() - offset < length) return false;
    std::memcpy(TransferBuffer, Image->data() + offset, length);
    return true;
}

void TThreadDown::Execute() {
    // The signals held during the flash go to another thread: a drive
    // command of this one is never interrupted.
    platform::BlockEndingSignalsInThisThread();
    if (!Image) {
        *threadResult_ = StateNoFile;
        return;
    }
    SetStatus("다운로드 진행중입니다.", "Wait..");
    platform::HoldEndingSignals();

    if (((Options & OptFcMarker) != 0 && (Options & OptForceSuffix) == 0) ||
        (Options & OptForceNonSuffix) != 0) {
        if (AtapiLib.SendFlashCommand(DriveIndex) != drive::kStatusGood) {
            *threadResult_ = StateFlashCmdFail;
            return;
        }
    }
    // A drive that refuses the boot-rewrite setting is downloaded all the same.
    if ((Options & OptBootRewrite) != 0) FwLib.ApplyBootRewriteOption(DriveIndex, Options);

    const uint8_t ok = (Options & OptBootImage) != 0 ? SendBootImage() : SendChunks();
    if (ok == drive::kStatusGood) {
        WriteLog("COMPLETE");
        while (progress_ < kBarEnd) {
            AddProgress(kFillPoints);
            win::Sleep(kFillPauseMs);
        }
        if ((Options & OptTestModes) == 0) SetStatus("다운로드 성공", "Download OK");
        SetProgress(kBarEnd);
        Result = StateOk;
    } else {
        WriteLog("E7");
        SetStatus("다운로드 실패", "Download Fail");
        Result = StateDownloadFail;
    }
    *threadResult_ = Result;
}

uint8_t TThreadDown::SendBootImage() {
    ChunkKiB = kBootImageChunkKiB;
    if (!TakeBytes(kBootImageSkip, kBootBlockLength)) return kChunkNotRead;
    const uint8_t status =
        AtapiLib.WriteFirmwareBlock(DriveIndex, TransferBuffer, kBootBlockLength, kChunkBootImage, kKindBoot);
    WriteLog("COMPLETE");
    return status;
}

uint8_t TThreadDown::SendChunks() {
    const int count = ChunkCount;
    const int chunkKiB = ChunkKiB;
    // The file reader never lets a trailer without chunks through; should one
    // come, nothing is sent and the download fails.
    if (count <= 0) return kChunkNotRead;
    const int step = kChunkSpan / count;
    const auto lastKiB = static_cast<uint8_t>(FileSize / 1024 - (count - 1) * chunkKiB);
    uint8_t ok = drive::kStatusGood;
    std::size_t offset = 0;
    for (int i = 0; i < count && ok == drive::kStatusGood; ++i) {
        int sizeKiB = chunkKiB;
        uint8_t place = kChunkMiddle;
        if (i == 0) {
            WriteLog("P6");
            place = kChunkFirst;
        } else if (i == count - 1) {
            WriteLog("P7");
            sizeKiB = lastKiB;
            place = lastKiB;
        }
        const auto length = static_cast<uint16_t>(sizeKiB * 1024);
        if (!TakeBytes(offset, length)) return kChunkNotRead;
        offset += length;
        ok = AtapiLib.WriteFirmwareBlock(DriveIndex, TransferBuffer, length, place, kKindNormal);
        AddProgress(step);
    }
    return ok;
}

void TThreadDown::SetStatus(const char* korean, const char* english) {
    Queue([form = form_, korean, english] {
        if (!form.isNull()) form->SetInfoText(5, korean, english);
    });
}

void TThreadDown::AddProgress(int points) { SetProgress(progress_ + points); }

void TThreadDown::SetProgress(int position) {
    progress_ = position;
    // The bar stops at its maximum, as the progress control does.
    Queue([form = form_, value = std::min(position, kBarEnd)] {
        if (!form.isNull()) form->ProgressBar->setValue(value);
    });
}

void TThreadDown::WriteLog(const char* code) const { stepLog_->Append(Options, BinArgument != 0, code); }
