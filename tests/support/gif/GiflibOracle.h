// giflib as an independent encoder and decoder for tests and benchmarks,
// through its public API only, in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "GifModel.h"

struct GifFileType;  // giflib's picture (gif_lib.h)

namespace giforacle {

// Writes the picture with giflib's encoder (GIF89a when it has extensions).
// Throws std::runtime_error with giflib's message when giflib refuses.
std::vector<uint8_t> GiflibEncode(const Picture& picture);

// Only the image-data section (code size byte, sub-blocks, terminator) that
// giflib writes for these indices with a table of 2^bits entries.
std::vector<uint8_t> GiflibEncodeImageData(std::span<const uint8_t> indices, int width, int height,
                                           int bits, bool interlaced = false);

struct GiflibResult {
    Picture Image;
    bool Ok = false;           // the whole stream up to the trailer was accepted
    std::string Error;         // giflib's message when not Ok
    // Per frame: which rows giflib delivered (a frame cut short has gaps).
    std::vector<std::vector<bool>> RowsDone;
};

// Decodes block by block, keeping what was decoded before an error.
GiflibResult GiflibDecode(std::span<const uint8_t> bytes);

// Just the pixels of the first frame, for benchmarks (no bookkeeping).
bool GiflibDecodeFirstFrame(std::span<const uint8_t> bytes, std::vector<uint8_t>& indices);

// giflib's own picture of the bytes, read whole with DGifSlurp, for
// benchmarks; nullptr when giflib refuses them.  DGifCloseFile frees it.
GifFileType* GiflibSlurp(std::span<const uint8_t> bytes);

// A giflib writer into out that takes over what slurped holds, freeing
// slurped: EGifSpew writes it whole and frees it.  nullptr (slurped freed)
// when giflib opens no writer.
GifFileType* GiflibWriterOf(GifFileType* slurped, std::vector<uint8_t>& out);

}  // namespace giforacle
