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
#include "AnimationCorpus.h"
#include "Compositor.h"
#include "GifUnitBridge.h"
#include "support/Properties.h"
#include "support/Watchdog.h"

using namespace animtest;
using namespace gif;
using giforacle::Frame;
using giforacle::Picture;
using giforacle::Rgb;

namespace {

// The options that change what is shown.
const std::pair<TGIFDrawOption, const char*> kShownBits[] = {
    {goClearOnLoop, "goClearOnLoop"},
    {goTransparent, "goTransparent"},
    {goTile, "goTile"},
    {goDirectDraw, "goDirectDraw"}};

struct Showing {
    Picture Animation;
    // Some of kShownBits; the painter also animates and loops.
    TGIFDrawOptions Options = 0;
    int TargetWidth = 0, TargetHeight = 0;  // 0: the picture's size
    int Left = 0, Top = 0;                  // of the target rectangle in the canvas
    TColor Background = clNone;             // the picture's DrawBackgroundColor
};

// As a row of the table below, so that a shrunk case is kept by pasting it.
void showValue(const Showing& s, std::ostream& os) {
    const Picture& p = s.Animation;
    auto colours = [&](const std::vector<Rgb>& palette) {
        os << "{";
        for (size_t i = 0; i < palette.size(); ++i)
            os << (i ? ", " : "") << "{" << int(palette[i].R) << ", " << int(palette[i].G) << ", " << int(palette[i].B)
               << "}";
        os << "}";
    };
    os << "\n{\"Name\", Animation(" << p.Width << ", " << p.Height << ", ";
    colours(p.GlobalPalette);
    os << ", " << p.Background << ", " << p.LoopCount << ", " << p.LoopFrame << ", {";
    for (const Frame& f : p.Frames) {
        os << "\n  Control(Pixels(" << f.Left << ", " << f.Top << ", " << f.Width << ", " << f.Height << ", {";
        for (size_t i = 0; i < f.Indices.size(); ++i) os << (i ? ", " : "") << int(f.Indices[i]);
        os << "}, ";
        colours(f.LocalPalette);
        os << "), " << (f.HasControl ? f.Disposal : -1) << ", " << f.Delay << ", " << f.Transparent << "),";
    }
    os << "}),\n Options({";
    bool first = true;
    for (const auto& [option, name] : kShownBits)
        if (s.Options & DrawOption(option)) {
            os << (first ? "" : ", ") << name;
            first = false;
        }
    os << "}), " << s.TargetWidth << ", " << s.TargetHeight << ", " << s.Left << ", " << s.Top << ", 0x" << std::hex
       << s.Background << std::dec << "}";
}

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

// ---- cases found by hand and by the property below (shrunk) --------------

struct ShownCase {
    std::string Name;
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
                             Control(Pixels(0, 0, 2, 1, {3, 3}), dmBackground),
                             Control(Pixels(1, 1, 1, 1, {1}), dmNone)}),
                  Options({goTile, goDirectDraw}), 6, 4, 1, 1, 0x00102030}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.Name; });

// A frame that draws nothing (disposals 4-7) right after one disposed to the
// background or to the previous screen: the screen after it no longer shows
// that frame but what its disposal left, the background colour (or what lies
// behind with goTransparent) or the first frame again.  Every such pair,
// with the disposed frame opaque and see-through, painted with and without
// goTransparent.
std::vector<ShownCase> UndefinedAfterDisposed() {
    std::vector<ShownCase> cases;
    for (const int disposed : {dmBackground, dmPrevious})
        for (int undefined = 4; undefined <= 7; ++undefined)
            for (const int transparent : {-1, 0})
                for (const bool option : {false, true}) {
                    cases.push_back({std::string(disposed == dmBackground ? "Background" : "Previous") + "Then" +
                                         std::to_string(undefined) + (transparent < 0 ? "Opaque" : "SeeThrough") +
                                         (option ? "WithGoTransparent" : ""),
                                     Animation(2, 2, kColours, 3, -1, 0,
                                               {Control(Pixels(0, 0, 2, 2, {1, 1, 1, 1}), dmNone, 0),
                                                Control(Pixels(1, 0, 1, 2, {2, 0}), disposed, 0, transparent),
                                                Control(Pixels(0, 1, 1, 1, {3}), undefined, 0)}),
                                     option ? Options({goTransparent}) : TGIFDrawOptions{0}});
                }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(UndefinedAfterDisposed, ShownTest, ::testing::ValuesIn(UndefinedAfterDisposed()),
                         [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.Name; });

// ---- the property ----------------------------------------------------------

// Tables of distinct colours, never black: black is what lies behind.
rc::Gen<std::vector<Rgb>> GenPalette() {
    return rc::gen::map(rc::gen::pair(rc::gen::element(2, 4, 16, 256), rc::gen::arbitrary<uint32_t>()),
                        [](const std::pair<int, uint32_t>& p) { return gifopt::Palette(p.first, p.second); });
}

// Random animations: frames of random place and size (some without pixels),
// global and local tables, transparency, every disposal 0-7, a loop
// extension on a random frame with a count of 0-2.
rc::Gen<Picture> GenAnimation() {
    return rc::gen::exec([] {
        Picture p;
        p.Width = *rc::gen::inRange(1, 9);
        p.Height = *rc::gen::inRange(1, 7);
        if (*rc::gen::weightedElement<bool>({{4, true}, {1, false}})) {
            p.GlobalPalette = *GenPalette();
            p.Background = *rc::gen::inRange(0, static_cast<int>(p.GlobalPalette.size()));
        }
        const int frames = *rc::gen::inRange(2, 6);
        for (int k = 0; k < frames; ++k) {
            Frame f;
            f.Left = *rc::gen::inRange(0, p.Width);
            f.Top = *rc::gen::inRange(0, p.Height);
            const bool empty = *rc::gen::weightedElement<bool>({{9, false}, {1, true}});
            f.Width = empty ? 0 : *rc::gen::inRange(1, p.Width - f.Left + 1);
            f.Height = empty ? 0 : *rc::gen::inRange(1, p.Height - f.Top + 1);
            if (p.GlobalPalette.empty() || *rc::gen::weightedElement<bool>({{3, false}, {1, true}}))
                f.LocalPalette = *GenPalette();
            // A few colours, so that the transparent one comes up often.
            const int colours = std::min(4, static_cast<int>(p.ActivePalette(f).size()));
            f.HasControl = *rc::gen::weightedElement<bool>({{4, true}, {1, false}});
            if (f.HasControl) {
                f.Disposal = *rc::gen::weightedElement<int>({{3, dmNone},
                                                             {3, dmNoDisposal},
                                                             {3, dmBackground},
                                                             {3, dmPrevious},
                                                             {1, 4},
                                                             {1, 5},
                                                             {1, 6},
                                                             {1, 7}});
                f.Delay = *rc::gen::inRange(0, 6);
                f.Transparent = *rc::gen::inRange(-1, colours);
            }
            const auto index = rc::gen::inRange<uint8_t>(0, static_cast<uint8_t>(colours));
            f.Indices = *rc::gen::container<std::vector<uint8_t>>(static_cast<size_t>(f.Width * f.Height), index);
            p.Frames.push_back(std::move(f));
        }
        p.LoopCount = *rc::gen::element(-1, 0, 1, 2);
        p.LoopFrame = *rc::gen::inRange(0, frames);
        return p;
    });
}

// Targets of the picture's size or stretched (shrunk too), at an offset in
// the canvas.
rc::Gen<Showing> GenShowing(TGIFDrawOptions options) {
    return rc::gen::exec([options] {
        Showing s;
        s.Animation = *GenAnimation();
        s.Options = options;
        if (*rc::gen::arbitrary<bool>()) {
            s.TargetWidth = *rc::gen::inRange(1, 2 * s.Animation.Width + 2);
            s.TargetHeight = *rc::gen::inRange(1, 2 * s.Animation.Height + 2);
        }
        s.Left = *rc::gen::inRange(0, 3);
        s.Top = *rc::gen::inRange(0, 3);
        s.Background = *rc::gen::element(TColor{clNone}, TColor{0x00405060});
        return s;
    });
}

// One of the sixteen combinations of the options that change what is shown.
TGIFDrawOptions Combination(int bits) {
    TGIFDrawOptions options = 0;
    for (int i = 0; i < 4; ++i)
        if (bits & (1 << i)) options = static_cast<TGIFDrawOptions>(options | DrawOption(kShownBits[i].first));
    return options;
}

class ShownProperty : public AnimTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShownProperty, ThePainterShowsWhatTheFileShows) {
    testsupport::Watchdog watchdog(std::chrono::seconds(120));
    const TGIFDrawOptions options = Combination(GetParam());
    rc::detail::checkGTest([&] {
        const Showing s = *GenShowing(options);
        watchdog.Beat("a random animation");
        RC_ASSERT(Play(s) == "");
    });
}

INSTANTIATE_TEST_SUITE_P(Painter, ShownProperty, ::testing::Range(0, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name;
                             for (int i = 0; i < 4; ++i)
                                 if (info.param & (1 << i)) name += std::string(kShownBits[i].second).substr(2);
                             return name.empty() ? std::string("Plain") : name;
                         });

}  // namespace
