/*
 * Plays a GIF picture frame by frame on a grid of 32-bit pixels, records what the screen shows
 * after each frame and for how long, and compares two such recordings. Compose takes the
 * background colour and the first loop extension, builds a Screen, and runs one or two passes that
 * draw, snapshot and dispose each frame. Screen maps each frame from picture coordinates onto the
 * target through Places and ForEach, either stretching or tiling. Collapse merges runs of equal
 * screens, and DiffShown compares two collapsed timelines and reports the first difference it
 * finds.
 */
#include "Compositor.h"

#include <algorithm>
#include <sstream>

namespace gifopt {

namespace {

// A missing control extension or a zero delay gives GIFDefaultDelay; any other delay is raised to
// at least GIFMinimumDelay.
int ShownDelay(const gif::TGIFSubImage& frame) {
    const gif::TGIFGraphicControlExtension* gce = frame.GetGraphicControlExtension();
    if (gce == nullptr || gce->GetDelay() == 0) return gif::GIFDefaultDelay;
    return std::max(gce->GetDelay(), gif::GIFMinimumDelay);
}

// Without a control extension a frame counts as dmNoDisposal, so it stays on the screen.
int Disposal(const gif::TGIFSubImage& frame) {
    const gif::TGIFGraphicControlExtension* gce = frame.GetGraphicControlExtension();
    return gce != nullptr ? gce->GetDisposal() : gif::dmNoDisposal;
}

// Where one frame's pixels land on the target: a rectangle that shows the
// whole frame, stretched when its size differs from the frame's.
struct Place {
    int Left, Top, Width, Height;
};

// Holds the target canvas and the picture's own size, so that frames can be scaled from picture
// coordinates to the target; start fills every pixel at first, and background_ is what Clear
// writes.
class Screen {
public:
    Screen(gif::TGIFImage& image, const ComposeOptions& options, uint32_t start, uint32_t background)
        : pictureWidth_(image.GetWidth()), pictureHeight_(image.GetHeight()),
          width_(options.TargetWidth > 0 ? options.TargetWidth : pictureWidth_),
          height_(options.TargetHeight > 0 ? options.TargetHeight : pictureHeight_), tile_(options.Tile),
          opaque_(options.Opaque), background_(background),
          pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), start) {}

    void Draw(gif::TGIFSubImage& frame) {
        const gif::TGIFColorMap& map = frame.GetActiveColorMap();
        const gif::TGIFGraphicControlExtension* gce = frame.GetGraphicControlExtension();
        // -1 stands for no transparent index; transparency needs Opaque off, the frame's
        // transparent flag, and a control extension.
        const int t = !opaque_ && frame.GetTransparent() && gce != nullptr ? gce->GetTransparentColorIndex() : -1;
        ForEach(frame, [&](int x, int y, uint32_t& pixel) {
            const int index = frame.GetData()[static_cast<size_t>(y) * static_cast<size_t>(frame.GetWidth()) + static_cast<size_t>(x)];
            if (index == t) return;
            // An index beyond the active table keeps its own value under a 0x01 alpha byte, so
            // index 7 in a 4-entry table gives 0x01000007, which can never equal an opaque colour
            // or 0.
            if (index >= map.GetCount()) {
                pixel = 0x01000000u | static_cast<uint32_t>(index);
                return;
            }
            const gif::TGIFColor c = map.GetEntry(index);
            // Packs an opaque colour: red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
            pixel = 0xFF000000u | static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
        });
    }

    // Covers every target pixel the frame reaches, including each tile or stretched area.
    void Clear(const gif::TGIFSubImage& frame) {
        ForEach(frame, [&](int, int, uint32_t& pixel) { pixel = background_; });
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    const Canvas& Pixels() const { return pixels_; }
    // Restores a snapshot; Compose uses it for the previous-disposal rule.
    void Set(const Canvas& pixels) { pixels_ = pixels; }

private:
    // Rounded number * numerator / denominator in 64 bits, with the denominator kept at least 1.
    // MulDiv(10, 3, 4) = (30 + 2) / 4 = 8.
    static int MulDiv(int number, int numerator, int denominator) {
        denominator = std::max(1, denominator);
        return static_cast<int>((int64_t{number} * numerator + denominator / 2) / denominator);
    }

    std::vector<Place> Places(const gif::TGIFSubImage& frame) const {
        const int left = frame.GetLeft(), top = frame.GetTop(), w = frame.GetWidth(), h = frame.GetHeight();
        // Copies start at the frame's own place and step by the picture's size until past the
        // target's edge. A 100x50 picture, a frame at (10, 5) and a 250x100 target give x = 10,
        // 110, 210 and y = 5, 55: six tiles.
        if (tile_) {
            std::vector<Place> tiles;
            const int stepX = std::max(1, pictureWidth_), stepY = std::max(1, pictureHeight_);
            for (int y = top; y < height_; y += stepY)
                for (int x = left; x < width_; x += stepX) tiles.push_back({x, y, w, h});
            return tiles;
        }
        if (width_ == pictureWidth_ && height_ == pictureHeight_) return {{left, top, w, h}};
        // Each edge is scaled on its own and the size is their difference, so neighbouring frames
        // meet without gaps. With picture width 3, target width 4 and a frame at left 1, width 1:
        // x0 = 1, right = 3, width 2.
        const int x0 = MulDiv(left, width_, pictureWidth_), y0 = MulDiv(top, height_, pictureHeight_);
        return {{x0, y0, MulDiv(left + w, width_, pictureWidth_) - x0, MulDiv(top + h, height_, pictureHeight_) - y0}};
    }

    // Visits the target pixels the frame covers with the frame pixel each
    // shows.
    template <typename Visit>
    void ForEach(const gif::TGIFSubImage& frame, Visit visit) {
        for (const Place& place : Places(frame))
            for (int dy = 0; dy < place.Height; ++dy) {
                const int ty = place.Top + dy;
                // Rows and columns outside the target are skipped, which clips frames that hang
                // over an edge.
                if (ty < 0 || ty >= height_) continue;
                // Samples downward: a frame 2 rows high spread over 3 gives source rows 0, 0, 1. A
                // zero-sized place runs no iterations.
                const int y = static_cast<int>(int64_t{dy} * frame.GetHeight() / place.Height);
                for (int dx = 0; dx < place.Width; ++dx) {
                    const int tx = place.Left + dx;
                    if (tx < 0 || tx >= width_) continue;
                    const int x = static_cast<int>(int64_t{dx} * frame.GetWidth() / place.Width);
                    const size_t at = static_cast<size_t>(ty) * static_cast<size_t>(width_) + static_cast<size_t>(tx);
                    visit(x, y, pixels_[at]);
                }
            }
    }

    int pictureWidth_, pictureHeight_;
    int width_, height_;
    bool tile_, opaque_;
    uint32_t background_;
    Canvas pixels_;
};

}  // namespace

Timeline Compose(gif::TGIFImage& image, const ComposeOptions& options) {
    Timeline out;
    uint32_t color = 0;
    gif::TGIFColorMap& global = image.GetGlobalColorMap();
    if (global.GetCount() > 0) {
        // A background index outside the global table falls back to entry 0.
        const int index = image.GetBackgroundColorIndex() < global.GetCount() ? image.GetBackgroundColorIndex() : 0;
        const gif::TGIFColor c = global.GetEntry(index);
        color = 0xFF000000u | static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
    }
    const uint32_t start = options.BackgroundColor || options.BackgroundColorAroundFirstFrame ? color : 0;
    // ClearedTo takes precedence over BackgroundColor.
    const uint32_t background = options.ClearedTo ? *options.ClearedTo : options.BackgroundColor ? color : 0;
    gif::TGIFImageList& frames = image.GetImages();
    int loopPoint = 0;
    // Only the first loop extension counts; its frame becomes the point where the second pass
    // restarts.
    for (int i = 0; i < frames.GetCount() && out.Loops < 0; ++i) {
        gif::TGIFExtensionList& extensions = frames.GetImage(i)->GetExtensions();
        for (int e = 0; e < extensions.GetCount() && out.Loops < 0; ++e)
            if (auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(extensions.GetExtension(e))) {
                out.Loops = loop->GetLoops();
                loopPoint = i;
            }
    }
    // One pass when there is no loop extension or the count is 1; otherwise exactly two.
    const int passes = out.Loops < 0 || out.Loops == 1 ? 1 : 2;
    Screen screen(image, options, start, background);
    out.Width = screen.Width();
    out.Height = screen.Height();
    // Fills the first frame's area with the cleared value, so only the area around it keeps the
    // start colour.
    if (options.BackgroundColorAroundFirstFrame && frames.GetCount() > 0) screen.Clear(*frames.GetImage(0));
    for (int pass = 0; pass < passes; ++pass) {
        for (int k = pass == 0 ? 0 : loopPoint; k < frames.GetCount(); ++k) {
            gif::TGIFSubImage& frame = *frames.GetImage(k);
            // Empty frames leave no record and add no time.
            if (frame.GetEmpty()) continue;
            const int disposal = Disposal(frame);
            // A frame that draws nothing shows what the frames before it
            // left, after their disposals.
            Canvas shown = screen.Pixels();
            // Relies on the disposal values up to dmPrevious being the only ones that draw.
            if (disposal <= gif::dmPrevious) {
                using Clear = ComposeOptions::FirstFrameClear;
                // LaterPasses clears only on the second pass, EveryPass clears on both, and Never
                // does not clear.
                if (k == frames.FirstWithPixels() && options.ClearFirstFrame != Clear::Never &&
                    (pass > 0 || options.ClearFirstFrame == Clear::EveryPass))
                    screen.Clear(frame);
                const Canvas before = screen.Pixels();
                screen.Draw(frame);
                // The snapshot is taken after drawing and before disposal, so a frame disposed
                // afterwards is still recorded as shown.
                shown = screen.Pixels();
                if (disposal == gif::dmBackground) screen.Clear(frame);
                if (disposal == gif::dmPrevious) screen.Set(before);
            }
            out.Frames.push_back({shown, ShownDelay(frame)});
        }
        if (pass == 0) out.PassOneFrames = static_cast<int>(out.Frames.size());
    }
    return out;
}

Timeline Collapse(const Timeline& timeline) {
    Timeline out = timeline;
    out.Frames.clear();
    // Each screen is compared with the last one kept, so delays 10, 10, 5, where the first two
    // screens are equal, become 20 and 5.
    for (const Shown& shown : timeline.Frames) {
        if (!out.Frames.empty() && out.Frames.back().Pixels == shown.Pixels)
            out.Frames.back().Delay += shown.Delay;
        else
            out.Frames.push_back(shown);
    }
    return out;
}

// Checks in a fixed order: size, loop count, then each collapsed screen's pixels before its delay,
// and finally the number of screens. It returns an empty string when all of these match.
std::string DiffShown(const Timeline& before, const Timeline& after) {
    std::ostringstream out;
    if (before.Width != after.Width || before.Height != after.Height) {
        out << "screen " << before.Width << "x" << before.Height << " became " << after.Width << "x" << after.Height;
        return out.str();
    }
    if (before.Loops != after.Loops) {
        out << "loop count " << before.Loops << " became " << after.Loops;
        return out.str();
    }
    const Timeline a = Collapse(before), b = Collapse(after);
    for (size_t i = 0; i < std::min(a.Frames.size(), b.Frames.size()); ++i) {
        const Canvas& pa = a.Frames[i].Pixels;
        const Canvas& pb = b.Frames[i].Pixels;
        for (size_t p = 0; p < pa.size(); ++p)
            if (pa[p] != pb[p]) {
                // The flat position becomes (x, y) through the width; hex formatting stays set,
                // but the function returns straight away.
                out << "screen " << i << " differs at (" << p % static_cast<size_t>(a.Width) << ", "
                    << p / static_cast<size_t>(a.Width) << "): " << std::hex << pa[p] << " became " << pb[p];
                return out.str();
            }
        if (a.Frames[i].Delay != b.Frames[i].Delay) {
            out << "screen " << i << " was shown for " << a.Frames[i].Delay << ", now " << b.Frames[i].Delay;
            return out.str();
        }
    }
    // Only reached when every screen the two timelines share matched.
    if (a.Frames.size() != b.Frames.size())
        out << a.Frames.size() << " distinct screens became " << b.Frames.size();
    return out.str();
}

}  // namespace gifopt
