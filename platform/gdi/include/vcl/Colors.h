// The class library's colour value and its named colours, for the bitmaps
// and canvases here, the controls of the stand-in over Qt (vcl/Graphics.h)
// and every program and unit that names a colour.
//
// A colour is 0x00BBGGRR: red in the low byte.  A high byte of 0x80 or 0xFF
// marks a system colour (ColorToRGB, vcl/Bitmap.h, gives its RGB value);
// clNone and clDefault are markers, not colours.
#pragma once

#include <cstdint>

namespace vcl {

using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;

}  // namespace vcl
