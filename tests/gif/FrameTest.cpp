// Frames: bounds and their pixel store, pixel access, and the frame's own
// reading and writing.
#include <gtest/gtest.h>

#include <functional>

#include "GifTestSupport.h"
#include "support/ScratchDirectory.h"

using namespace giftest;
using namespace gif;

namespace {

using Fixture = OneFramePicture;

}  // namespace

// Width alone leaves the store empty because the height is still 0; each size change then
// reallocates to width × height bytes, and a picture still sized 0 grows silently to the frame's
// extent.
TEST(Frame, BoundsReallocateThePixelStoreAndGrowThePicture) {
    Fixture f;
    f.frame->SetWidth(4);
    EXPECT_EQ(f.frame->GetDataSize(), 0u);
    f.frame->SetHeight(3);
    // 4 × 3 gives 12 bytes once both sides are non-zero.
    EXPECT_EQ(f.frame->GetDataSize(), 12u);
    // Growing a picture of size 0 gives no warning.
    EXPECT_TRUE(f.log.entries.empty());
    EXPECT_EQ(f.image.GetWidth(), 4);
    EXPECT_EQ(f.image.GetHeight(), 3);
    // This marker is lost when the width changes: the 5 × 3 store that follows holds 15 zero
    // bytes, with no rows carried over.
    f.frame->GetData()[5] = 9;
    // Beyond a picture that has a size: warnings, and the picture grows.
    f.frame->SetWidth(5);
    EXPECT_EQ(FramePixels(*f.frame), Bytes(15, 0));
    // Growing a picture that already has a size logs two warnings in this order: first the
    // dimension that was too small, then the screen-size warning.
    EXPECT_EQ(f.log.Messages(), (std::vector<std::string>{"Image width too small for contained frames",
                                                         "Image exceeds Logical Screen size"}));
    // Cleared so that the next check sees only the move's warnings.
    f.log.entries.clear();
    // Top 1 plus height 3 ends at row 4, past the screen's 3 rows, so the height grows while the
    // width stays 5.
    f.frame->SetTop(1);
    EXPECT_EQ(f.log.Messages(), (std::vector<std::string>{"Image height too small for contained frames",
                                                         "Image exceeds Logical Screen size"}));
    EXPECT_EQ(f.image.GetWidth(), 5);
    EXPECT_EQ(f.image.GetHeight(), 4);
    // Moving does not reallocate.
    EXPECT_EQ(f.frame->GetDataSize(), 15u);
    const TGIFSubImage::TRect rect = f.frame->GetBoundsRect();
    // GetBoundsRect reports right and bottom as exclusive edges, {0, 1, 5, 4}, while SetBoundsRect
    // counts them inclusively: 5 − 0 + 1 = 6 wide and 4 − 1 + 1 = 4 high. This round trip
    // therefore widens the frame by one column, and the test pins that behaviour.
    f.frame->SetBoundsRect(rect);
    EXPECT_EQ(f.frame->GetWidth(), 6);
    EXPECT_EQ(f.frame->GetHeight(), 4);
}

// Bounds are 16-bit fields and a frame ends within the largest screen: what
// would be cut to 16 bits or wrap the screen's size is refused and changes
// nothing.
TEST(Frame, BoundsThatWouldWrapAreRefused) {
    struct Case {
        const char* name;
        std::function<void(TGIFSubImage&)> change;
    };
    // Each case breaks one limit against bounds of 0, 0, 100, 2: 65500 + 100 and 65534 + 2 pass
    // 65535, 65536 needs 17 bits, and {5, 0, 2, 1} gives an inclusive width of 2 − 5 + 1 = −2.
    const std::vector<Case> cases = {
        {"moved right past 65535", [](TGIFSubImage& f) { f.SetLeft(65500); }},
        {"moved down past 65535", [](TGIFSubImage& f) { f.SetTop(65534); }},
        {"wider than 65535", [](TGIFSubImage& f) { f.SetWidth(65536); }},
        {"left of 0", [](TGIFSubImage& f) { f.SetLeft(-1); }},
        {"negative height", [](TGIFSubImage& f) { f.SetHeight(-2); }},
        {"right before left", [](TGIFSubImage& f) { f.SetBoundsRect({5, 0, 2, 1}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Byte 7 serves as a marker: if it survives, the refused change neither reallocated nor
        // cleared the store.
        f.frame->DoSetBounds(0, 0, 100, 2);
        f.frame->GetData()[7] = 3;
        ExpectGIFError([&] { c.change(*f.frame); }, "Invalid image dimensions");
        EXPECT_EQ(f.frame->GetBoundsRect(), (TGIFSubImage::TRect{0, 0, 100, 2}));
        EXPECT_EQ(f.frame->GetData()[7], 3);
        EXPECT_EQ(f.image.GetWidth(), 100);
        EXPECT_EQ(f.image.GetHeight(), 2);
    }
    // 65435 + 100 ends exactly at 65535, the largest screen, so this is accepted and the picture
    // grows to that width.
    Fixture edge;
    edge.frame->DoSetBounds(65435, 0, 100, 1);
    EXPECT_EQ(edge.image.GetWidth(), 65535);
    // The picture's own size setters keep the same 16-bit limit as the frame's.
    ExpectGIFError([&] { edge.image.SetWidth(65536); }, "Invalid image dimensions");
    // An empty picture refuses a negative size and keeps its 0.
    TGIFImage empty;
    ExpectGIFError([&] { empty.SetHeight(-1); }, "Invalid image dimensions");
    EXPECT_EQ(empty.GetHeight(), 0);
}

TEST(Frame, PixelAccessIsChecked) {
    Fixture f;
    f.frame->DoSetBounds(0, 0, 3, 2);
    // Two table entries make only indices 0 and 1 valid, so index 2 below is rejected as a colour.
    f.frame->GetColorMap().Add(0);
    f.frame->GetColorMap().Add(0xFFFFFF);
    f.frame->SetPixel(2, 1, 1);
    EXPECT_EQ(f.frame->GetPixel(2, 1), 1);
    struct Case {
        int x, y, index;
        const char* error;
    };
    // Coordinates equal to the width (3) or the height (2), or below 0, are refused before the
    // index is looked at.
    const Case cases[] = {{3, 0, 0, "Invalid pixel coordinates"}, {0, 2, 0, "Invalid pixel coordinates"},
                          {-1, 0, 0, "Invalid pixel coordinates"}, {0, 0, 2, "Invalid color index"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        ExpectGIFError([&] { f.frame->SetPixel(c.x, c.y, c.index); }, c.error);
    }
    Fixture empty;
    // Width 3 with height 0 has no rows, so even row 0 is out of range.
    empty.frame->SetWidth(3);
    EXPECT_THROW(empty.frame->GetScanline(0), GIFException);
}

TEST(Frame, OversizedDescriptorIsRefusedBeforeAllocating) {
    // 65535 × 65535 pixels from a 30-byte file: refused, not allocated.
    const Bytes gif = Concat({Header(10, 10, 2), Descriptor(0, 0, 0xFFFF, 0xFFFF), {0x02, 0x01, 0x44, 0x00, 0x3B}});
    TGIFImage image;
    rtl::TMemoryStream stream = StreamOf(gif);
    ExpectGIFError([&] { image.LoadFromStream(stream); }, "Invalid image dimensions");
    // The pixel limit is a global that other tests rely on; it is saved here and set back at the
    // end.
    const uint64_t saved = GIFImageMaxFramePixels;
    GIFImageMaxFramePixels = 99;
    Fixture f;
    // 10 × 10 = 100 is one past the limit of 99.
    EXPECT_THROW(f.frame->DoSetBounds(0, 0, 10, 10), GIFException);
    // 9 × 11 = 99 sits exactly at the limit and is allocated.
    f.frame->DoSetBounds(0, 0, 9, 11);
    EXPECT_EQ(f.frame->GetDataSize(), 99u);
    GIFImageMaxFramePixels = saved;
}

TEST(Frame, ZeroSizedDescriptorTakesThePictureSize) {
    const Bytes pixels = NoisePixels(12, 4, 3);
    // The descriptor gives width 0 and height 3; a side of 0 makes the frame take the whole
    // screen, 4 × 3, which matches the 12 pixels encoded.
    const Bytes gif = Concat({Header(4, 3, 4), Descriptor(0, 0, 0, 3), ImageData(ReferenceLZW(pixels, 2)), {0x3B}});
    TGIFImage image;
    WarningLog log;
    log.Attach(image);
    rtl::TMemoryStream stream = StreamOf(gif);
    image.LoadFromStream(stream);
    ASSERT_EQ(image.GetImages().GetCount(), 1);
    EXPECT_EQ(image.GetImages().GetImage(0)->GetWidth(), 4);
    EXPECT_EQ(FramePixels(*image.GetImages().GetImage(0)), pixels);
    // The load logs exactly one warning, the screen-size one.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Image exceeds Logical Screen size"});

    // The size is the file's screen, also after a frame beyond it: the
    // picture's screen grows only once every frame is read.
    const Bytes beyond = Concat({Header(4, 3, 4), Descriptor(0, 0, 6, 5), ImageData(ReferenceLZW(Bytes(30, 1), 2)),
                                 Descriptor(0, 0, 0, 3), ImageData(ReferenceLZW(pixels, 2)), {0x3B}});
    // The first frame is 6 × 5, past the 4 × 3 screen, yet the second, sized 0, still takes 4 × 3
    // from the header. The picture grows to 6 × 5 only after every frame is read.
    TGIFImage grown;
    rtl::TMemoryStream second = StreamOf(beyond);
    grown.LoadFromStream(second);
    ASSERT_EQ(grown.GetImages().GetCount(), 2);
    EXPECT_EQ(grown.GetImages().GetImage(1)->GetBoundsRect(), (TGIFSubImage::TRect{0, 0, 4, 3}));
    EXPECT_EQ(FramePixels(*grown.GetImages().GetImage(1)), pixels);
    EXPECT_EQ(grown.GetWidth(), 6);
    EXPECT_EQ(grown.GetHeight(), 5);
}

// A frame that belongs to no picture saves, loads and warns (to nobody)
// without a picture to ask.
TEST(Frame, AFrameOnItsOwnSavesAndLoads) {
    // This runs once with no colour table and once with a table of four.
    for (int colors : {0, 4}) {
        SCOPED_TRACE(colors);
        // Without a table the codes are 8 bits wide and keep any index.
        const Bytes pixels = NoisePixels(15, colors > 0 ? colors : 256, 5);
        TGIFSubImage frame;
        for (int i = 0; i < colors; ++i) frame.GetColorMap().Add(static_cast<TColor>(i * 0x40));
        // 5 × 3 = 15 pixels, matching the noise copied in below.
        frame.DoSetBounds(2, 1, 5, 3);
        std::copy(pixels.begin(), pixels.end(), frame.GetData());
        // A single comment extension rides along to show that a lone frame saves and reloads its
        // extensions.
        frame.GetExtensions().Adopt(std::make_unique<TGIFCommentExtension>()).GetText().push_back("alone");
        rtl::TMemoryStream stream;
        frame.SaveToStream(stream);
        stream.SetPosition(0);
        TGIFSubImage again;
        again.LoadFromStream(stream);
        // The load consumes exactly the bytes the save wrote, so no picture-level blocks such as a
        // header or trailer are involved.
        EXPECT_EQ(stream.GetPosition(), stream.GetSize());
        EXPECT_EQ(again.GetBoundsRect(), frame.GetBoundsRect());
        EXPECT_EQ(FramePixels(again), pixels);
        EXPECT_EQ(again.GetColorMap().GetCount(), colors);
        EXPECT_EQ(again.GetExtensions().GetCount(), 1);
    }
    // A descriptor of size 0 has no logical screen to take the size from.
    const Bytes block = Concat({Descriptor(0, 0, 0, 0, 0x81), ColorTable(4), ImageData(ReferenceLZW({1, 2}, 2))});
    rtl::TMemoryStream stream = StreamOf(block);
    TGIFSubImage empty;
    empty.LoadFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetHeight(), 0);
    EXPECT_TRUE(empty.GetEmpty());
    // Its table's warnings have nobody to reach.
    EXPECT_EQ(empty.GetColorMap().GetColor(7), empty.GetColorMap().GetColor(0));
}

TEST(Frame, InterlacedFrameWithLocalTableSavesItsFlags) {
    Fixture f;
    // Five colours need an eight-entry table, so the packed size field is 2, because 2^(2 + 1) =
    // 8.
    for (int i = 0; i < 5; ++i) f.frame->GetColorMap().Add(static_cast<TColor>(i));
    f.frame->DoSetBounds(0, 0, 3, 5);
    f.frame->SetInterlaced(true);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) f.frame->SetPixel(x, y, y);
    rtl::TMemoryStream stream;
    f.frame->SaveToStream(stream);
    // Byte 9 is the descriptor's packed field, after the separator and four 16-bit fields; it must
    // carry the local-table flag, the interlace flag and the size 2.
    EXPECT_EQ(stream.Bytes()[9], 0x80 | 0x40 | 2);
    TGIFImage again;
    // The whole picture is saved and reloaded, so the flags are checked as read back through a
    // full file.
    rtl::TMemoryStream saved = StreamOf(SaveBytes(f.image));
    again.LoadFromStream(saved);
    EXPECT_EQ(FramePixels(*again.GetImages().GetImage(0)), FramePixels(*f.frame));
    EXPECT_TRUE(again.GetImages().GetImage(0)->GetInterlaced());
}

TEST(Frame, VersionFromOptimizedMapOrExtensions) {
    Fixture f;
    // A plain frame reports 87a; an optimized colour map, or any extension, even a comment, raises
    // it to 89a.
    EXPECT_EQ(f.frame->GetVersion(), gv87a);
    f.frame->GetColorMap().SetOptimized(true);
    EXPECT_EQ(f.frame->GetVersion(), gv89a);
    Fixture g;
    g.frame->GetExtensions().Adopt(std::make_unique<TGIFCommentExtension>());
    EXPECT_EQ(g.frame->GetVersion(), gv89a);
}

// The frame's palette and transparency mask are graphics handles of its own:
// clearing the frame and destroying it give them back.
TEST(Frame, ClearAndTheEndReleaseThePaletteAndTheMask) {
    // Both release paths are checked: clearing the frame, and deleting it from its picture's list.
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        // Live handle counts are process-wide, so the test compares before and after rather than
        // absolute values.
        const gdi::ObjectCounts before = gdi::LiveObjects();
        {
            Fixture f;
            f.frame->DoSetBounds(0, 0, 2, 2);
            f.frame->GetColorMap().Add(0xFF0000);
            f.frame->GetColorMap().Add(0x00FF00);
            // Index 1 becomes the transparent one below, so this pixel gives the mask something to
            // cover.
            f.frame->GetData()[1] = 1;
            auto* gce = &f.frame->GetExtensions().Adopt(std::make_unique<TGIFGraphicControlExtension>());
            gce->SetTransparent(true);
            gce->SetTransparentColorIndex(1);
            ASSERT_NE(f.frame->GetPalette(), 0u);
            ASSERT_TRUE(f.frame->HasMask());
            ASSERT_NE(f.frame->GetMask(), 0u);
            // The handles created for the palette and the mask show up as more live palettes and
            // bitmaps than before.
            const gdi::ObjectCounts held = gdi::LiveObjects();
            EXPECT_GT(held.Palettes, before.Palettes);
            EXPECT_GT(held.Bitmaps, before.Bitmaps);
            if (destroy) {
                // Deleting it through the picture's list frees the frame; f.frame is not touched
                // after this.
                f.image.GetImages().Delete(0);
            } else {
                f.frame->Clear();
                EXPECT_EQ(f.frame->GetMask(), 0u);
            }
            // These counts are taken inside the fixture's scope, so the handles must go at the
            // delete or the clear, not when the fixture ends.
            const gdi::ObjectCounts after = gdi::LiveObjects();
            EXPECT_EQ(after.Palettes, before.Palettes);
            EXPECT_EQ(after.Bitmaps, before.Bitmaps);
        }
    }
}

namespace {

// A picture with a 4 × 4 screen, a global table of four colours and one
// 4 × 4 frame of them at the top left, its warnings logged.
struct ScreenFixture : OneFramePicture {
    ScreenFixture() {
        // Four global colours make every noise index below 4 valid, so frames need no table of
        // their own.
        for (TColor colour : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u}) image.GetGlobalColorMap().Add(colour);
        frame->DoSetBounds(0, 0, 4, 4);
        const Bytes pixels = NoisePixels(16, 4, 3);
        std::copy(pixels.begin(), pixels.end(), frame->GetData());
        // The set-up's own warnings are dropped, so each case's log starts empty.
        log.entries.clear();
    }
};

// A frame of 8 × 7 pixels at (2, 3) with a table of two colours, on its own.
std::unique_ptr<TGIFSubImage> LargerFrame() {
    auto frame = std::make_unique<TGIFSubImage>();
    for (TColor colour : {0x112233u, 0x445566u}) frame->GetColorMap().Add(colour);
    // Its right edge is 2 + 8 = 10 and its bottom is 3 + 7 = 10, both past the fixture's 4 × 4
    // screen; 8 × 7 = 56 pixels.
    frame->DoSetBounds(2, 3, 8, 7);
    const Bytes pixels = NoisePixels(56, 2, 9);
    std::copy(pixels.begin(), pixels.end(), frame->GetData());
    return frame;
}

// The frame block LargerFrame saves: descriptor, table and image data.
Bytes LargerFrameBlock() {
    rtl::TMemoryStream stream;
    // The block holds only descriptor, table and image data, with no header or trailer, so it can
    // be fed to a frame's own load or spliced into a file.
    LargerFrame()->SaveToStream(stream);
    return stream.Bytes();
}

}  // namespace

// A frame assigned one that reaches beyond its picture's screen grows the
// screen, as moving or sizing it there does, with the warnings of doing so,
// and the frame is drawn within the picture's rectangle; the saved screen is
// checked with every other way below.
TEST(Frame, AssignedALargerFrameGrowsItsPicture) {
    ScreenFixture f;
    const std::unique_ptr<TGIFSubImage> source = LargerFrame();
    // Assignment takes the source's position as well as its size and pixels, so the bounds become
    // {2, 3, 10, 10}.
    f.frame->Assign(source.get());
    EXPECT_EQ(f.frame->GetBoundsRect(), (TGIFSubImage::TRect{2, 3, 10, 10}));
    EXPECT_EQ(FramePixels(*f.frame), FramePixels(*source));
    EXPECT_EQ(f.image.GetWidth(), 10);
    EXPECT_EQ(f.image.GetHeight(), 10);
    // Both sides grow, so each gets its own warning before the single screen-size warning.
    EXPECT_EQ(f.log.Messages(), (std::vector<std::string>{"Image width too small for contained frames",
                                                         "Image height too small for contained frames",
                                                         "Image exceeds Logical Screen size"}));
    // The frame's rectangle is mapped into a 10 × 10 target the same size as the picture, so it
    // comes back unchanged.
    const TGIFSubImage::TRect drawn = f.frame->ScaleRect({0, 0, 10, 10});
    EXPECT_EQ(drawn, (TGIFSubImage::TRect{2, 3, 10, 10}));
}

// However a frame of a picture gets its bounds, the picture's screen holds
// it afterwards: the saved file's screen holds every frame written, so a
// reload gives the same screen and saves the same bytes.
TEST(Frame, EveryWayAFrameGetsItsBoundsKeepsItWithinItsPicture) {
    // Gives the file-load case a directory to write its block into.
    testsupport::ScratchDirectory scratch("gif-bounds");
    struct Case {
        const char* name;
        std::function<void(ScreenFixture&)> change;
        int width, height;  // the screen afterwards
    };
    // Each expected screen is the largest extent over all frames, the fixture's 4 × 4 one
    // included. For example, left 3 + width 4 = 7 gives 7 × 4, and the inclusive rectangle {1, 1,
    // 8, 9} gives 8 wide from column 1 and 9 high from row 1, so 9 × 10.
    const std::vector<Case> cases = {
        {"bounds setter", [](ScreenFixture& f) { f.frame->DoSetBounds(2, 3, 8, 7); }, 10, 10},
        {"left setter", [](ScreenFixture& f) { f.frame->SetLeft(3); }, 7, 4},
        {"top setter", [](ScreenFixture& f) { f.frame->SetTop(2); }, 4, 6},
        {"width setter", [](ScreenFixture& f) { f.frame->SetWidth(9); }, 9, 4},
        {"height setter", [](ScreenFixture& f) { f.frame->SetHeight(6); }, 4, 6},
        {"bounds rectangle", [](ScreenFixture& f) { f.frame->SetBoundsRect({1, 1, 8, 9}); }, 9, 10},
        {"assigned a larger frame", [](ScreenFixture& f) { f.frame->Assign(LargerFrame().get()); }, 10, 10},
        {"assigned a bitmap",
         [](ScreenFixture& f) {
             vcl::TBitmap bitmap;
             bitmap.SetPixelFormat(vcl::pf24bit);
             bitmap.SetSize(6, 5);
             bitmap.GetCanvas().SetPixel(5, 4, 0x00FF00);
             // The 6 × 5 bitmap replaces the only frame at 0, 0, and the screen comes out as 6 ×
             // 5.
             f.frame->Assign(&bitmap);
         },
         6, 5},
        {"adopted", [](ScreenFixture& f) { f.image.GetImages().Adopt(LargerFrame()); }, 10, 10},
        {"inserted", [](ScreenFixture& f) { f.image.GetImages().Insert(0, LargerFrame()); }, 10, 10},
        {"put in place of another",
         [](ScreenFixture& f) {
             // An empty second frame gives SetImage a slot to replace; the frame it hands back is
             // discarded.
             f.image.GetImages().Adopt(std::make_unique<TGIFSubImage>());
             (void)f.image.GetImages().SetImage(1, LargerFrame());
         },
         10, 10},
        {"added from another picture",
         [](ScreenFixture& f) {
             TGIFImage other;
             TGIFSubImage& moved = other.GetImages().Adopt(LargerFrame());
             f.image.Add(&moved);
         },
         10, 10},
        {"added as a bitmap",
         [](ScreenFixture& f) {
             vcl::TBitmap bitmap;
             bitmap.SetPixelFormat(vcl::pf24bit);
             bitmap.SetSize(7, 2);
             // The 7 × 2 bitmap becomes a further frame, so the width grows to 7 while the first
             // frame keeps the height at 4.
             f.image.Add(&bitmap);
         },
         7, 4},
        {"loaded from a stream",
         [](ScreenFixture& f) {
             rtl::TMemoryStream stream = StreamOf(LargerFrameBlock());
             f.frame->LoadFromStream(stream);
         },
         10, 10},
        {"loaded from a file",
         [&scratch](ScreenFixture& f) {
             const Bytes block = LargerFrameBlock();
             scratch.WriteFile("frame.bin", std::string(block.begin(), block.end()));
             f.frame->LoadFromFile((scratch.Path() / "frame.bin").string());
         },
         10, 10},
        {"a load that fails in its table",
         [](ScreenFixture& f) {
             // The descriptor is read; the table it announces is cut short.
             rtl::TMemoryStream stream = StreamOf(Concat({Descriptor(2, 3, 8, 7, 0x80), {1, 2}}));
             // A second frame is used so the fixture's frame still exists after the failed load.
             // The descriptor's bounds are applied before the short table throws, and the screen
             // has already grown to 10 × 10.
             TGIFSubImage& second = f.image.GetImages().Adopt(std::make_unique<TGIFSubImage>());
             EXPECT_THROW(second.LoadFromStream(stream), GIFException);
         },
         10, 10},
        {"a load of size 0 takes the screen",
         [](ScreenFixture& f) {
             rtl::TMemoryStream stream =
                 StreamOf(Concat({Descriptor(0, 0, 0, 0), ImageData(ReferenceLZW(NoisePixels(16, 4, 5), 2))}));
             // A descriptor sized 0 takes the 4 × 4 screen, so nothing grows.
             f.frame->LoadFromStream(stream);
         },
         4, 4},
        {"cropped",
         [](ScreenFixture& f) {
             auto& gce = f.frame->GetExtensions().Adopt(std::make_unique<TGIFGraphicControlExtension>());
             gce.SetTransparent(true);
             gce.SetTransparentColorIndex(3);
             // Every pixel is the transparent index 3 except index 9 (column 1, row 2), so
             // cropping shrinks the frame without moving the screen.
             std::fill_n(f.frame->GetData(), 16, 3);
             f.frame->GetData()[9] = 1;
             f.frame->Crop();
         },
         4, 4},
        {"merged",
         [](ScreenFixture& f) {
             TGIFSubImage& second = f.image.GetImages().Adopt(std::make_unique<TGIFSubImage>());
             // The second frame lies inside the screen, so merging the first into it leaves 4 × 4.
             second.DoSetBounds(1, 1, 3, 3);
             second.Merge(f.frame);
         },
         4, 4},
        {"the picture's own load",
         [](ScreenFixture& f) {
             rtl::TMemoryStream stream =
                 StreamOf(Concat({Header(4, 4, 4), LargerFrameBlock(), {0x3B}}));
             f.image.LoadFromStream(stream);
         },
         10, 10},
        {"a copy of a picture",
         [](ScreenFixture& f) {
             TGIFImage other;
             other.GetImages().Adopt(LargerFrame());
             // The copy carries the other picture's screen, grown from 0 to 10 × 10 by adopting
             // the larger frame.
             f.image.Assign(&other);
         },
         10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture f;
        c.change(f);
        EXPECT_EQ(f.image.GetWidth(), c.width);
        EXPECT_EQ(f.image.GetHeight(), c.height);
        TGIFImageList& frames = f.image.GetImages();
        for (int i = 0; i < frames.GetCount(); ++i) {
            const TGIFSubImage& frame = *frames.GetImage(i);
            // After every kind of change, each frame must end within the picture's screen, not
            // just the one frame the case touched.
            EXPECT_LE(frame.GetLeft() + frame.GetWidth(), f.image.GetWidth()) << "frame " << i;
            EXPECT_LE(frame.GetTop() + frame.GetHeight(), f.image.GetHeight()) << "frame " << i;
        }
        const Bytes saved = SaveBytes(f.image);
        // Header bytes 6 to 9 hold the screen's width and height as little-endian 16-bit values.
        // Every expected size is below 256, so each high byte is 0.
        const Bytes screen{static_cast<uint8_t>(c.width), 0, static_cast<uint8_t>(c.height), 0};
        EXPECT_EQ(Bytes(saved.begin() + 6, saved.begin() + 10), screen);
        TGIFImage again;
        rtl::TMemoryStream stream = StreamOf(saved);
        again.LoadFromStream(stream);
        EXPECT_EQ(again.GetWidth(), c.width);
        EXPECT_EQ(again.GetHeight(), c.height);
        // Reloading and saving again must reproduce the file byte for byte, so the screen read
        // back needs no further growth.
        EXPECT_EQ(SaveBytes(again), saved);
    }
}
