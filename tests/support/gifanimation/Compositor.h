// A small compositor of its own for the optimiser's and the painter's tests:
// it plays a picture from the disposal rules and records what the screen
// shows after each frame and for how long, so that two pictures, or a
// picture and a painter's target, can be compared by what they show rather
// than by what they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

namespace gifopt {

// One screen pixel: 0 where the screen shows what lies behind the picture,
// else 0xFF000000 | red << 16 | green << 8 | blue.  A pixel whose index is
// beyond its table shows as 0x01000000 | index.
using Canvas = std::vector<uint32_t>;

struct Shown {
    Canvas Pixels;
    int Delay = 0;  // delay units, as a painter waits them
};

struct Timeline {
    int Width = 0, Height = 0;
    int Loops = -1;          // the loop extension a painter obeys; -1: none
    int PassOneFrames = 0;   // Frames[0, PassOneFrames) are the first pass
    std::vector<Shown> Frames;
};

struct ComposeOptions {
    // Areas disposed to the background show the picture's background colour
    // (when it has a global table) instead of what lies behind the picture.
    bool BackgroundColor = false;
    // The screen starts in the background colour around the first frame
    // (another decoder's habit); cleared areas still follow BackgroundColor.
    bool BackgroundColorAroundFirstFrame = false;
    // Cleared areas show this pixel instead (a painter's clear colour).
    std::optional<uint32_t> ClearedTo = std::nullopt;
    // When the area of the first frame with pixels is cleared before the
    // frame is drawn: on the passes after the first (the loop's clear), on
    // every pass (a painter that clears it whenever it paints the frame), or
    // never.
    enum class FirstFrameClear { LaterPasses, EveryPass, Never };
    FirstFrameClear ClearFirstFrame = FirstFrameClear::LaterPasses;
    // Pixels of the transparent index show their table's colour.
    bool Opaque = false;
    // The screen of a target of this size (0: the picture's): every frame,
    // and every area cleared after it, lands in its own part of the target,
    // left = MulDiv(frame left, target width, picture width) and so on,
    // each target pixel showing the frame pixel at (x * frame width / part
    // width, y * frame height / part height), as the platform stretches.
    int TargetWidth = 0, TargetHeight = 0;
    // Copies of every frame at its own size, stepping by the picture's size
    // from its own place, over the whole target, instead of stretching.
    bool Tile = false;
};

// Plays the first pass and, when the loop extension asks for more, a second
// one from the loop point, which clears the area of the first frame with
// pixels before drawing it (ClearFirstFrame).  A third pass would show nothing
// new: every pixel a pass leaves is one its frames set or the one it began
// with, so the third begins on the screen the second began on.  Disposals:
// none and do-not-dispose keep the frame, background clears its area
// afterwards, previous restores what was there before it; larger values
// draw nothing, and the screen after such a frame is what the disposals
// before it left (a frame disposed to the background no longer shows).  A
// frame without pixels is passed over: it shows nothing and
// takes no time.  The timeline's size is the target's.
Timeline Compose(gif::TGIFImage& image, const ComposeOptions& options = {});

// Consecutive equal screens become one, shown for the sum of their delays.
Timeline Collapse(const Timeline& timeline);

// "" when both show the same screens for the same times (after collapsing),
// else the first difference in words.
std::string DiffShown(const Timeline& before, const Timeline& after);

}  // namespace gifopt
