// Shared routines of the GIF unit: errors, settings, byte and sub-block I/O.
#include <algorithm>

#include "gif/GIFImage.h"
#include "gif/GIFImpl.h"
#include "gif/codec/SubBlocks.h"

namespace gif {

// Holds the GIF unit's shared pieces: the version signatures, the process-wide settings read as
// defaults, and helpers for bytes, GIF data sub-blocks, row sizes, colour counts and a fixed
// 216-colour palette. TGIFItem and TGIFList give the image's parts a common stream and file
// interface. A list owns its items through unique_ptr, attaches each on insert and detaches it
// when it leaves. Warnings from items and lists go to their owning image when there is one, and
// are dropped otherwise.
const TGIFVersionRec GIFVersions[3] = {{0, 0, 0}, {'8', '7', 'a'}, {'8', '9', 'a'}};

int GIFDelayExp = GIFDelayUnitMilliseconds;
int GIFDefaultDelay = 10;
int GIFMinimumDelay = 3;
int GIFMaximumDelay = 1000;
TGIFDrawOptions GIFImageDefaultDrawOptions = 0x068F;
TColorReduction GIFImageDefaultColorReduction = rmNetscape;
int GIFImageDefaultColorReductionBits = 8;
TDitherMode GIFImageDefaultDitherMode = dmNearest;
TGIFCompression GIFImageDefaultCompression = gcLZW;
TThreadPriority GIFImageDefaultThreadPriority = tpNormal;
int GIFImageDefaultAnimationSpeed = 100;
bool GIFImageRenderOnLoad = false;
bool GIFImageOptimizeOnStream = false;
bool PaletteDevice = false;
bool DoAutoDither = false;
uint16_t CF_GIF = 0;
uint64_t GIFImageMaxFramePixels = uint64_t{1} << 28;
uint64_t GIFImageMaxPicturePixels = uint64_t{1} << 30;

// Clears only the goLoop bit of the default draw options and keeps every other bit.
void Register() { GIFImageDefaultDrawOptions &= static_cast<TGIFDrawOptions>(~DrawOption(goLoop)); }

void RaiseGIFError(const std::string& message) { throw GIFException(message); }

// Rounds the row's bit count up to a multiple of alignmentBits, which must be a power of two for
// the mask to work. For example, width 10 at 4 bits with 32-bit alignment gives 40 + 31 = 71,
// masked to 64 bits, which is 8 bytes.
int ScanlineBytes(int width, int bitsPerPixel, int alignmentBits) {
    const long long bits = static_cast<long long>(width) * bitsPerPixel + alignmentBits - 1;
    return static_cast<int>((bits & ~static_cast<long long>(alignmentBits - 1)) / 8);
}

// Returns the smallest bit count whose 2^bits colours hold count, but never less than 1. So 256
// gives 8, 3 gives 2, and 1 gives 1, while 0 gives 0.
int ColorCountToBits(int count) {
    int bits = 0;
    while (count > (1 << bits)) ++bits;
    return count == 0 ? 0 : std::max(bits, 1);
}

void WriteByteToStream(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

uint8_t ReadByteFromStream(TStream& stream) {
    uint8_t value = 0;
    // A short read also returns 0, so a caller cannot tell the end of the stream from a zero byte.
    if (stream.Read(&value, 1) != 1) return 0;
    return value;
}

void ReadExact(TStream& stream, void* buffer, int64_t count) {
    // A count of zero or less reads nothing and never raises.
    if (count > 0 && stream.Read(buffer, count) != count) RaiseGIFError(_sOutOfData);
}

void WriteTextAsSubBlocks(TStream& stream, const std::vector<std::string>& lines) {
    std::vector<std::span<const uint8_t>> pieces;
    for (const std::string& line : lines)
        pieces.emplace_back(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    WriteSubBlocks(stream, pieces);
}

// Each piece is followed by EndBlock, and Terminate comes once after all of them. The whole run is
// built in memory and written with a single WriteBuffer.
void WriteSubBlocks(TStream& stream, const std::vector<std::span<const uint8_t>>& pieces) {
    std::vector<uint8_t> bytes;
    codec::SubBlockWriter blocks(bytes);
    for (const auto& piece : pieces) {
        blocks.Write(piece);
        blocks.EndBlock();
    }
    blocks.Terminate();
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void ReadSubBlocksAsText(TStream& stream, std::vector<std::string>& lines) {
    // Earlier contents are discarded, and each sub-block becomes one string.
    lines.clear();
    ReadSubBlocks(stream, [&](std::span<const uint8_t> block) { lines.emplace_back(block.begin(), block.end()); });
}

// Appends the raw bytes of one sub-block run to run and keeps whatever run already held before
// start. The reader is told of the bytes read so far and asked how many more it needs, and exactly
// that many are read. A short read returns with the partial bytes kept in run.
void ReadSubBlockRun(TStream& stream, std::vector<uint8_t>& run) {
    const size_t start = run.size();
    codec::SubBlockReader blocks;
    for (;;) {
        blocks.Skip();
        const size_t missing = blocks.Missing();
        if (missing == 0) return;
        const size_t have = run.size();
        run.resize(have + missing);
        // A negative result from Read counts as zero bytes read.
        const int64_t got = std::max<int64_t>(stream.Read(run.data() + have, static_cast<int64_t>(missing)), 0);
        run.resize(have + static_cast<size_t>(got));
        if (static_cast<size_t>(got) < missing) return;
        // The reader is given every byte from start each time, not only the new ones.
        blocks.Extend(std::span<const uint8_t>(run).subspan(start));
    }
}

std::vector<TPaletteEntry> WebPaletteEntries() {
    std::vector<TPaletteEntry> entries;
    entries.reserve(216);
    // Blue changes fastest. The levels are multiples of 51, so they run from 0 up to 255.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                   static_cast<uint8_t>(b * 51), 0});
    return entries;
}

HPALETTE WebPalette() {
    gdi::LOGPALETTE palette;
    const std::vector<TPaletteEntry> entries = WebPaletteEntries();
    palette.palNumEntries = static_cast<uint16_t>(entries.size());
    std::copy(entries.begin(), entries.end(), palette.palPalEntry);
    return gdi::CreatePalette(&palette);
}

uintptr_t CheckGDIHandle(uintptr_t value) {
    if (value != 0) return value;
    const uint32_t error = gdi::GetLastError();
    // The system's message is cut to 255 characters. With no error code, or no text for it, the
    // exception carries no message.
    const std::string text = error != 0 ? gdi::FormatMessageText(error).substr(0, 255) : std::string();
    if (!text.empty()) throw rtl::EOutOfResources(text);
    throw rtl::EOutOfResources();
}

vcl::TPixelFormat BitmapPixelFormat(vcl::TBitmap& bitmap) { return bitmap.GetPixelFormat(); }

void SetBitmapPixelFormat(vcl::TBitmap& bitmap, vcl::TPixelFormat pixelFormat) { bitmap.SetPixelFormat(pixelFormat); }

// ---------------------------------------------------------------------------
// Items and lists

void TGIFItem::Warning(TGIFSeverity severity, const std::string& message) {
    // Does nothing when the item belongs to no image.
    if (TGIFImage* image = GetImage()) image->Warning(this, severity, message);
}

// Both stream methods throw in the base class, so an item type must override them to be saved or
// loaded.
void TGIFItem::SaveToStream(TStream&) { throw rtl::EAbstractError(); }
void TGIFItem::LoadFromStream(TStream&) { throw rtl::EAbstractError(); }

void TGIFItem::SaveToFile(const std::string& fileName) {
    rtl::TFileStream stream(fileName, rtl::fmCreate);
    SaveToStream(stream);
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
    rtl::TFileStream stream(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    LoadFromStream(stream);
}

TGIFList::~TGIFList() = default;

void TGIFList::CheckIndex(int index) const {
    if (index < 0 || index >= GetCount()) throw rtl::EListError(index);
}

TGIFItem* TGIFList::GetItem(int index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].get();
}

void TGIFList::InsertItem(int index, TGIFItem& item) {
    // An index equal to the count is allowed, and appends the item.
    if (index < 0 || index > GetCount()) throw rtl::EListError(index);
    // Room first, so that nothing can fail once the item is attached; the
    // room grows by half again each time it runs out, so that a list of n
    // items is built in time linear in n.
    if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.size() + FItems.size() / 2 + 1);
    Attach(item);
    // The list takes ownership of item, so the caller must not delete it.
    FItems.insert(FItems.begin() + index, std::unique_ptr<TGIFItem>(&item));
}

// Ownership passes to the caller, and the item is detached only after it has left the vector.
std::unique_ptr<TGIFItem> TGIFList::ReleaseItem(int index) {
    CheckIndex(index);
    std::unique_ptr<TGIFItem> item = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    Detach(*item);
    return item;
}

std::unique_ptr<TGIFItem> TGIFList::ReplaceItem(int index, TGIFItem& item) {
    CheckIndex(index);
    // The new item is attached before the old one is detached, and the old one is returned for the
    // caller to own.
    Attach(item);
    std::unique_ptr<TGIFItem> replaced = std::move(FItems[static_cast<size_t>(index)]);
    FItems[static_cast<size_t>(index)].reset(&item);
    Detach(*replaced);
    return replaced;
}

void TGIFList::Delete(int index) { ReleaseItem(index); }

// From the last item back: each release then moves no other item.
void TGIFList::Clear() {
    while (!FItems.empty()) Delete(GetCount() - 1);
}

// Compacts in one pass and keeps the survivors in order. Each dropped item is detached and then
// destroyed at the end of its iteration. A size mismatch reports drop's size as the index.
void TGIFList::DeleteMarked(const std::vector<bool>& drop) {
    if (drop.size() != FItems.size()) throw rtl::EListError(static_cast<int>(drop.size()));
    size_t kept = 0;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (drop[i]) {
            const std::unique_ptr<TGIFItem> item = std::move(FItems[i]);
            Detach(*item);
        } else {
            if (kept != i) FItems[kept] = std::move(FItems[i]);
            ++kept;
        }
    }
    FItems.resize(kept);
}

// From the last item back: an item is in a list once, and the one looked for
// is most often the one just added (a frame being loaded or converted).
int TGIFList::IndexOf(const TGIFItem* item) const {
    for (int i = GetCount() - 1; i >= 0; --i)
        if (FItems[static_cast<size_t>(i)].get() == item) return i;
    return -1;
}

void TGIFList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
}

// newIndex is the position after removal, so moving 0 to 2 in [A,B,C] gives [B,C,A]. Both indices
// are checked before anything moves.
void TGIFList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    std::unique_ptr<TGIFItem> item = std::move(FItems[static_cast<size_t>(curIndex)]);
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, std::move(item));
}

void TGIFList::Warning(TGIFSeverity severity, const std::string& message) {
    if (TGIFImage* image = GetImage()) image->Warning(this, severity, message);
}

void TGIFList::SaveToStream(TStream& stream) {
    // Items are written in list order.
    for (const auto& item : FItems) item->SaveToStream(stream);
}

void TGIFList::LoadFromStream(TStream&, TObject*) { throw rtl::EAbstractError(); }

}  // namespace gif
