// The picture: header and frames held in memory, loaded and saved as a
// stream, copied from another picture.
#include <algorithm>

#include "gif/GIFImage.h"
#include "gif/GIFImpl.h"

namespace gif {

TGIFImage::TGIFImage()
    : FImages(std::make_unique<TGIFImageList>(this)),
      FHeader(std::make_unique<TGIFHeader>(this)),
      FDrawOptions(GIFImageDefaultDrawOptions),
      FColorReduction(GIFImageDefaultColorReduction),
      FReductionBits(GIFImageDefaultColorReductionBits),
      FDitherMode(GIFImageDefaultDitherMode),
      FCompression(GIFImageDefaultCompression),
      FThreadPriority(GIFImageDefaultThreadPriority),
      FAnimationSpeed(GIFImageDefaultAnimationSpeed) {
    NewImage();
}

// Painters are stopped and detached before Clear drops the frames and header data that their steps
// read.
TGIFImage::~TGIFImage() {
    PaintStop();
    DetachPainters();
    Clear();
}

// PaintStop comes first because running painters read the frames and color map that the following
// lines empty. The picture ends with no frames, an empty global color map and a 0 × 0 screen.
void TGIFImage::Clear() {
    PaintStop();
    FreeBitmap();
    FImages->Clear();
    FHeader->GetColorMap().Clear();
    FHeader->SetWidth(0);
    FHeader->SetHeight(0);
    FHeader->Prepare();
    SetPalette(0);
}

void TGIFImage::NewImage() { Clear(); }

namespace {

// Every frame must fit into the new size; an unchanged size changes nothing.
template <typename Extent, typename Get, typename Set>
bool SetScreenExtent(TGIFImageList& images, int value, const TGIFResString& error, Extent extent, Get get, Set set) {
    // The header holds 16 bits.
    if (value < 0 || value > 0xFFFF) RaiseGIFError(_sBadDimension);
    // Each frame's right or bottom edge must fit within the new extent. For example, a frame at
    // left 10 with width 50 reaches 60, so SetWidth(59) raises the given error and SetWidth(60)
    // passes. This check runs before the unchanged-size test.
    for (int i = 0; i < images.GetCount(); ++i)
        if (extent(*images.GetImage(i)) > value) RaiseGIFError(error);
    // An unchanged value returns false, so the caller skips FreeBitmap and Changed.
    if (value == get()) return false;
    set(value);
    return true;
}

}  // namespace

// Only a real change drops the cached bitmap and raises OnChange.
void TGIFImage::SetWidth(int value) {
    if (SetScreenExtent(
            *FImages, value, _sBadWidth, [](const TGIFSubImage& f) { return f.GetLeft() + f.GetWidth(); },
            [this] { return FHeader->GetWidth(); }, [this](int v) { FHeader->SetWidth(v); })) {
        FreeBitmap();
        Changed(this);
    }
}

void TGIFImage::SetHeight(int value) {
    if (SetScreenExtent(
            *FImages, value, _sBadHeight, [](const TGIFSubImage& f) { return f.GetTop() + f.GetHeight(); },
            [this] { return FHeader->GetHeight(); }, [this](int v) { FHeader->SetHeight(v); })) {
        FreeBitmap();
        Changed(this);
    }
}

// This only grows the screen, never shrinks it. For example, a 100 × 80 header with a frame at
// left 90 and width 30 becomes 120 wide. The result is capped at 0xFFFF to fit the header's 16
// bits.
void TGIFImage::FixHeaderWidthHeight() {
    int width = FHeader->GetWidth();
    int height = FHeader->GetHeight();
    for (int i = 0; i < FImages->GetCount(); ++i) {
        const TGIFSubImage* frame = FImages->GetImage(i);
        width = std::max(width, frame->GetLeft() + frame->GetWidth());
        height = std::max(height, frame->GetTop() + frame->GetHeight());
    }
    // The logical screen holds 16 bits; frames reaching beyond it are kept
    // as they are.
    FHeader->SetWidth(std::min(width, 0xFFFF));
    FHeader->SetHeight(std::min(height, 0xFFFF));
}

// This is true as soon as any frame is transparent, and false for a picture without frames.
bool TGIFImage::GetIsTransparent() const {
    for (int i = 0; i < FImages->GetCount(); ++i)
        if (FImages->GetImage(i)->GetTransparent()) return true;
    return false;
}

// The version of what saving writes.  A picture whose frames write nothing
// (no pixels, no extensions) would be written as a file without frames,
// which loads as an empty picture that cannot be saved again, so it cannot
// be saved in the first place either.
TGIFVersion TGIFImage::GetVersion() const { return FImages->GetSavedVersion(); }

// Frames without pixels are skipped, so the result is the header's value or the largest among the
// frames that have pixels.
int TGIFImage::GetColorResolution() const {
    int result = FHeader->GetColorResolution();
    for (int i = 0; i < FImages->GetCount(); ++i)
        if (!FImages->GetImage(i)->GetEmpty()) result = std::max(result, FImages->GetImage(i)->GetColorResolution());
    return result;
}

int TGIFImage::GetBitsPerPixel() const {
    int result = FHeader->GetBitsPerPixel();
    for (int i = 0; i < FImages->GetCount(); ++i)
        if (!FImages->GetImage(i)->GetEmpty()) result = std::max(result, FImages->GetImage(i)->GetBitsPerPixel());
    return result;
}

// The cap covers every frame of the picture together. The test subtracts instead of adding, so it
// cannot overflow. For example, with a cap of 100 and 60 already reserved, 40 more passes and 41
// raises. Once the count is at or above the cap, any count above zero raises. A failed reservation
// leaves the count unchanged.
void TGIFImage::ReservePixels(uint64_t count) {
    if (count > GIFImageMaxPicturePixels - std::min(FPixelCount, GIFImageMaxPicturePixels))
        RaiseGIFError(_sBadDimension);
    FPixelCount += count;
}

void TGIFImage::SetReductionBits(int value) {
    // Values outside 3..8 raise and keep the previous setting.
    if (value < 3 || value > 8) RaiseGIFError(_sInvalidBitSize);
    FReductionBits = value;
}

void TGIFImage::Warning(TObject* sender, TGIFSeverity severity, const std::string& message) {
    if (FOnWarning) FOnWarning(sender, severity, message);
}

// The result rounds half up after clamping done into 0..total, and a total of zero or less gives
// 0. For example, 1 of 3 gives (100 + 1) / 3 = 33, and 2 of 3 gives (200 + 1) / 3 = 67.
uint8_t Percent(int64_t done, int64_t total) {
    if (total <= 0) return 0;
    done = std::clamp<int64_t>(done, 0, total);
    return static_cast<uint8_t>((done * 100 + total / 2) / total);
}

void TGIFImage::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                         const TRect& rect, const std::string& message) {
    if (FOnProgress) FOnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

void TGIFImage::Changed(TObject* sender) {
    if (FOnChange) FOnChange(sender);
}

void TGIFImage::SetTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    Changed(this);
}

void TGIFImage::LoadFromStream(TStream& stream) {
    // Every call reports a start and an end to the progress handler, on success and on failure.
    Progress(this, psStarting, 0, false, TRect{0, 0, 0, 0}, _sProgressLoading);
    bool failed = true;
    try {
        Clear();
        const int64_t position = stream.GetPosition();
        try {
            FHeader->LoadFromStream(stream);
            FImages->LoadFromStream(stream, this);
            // The header may be smaller than the frames it was read with, so it is widened before
            // the trailer is read.
            FixHeaderWidthHeight();
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(stream);
        } catch (...) {
            // The frames read before the failure stay, on a screen that
            // holds them as after a complete load.
            FixHeaderWidthHeight();
            // A failed load rewinds the stream to where the picture began, but the frames read so
            // far stay in the picture.
            stream.SetPosition(position);
            throw;
        }
        failed = false;
    } catch (...) {
        // On a failure the end is reported with 0 percent before the error passes on.
        Progress(this, psEnding, 0, true, TRect{0, 0, 0, 0}, _sProgressLoading);
        throw;
    }
    Progress(this, psEnding, failed ? 0 : 100, true, TRect{0, 0, 0, 0}, _sProgressLoading);
}

void TGIFImage::SaveToStream(TStream& stream) {
    Progress(this, psStarting, 0, false, TRect{0, 0, 0, 0}, _sProgressSaving);
    // A failure here does not rewind the stream, so the bytes already written stay in it, and the
    // end is reported with 0 percent.
    try {
        FHeader->SaveToStream(stream);
        FImages->SaveToStream(stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        Progress(this, psEnding, 0, true, TRect{0, 0, 0, 0}, _sProgressSaving);
        throw;
    }
    Progress(this, psEnding, 100, true, TRect{0, 0, 0, 0}, _sProgressSaving);
}

void TGIFImage::LoadFromFile(const std::string& fileName) {
    // Writers are shut out while the file is read; other readers are not.
    rtl::TFileStream stream(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGIFImage::SaveToFile(const std::string& fileName) {
    rtl::TFileStream stream(fileName, rtl::fmCreate);
    SaveToStream(stream);
}

void TGIFImage::LoadFromResourceName(rtl::HINSTANCE instance, const std::string& name) {
    rtl::TResourceStream stream(instance, name, rtl::RT_RCDATA);
    LoadFromStream(stream);
}

void TGIFImage::DefineProperties(rtl::TFiler& filer) {
    // The Data property is written only for a picture that is not empty.
    filer.DefineBinaryProperty(
        "Data", [this](TStream& stream) { ReadData(stream); }, [this](TStream& stream) { WriteData(stream); },
        !GetEmpty());
}

void TGIFImage::WriteData(TStream& stream) {
    // With GIFImageOptimizeOnStream set, this optimizes the picture itself, not just the stream
    // copy, before it is written.
    if (GIFImageOptimizeOnStream) Optimize(GIFAllOptimizeOptions, rmNone, dmNearest, 8);
    // The picture is saved into memory first, so that its size can be written ahead of the bytes.
    rtl::TMemoryStream picture;
    SaveToStream(picture);
    rtl::WriteSizedBytes(stream, picture);
}

void TGIFImage::ReadData(TStream& stream) {
    const int64_t position = stream.GetPosition();
    try {
        std::vector<uint8_t> bytes;
        try {
            // A short or broken size prefix is reported as running out of data.
            bytes = rtl::ReadSizedBytes(stream);
        } catch (const rtl::EReadError&) {
            RaiseGIFError(_sOutOfData);
        }
        rtl::TMemoryStream picture(std::move(bytes));
        LoadFromStream(picture);
    } catch (...) {
        // Any failure, in reading or in loading, rewinds the outer stream.
        stream.SetPosition(position);
        throw;
    }
}

void TGIFImage::Assign(const TPersistent* source) {
    // Assigning a picture to itself changes nothing, a null source empties the picture, and any
    // other graphic class goes through AssignGraphic.
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    const auto* picture = dynamic_cast<const TGIFImage*>(source);
    if (picture == nullptr) {
        AssignGraphic(source);
        return;
    }
    Clear();
    // The source's progress and warning handlers are borrowed for the copy only, so its listeners
    // see the copy's progress. The guard below removes them on every exit, including a throw.
    FOnProgress = picture->FOnProgress;
    FOnWarning = picture->FOnWarning;
    struct DropHandlers {
        TGIFImage* self;
        ~DropHandlers() {
            self->FOnProgress = nullptr;
            self->FOnWarning = nullptr;
        }
    } dropHandlers{this};
    Progress(this, psStarting, 0, false, TRect{0, 0, 0, 0}, _sProgressCopying);
    try {
        FHeader->Assign(picture->FHeader.get());
        FThreadPriority = picture->FThreadPriority;
        FDrawBackgroundColor = picture->FDrawBackgroundColor;
        FDrawOptions = picture->FDrawOptions;
        FColorReduction = picture->FColorReduction;
        FDitherMode = picture->FDitherMode;
        FForcedFrame = picture->FForcedFrame;
        OnPaintStart = picture->OnPaintStart;
        OnFramePaint = picture->OnFramePaint;
        OnFrameDone = picture->OnFrameDone;
        OnLoopStart = picture->OnLoopStart;
        OnPaintEnd = picture->OnPaintEnd;
        // Each copy is made as a frame of this picture, whose global table
        // it then shares with its source.
        const int count = picture->FImages->GetCount();
        for (int i = 0; i < count; ++i) {
            AddConverted(picture->FImages->GetImage(i));
            // Progress is reported after each frame. For example, the second of four frames
            // reports Percent(2, 4) = 50.
            Progress(this, psRunning, Percent(i + 1, count), false, TRect{0, 0, 0, 0}, _sProgressCopying);
        }
        FixHeaderWidthHeight();
    } catch (...) {
        // The frames copied before the failure stay in this picture.
        Progress(this, psEnding, 0, false, TRect{0, 0, 0, 0}, _sProgressCopying);
        throw;
    }
    Progress(this, psEnding, 100, false, TRect{0, 0, 0, 0}, _sProgressCopying);
}

int TGIFImage::Add(TGIFSubImage* source) {
    // The frame is moved out of the picture that owns it, which may be this picture. A frame
    // without an owner is refused.
    TGIFImage* owner = source != nullptr ? source->GetImage() : nullptr;
    if (owner == nullptr) RaiseGIFError(_sUnsupportedClass);
    TGIFImageList& from = owner->GetImages();
    // The old position and color table are taken before Release, while the frame still belongs to
    // its owner.
    const int index = from.IndexOf(source);
    // Its own table, or the global one of the picture it leaves.
    const TGIFColorMap& colors = source->GetActiveColorMap();
    std::unique_ptr<TGIFSubImage> frame = from.Release(*source);
    int added = -1;
    try {
        added = FImages->Add(std::move(frame));
    } catch (...) {
        // Refused here: it goes back where it was, which it fitted.
        if (frame) from.Insert(index, std::move(frame));
        throw;
    }
    // The frame keeps the colors it had under its old picture's table.
    source->KeepColors(colors);
    FreeBitmap();
    Changed(this);
    // The picture the frame left has lost a frame too, so its bitmap is dropped and its listeners
    // are told.
    if (owner != this) {
        owner->FreeBitmap();
        owner->Changed(owner);
    }
    return added;
}

int TGIFImage::Add(std::unique_ptr<TGIFSubImage>&& frame) {
    // The picture takes ownership of the frame, and the frame's index in the list is returned.
    const int index = FImages->Add(std::move(frame));
    FreeBitmap();
    Changed(this);
    return index;
}


}  // namespace gif
