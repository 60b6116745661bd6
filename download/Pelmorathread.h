// The download thread: sends a firmware file to a drive chunk by chunk with
// the vendor commands, moving the main window's progress bar and status text.
//
// It sends the bytes the main window judged when the file was opened (the
// file on disk is not read again), each chunk copied into the one transfer
// buffer first: a drive's check condition writes sense bytes into the
// buffer of the command, which must never reach the kept image.
//
// From its first command to the drive until its end handler has run, the
// signals that would end the program are held (platform/Signals.h), and
// this thread never takes one: a flash cut off leaves the drive without
// firmware.
//
// It works on copies of the main window's fields.  It writes the window's
// ThreadResult, reaches the progress bar and the status text only through
// calls queued to the UI thread, and appends to the step log.  Its end
// handler (the main window's DownloadTerminate) runs on the UI thread, and
// the thread then frees itself.
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <string>

#include "download/DownloadTypes.h"
#include "download/FirmwareFile.h"
#include "download/Pelmoracommandline.h"
#include "vcl/Thread.h"

class TMainForm;

// The one buffer that holds the chunk being sent; only the thread uses it.
inline constexpr std::size_t kTransferBufferSize = 65536;
extern uint8_t TransferBuffer[kTransferBufferSize];

class TThreadDown : public vcl::TThread {
public:
    // Created suspended; Resume starts it.  UI thread.
    explicit TThreadDown(TMainForm* form);

    OptionFlags Options = 0;
    uint8_t DriveIndex = 0;
    FirmwareImage Image;  // the opened file's bytes, as judged
    int FileSize = 0;
    int ChunkCount = 0;
    int ChunkKiB = 0;
    DownloadState Result{};
    // The main window's, for the step log's name.
    uint8_t BinArgument = 0;

protected:
    void Execute() override;

private:
    // Sends the chunks; the status of the last write (1 good).
    uint8_t SendChunks();
    uint8_t SendBootImage();
    // Copies `length` bytes of the image from `offset` into the transfer
    // buffer; false when the image does not hold them.
    bool TakeBytes(std::size_t offset, std::size_t length) const;
    void SetStatus(const char* korean, const char* english);
    void AddProgress(int points);
    void SetProgress(int position);
    void WriteLog(const char* code) const;

    QPointer<TMainForm> form_;                  // for the queued calls
    std::atomic<DownloadState>* threadResult_;  // the window's ThreadResult
    StepLog* stepLog_;                          // the window's step log
    int progress_ = 0;  // the bar's position as this thread moved it
};
