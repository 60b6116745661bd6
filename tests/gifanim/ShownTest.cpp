// What an asynchronous painter shows, after every frame of every pass, is
// what the file shows: the compositor's screen for the same animation,
// under the draw options that change the picture (clear on loop,
// transparency, tiles, direct drawing onto a stretched or tiled target).
//
// The reference, from the disposal rules and the options:
// - the target starts as what lies behind the picture (black here, which no
//   colour table holds);
// - a frame lands on its own part of the target (stretched, or tiled at its
//   own size from its own place), its transparent index left alone with
//   goTransparent and drawn in its colour without it;
// - an area disposed to the background, and with goClearOnLoop the first
//   frame's area before it is drawn again, shows what lay behind the
//   picture with goTransparent, else the painter's clear colour: the
//   picture's DrawBackgroundColor, else the GIF background colour when there
//   is a global table, else the window colour;
// - disposals 4-7 draw nothing, and the painting moves on past them as past
//   a drawn frame;
// - without goDirectDraw the painter's target is the picture's cached bitmap
//   at the picture's size, and Draw returns once the first frame counts as
//   shown.
#include <cstdint>
#include <optional>
#include <sstream>

#include "AnimTestSupport.h"
#include "Compositor.h"
#include "GifUnitBridge.h"
#include "support/Watchdog.h"

using namespace animtest;
using namespace gif;
using giforacle::Frame;
using giforacle::Picture;
using giforacle::Rgb;

namespace {

struct Showing {
    Picture Animation;
    // goClearOnLoop, goTransparent, goTile, goDirectDraw; the painter also
    // animates and loops.
    TGIFDrawOptions Options = 0;
    int TargetWidth = 0, TargetHeight = 0;  // 0: the picture's size
    int Left = 0, Top = 0;                  // of the target rectangle in the canvas
    TColor Background = clNone;             // the picture's DrawBackgroundColor
};

Picture Animation(int width, int height, std::vector<Rgb> global, int background, int loops, int loopFrame,
                  std::vector<Frame> frames) {
    Picture p;
    p.Width = width;
    p.Height = height;
    p.GlobalPalette = std::move(global);
    p.Background = background;
    p.LoopCount = loops;
    p.LoopFrame = loopFrame;
    p.Frames = std::move(frames);
    return p;
}

// A frame of these pixels; a table of its own when palette is not empty.
Frame Pixels(int left, int top, int width, int height, std::vector<uint8_t> indices, std::vector<Rgb> palette = {}) {
    Frame f;
    f.Left = left;
    f.Top = top;
    f.Width = width;
    f.Height = height;
    f.Indices = std::move(indices);
    f.LocalPalette = std::move(palette);
    return f;
}

// A disposal of -1 gives the frame no control extension.
Frame Control(Frame f, int disposal, int delay = 5, int transparent = -1) {
    if (disposal >= 0) giforacle::Control(f, disposal, delay, transparent);
    return f;
}

uint32_t Shown(Rgb c) { return 0xFF000000u | uint32_t{c.R} << 16 | uint32_t{c.G} << 8 | c.B; }

// A target pixel in the compositor's terms; black is what lies behind.
uint32_t Shown(TColor c) {
    c &= 0xFFFFFF;
    return c == 0 ? 0 : Shown(Rgb{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
}

gifopt::Canvas Read(vcl::TCanvas& canvas, const vcl::TRect& rect) {
    gifopt::Canvas out;
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x) out.push_back(Shown(canvas.GetPixel(x, y)));
    return out;
}

bool Has(TGIFDrawOptions options, TGIFDrawOption option) { return (options & DrawOption(option)) != 0; }

// What cleared areas show without goTransparent.
uint32_t ClearColour(const Showing& s) {
    if (s.Background != clNone) return Shown(vcl::ColorToRGB(s.Background));
    const Picture& p = s.Animation;
    if (!p.GlobalPalette.empty()) return Shown(p.GlobalPalette[static_cast<size_t>(p.Background)]);
    return Shown(vcl::ColorToRGB(vcl::clWindow));
}

// The screens the painter has to show in order: the first pass, then the
// later passes' screens once per pass.  Passes: none is endless.
struct Expected {
    gifopt::Timeline Screens;
    std::optional<size_t> Total;  // none: the painter loops until stopped

    const gifopt::Canvas& At(size_t i) const {
        const size_t first = static_cast<size_t>(Screens.PassOneFrames);
        if (i < first) return Screens.Frames[i].Pixels;
        return Screens.Frames[first + (i - first) % (Screens.Frames.size() - first)].Pixels;
    }
};

Expected Compose(TGIFImage& image, const Showing& s, int width, int height) {
    gifopt::ComposeOptions compose;
    compose.ClearFirstFrame = Has(s.Options, goClearOnLoop) ? gifopt::ComposeOptions::FirstFrameClear::EveryPass
                                                            : gifopt::ComposeOptions::FirstFrameClear::Never;
    compose.Opaque = !Has(s.Options, goTransparent);
    compose.ClearedTo = compose.Opaque ? ClearColour(s) : 0;
    compose.Tile = Has(s.Options, goTile);
    compose.TargetWidth = width;
    compose.TargetHeight = height;
    Expected expected{gifopt::Compose(image, compose), std::nullopt};
    const size_t first = static_cast<size_t>(expected.Screens.PassOneFrames);
    const size_t later = expected.Screens.Frames.size() - first;
    const int loops = expected.Screens.Loops;
    if (loops != 0 || later == 0) expected.Total = first + later * static_cast<size_t>(std::max(loops, 1) - 1);
    return expected;
}

std::string Describe(const Expected& expected, size_t screen, const gifopt::Canvas& want, const gifopt::Canvas& got,
                     int width) {
    std::ostringstream out;
    const size_t first = static_cast<size_t>(expected.Screens.PassOneFrames);
    out << "screen " << screen << " (" << (screen < first ? "first pass" : "a later pass") << ")";
    for (size_t p = 0; p < want.size(); ++p)
        if (want[p] != got[p]) {
            out << " differs at (" << p % static_cast<size_t>(width) << ", " << p / static_cast<size_t>(width)
                << "): the file shows " << std::hex << want[p] << ", the painter " << got[p];
            break;
        }
    return out.str();
}

// Plays the animation with Draw and compares the painter's target after
// every frame with the reference; "" when all agree, else the first
// difference in words.
std::string Play(const Showing& s) {
    auto image = gifbridge::Build(s.Animation);
    image->SetDrawBackgroundColor(s.Background);
    const TGIFDrawOptions options = static_cast<TGIFDrawOptions>(s.Options | Options({goAsync, goAnimate, goLoop}));
    image->SetDrawOptions(options);
    const bool direct = Has(options, goDirectDraw);
    const int width = s.TargetWidth > 0 ? s.TargetWidth : image->GetWidth();
    const int height = s.TargetHeight > 0 ? s.TargetHeight : image->GetHeight();
    const vcl::TRect rect{s.Left, s.Top, s.Left + width, s.Top + height};
    vcl::TBitmap destination;
    destination.SetSize(rect.Right + 1, rect.Bottom + 1);
    destination.GetCanvas().Brush.Color = 0;
    destination.GetCanvas().FillRect({0, 0, rect.Right + 1, rect.Bottom + 1});

    // Without goDirectDraw the painter paints into the cached bitmap.
    const int targetWidth = direct ? width : image->GetWidth();
    const int targetHeight = direct ? height : image->GetHeight();
    const Expected expected = Compose(*image, s, targetWidth, targetHeight);
    const size_t first = static_cast<size_t>(expected.Screens.PassOneFrames);
    // An endless painter is stopped after the first pass and two more; one
    // that should end by itself, if it runs on, one screen past the file's.
    const size_t enough = expected.Total.value_or(first + 2 * (expected.Screens.Frames.size() - first));
    const size_t stopAt = expected.Total ? enough + 1 : enough;

    std::vector<gifopt::Canvas> shown;
    std::optional<size_t> uncounted;  // a frame done that did not count as shown
    image->OnFrameDone = [&](TObject* sender) {
        auto* painter = dynamic_cast<TGIFPainter*>(sender);
        shown.push_back(Read(*painter->GetTargetCanvas(), painter->GetTargetRect()));
        if (!painter->GetFirstFrameShown() && !uncounted) uncounted = shown.size() - 1;
        if (shown.size() >= stopAt) painter->Stop();
    };
    image->Draw(destination.GetCanvas(), rect);
    if (!testsupport::RunEventLoopUntil([&] { return PainterCount(*image) == 0; }, 20000)) {
        image->PaintStop();
        return "the painter did not end";
    }
    // Draw waits for the painter's first frame: a frame that does not count
    // would keep it waiting for as long as an endless animation runs.
    if (uncounted) return "screen " + std::to_string(*uncounted) + " was done without counting as shown";
    // A painter that runs on past the file's screens has shown one more.
    const size_t compared = std::min(shown.size(), enough);
    for (size_t i = 0; i < compared; ++i)
        if (shown[i] != expected.At(i)) return Describe(expected, i, expected.At(i), shown[i], targetWidth);
    if (shown.size() != enough) {
        std::ostringstream out;
        out << "the painter showed " << shown.size() << " screens, the file " << enough;
        return out.str();
    }
    return "";
}

// ---- cases ----------------------------------------------------------------

struct ShownCase {
    const char* Name;
    Picture Animation;
    TGIFDrawOptions Options;
    int TargetWidth = 0, TargetHeight = 0, Left = 0, Top = 0;
    TColor Background = clNone;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.Name; }

class ShownTest : public AnimTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownTest, ThePainterShowsWhatTheFileShows) {
    const ShownCase& c = GetParam();
    testsupport::Watchdog watchdog(std::chrono::seconds(60));
    watchdog.Beat(c.Name);
    EXPECT_EQ(Play({c.Animation, c.Options, c.TargetWidth, c.TargetHeight, c.Left, c.Top, c.Background}), "");
}

const std::vector<Rgb> kColours{{4, 32, 33}, {8, 6, 1}, {204, 168, 197}, {85, 153, 79}};

INSTANTIATE_TEST_SUITE_P(
    Painter, ShownTest,
    ::testing::Values(
        // Frame 0 is see-through and restores the previous screen; the last
        // frame keeps its pixels.  Every pass shows frame 0 over its cleared
        // area, not over the last frame.
        ShownCase{"FirstFrameRestoredToPreviousOverItsClearedArea",
                  Animation(1, 1, kColours, 0, 0, 0,
                            {Control(Pixels(0, 0, 1, 1, {0}), dmPrevious, 0, 0),
                             Control(Pixels(0, 0, 1, 1, {0}), dmNoDisposal, 0),
                             Control(Pixels(0, 0, 1, 1, {0}), dmNoDisposal, 0)}),
                  Options({goClearOnLoop, goTransparent})},
        // An endless animation of frames that draw nothing: Draw returns
        // after the first all the same, and the painting goes on.
        ShownCase{"OnlyAnUndefinedDisposal",
                  Animation(1, 1, kColours, 0, 0, 0,
                            {Control(Pixels(0, 0, 1, 1, {0}), 5, 0), Control(Pixels(0, 0, 0, 0, {}), -1)}),
                  Options({goClearOnLoop})},
        // Nor is such a frame drawn when no disposal asks for buffers.
        ShownCase{"UndefinedDisposalWithoutRestoreBuffers",
                  Animation(1, 1, {}, 0, 1, 0,
                            {Control(Pixels(0, 0, 1, 1, {0}, kColours), 5, 0),
                             Control(Pixels(0, 0, 1, 1, {0}, kColours), dmNone, 0)}),
                  0, 0, 0, 0, 0, 0x405060},
        // Frames as high or as wide as the picture, but not both, are
        // cleared in every tile: before frame 0 is drawn, and after a frame
        // disposed to the background (on a target three pictures wide and
        // two high, at an offset).
        ShownCase{"FirstFrameAsHighAsThePictureClearedInEveryTile",
                  Animation(2, 1, kColours, 0, 0, 0,
                            {Control(Pixels(0, 0, 1, 1, {0}), -1), Control(Pixels(0, 0, 1, 1, {0}), -1)}),
                  Options({goClearOnLoop, goTile, goDirectDraw}), 3, 1},
        ShownCase{"FullWidthFrameClearedInEveryTile",
                  Animation(2, 2, kColours, 0, -1, 0,
                            {Control(Pixels(0, 0, 2, 2, {0, 1, 2, 3}), dmNone),
                             Control(Pixels(0, 0, 2, 1, {3, 3}), dmBackground), Control(Pixels(1, 1, 1, 1, {1}), dmNone)}),
                  Options({goTile, goDirectDraw}), 6, 4, 1, 1, 0x00102030}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.Name); });

}  // namespace
