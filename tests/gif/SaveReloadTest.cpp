// What loads saves: a picture read from a file is written again whatever
// colour tables it has (none at all, a global one, local ones), and the
// written file reloads to the same pixels and saves the same bytes.  giflib
// decodes both files as the reference.
#include <gtest/gtest.h>

#include <algorithm>

#include "Compare.h"
#include "CraftedStream.h"
#include "GifTestSupport.h"
#include "GifUnitBridge.h"
#include "GiflibOracle.h"
#include "support/Properties.h"

using namespace gif;

namespace {

using giforacle::Frame;
using giforacle::Picture;

// Loads the file, saves it, reloads what was saved and saves that again;
// every frame's pixels must be what giflib reads from the file, in the saved
// file as in the first, and the two saves must be the same bytes.  Gives ""
// or the first difference.
std::string SaveReloadDifference(const std::vector<uint8_t>& file, TGIFCompression compression) {
    const giforacle::GiflibResult reference = giforacle::GiflibDecode(file);
    if (!reference.Ok) return "giflib does not read the file: " + reference.Error;

    TGIFImage image;
    image.SetCompression(compression);
    rtl::TMemoryStream in(file);
    try {
        image.LoadFromStream(in);
    } catch (const std::exception& e) {
        return std::string("the file does not load: ") + e.what();
    }
    std::vector<uint8_t> saved;
    try {
        saved = gifbridge::Save(image);
    } catch (const std::exception& e) {
        return std::string("a picture that loaded is not saved: ") + e.what();
    }

    const giforacle::GiflibResult written = giforacle::GiflibDecode(saved);
    if (!written.Ok) return "giflib does not read the saved file: " + written.Error;
    const gifbridge::Loaded again = gifbridge::Load(saved);
    if (!again.Ok) return "the saved file does not load: " + again.Error;
    const size_t frames = reference.Image.Frames.size();
    if (written.Image.Frames.size() != frames || again.Image.Frames.size() != frames) return "frame count changed";
    for (size_t i = 0; i < frames; ++i) {
        const std::vector<uint8_t>& expected = reference.Image.Frames[i].Indices;
        if (written.Image.Frames[i].Indices != expected)
            return "frame " + std::to_string(i) + ": giflib reads other pixels from the saved file";
        if (again.Image.Frames[i].Indices != expected)
            return "frame " + std::to_string(i) + ": the saved file reloads to other pixels";
    }

    TGIFImage reloaded;
    reloaded.SetCompression(compression);
    rtl::TMemoryStream second(saved);
    reloaded.LoadFromStream(second);
    if (gifbridge::Save(reloaded) != saved) return "saving the reloaded picture wrote other bytes";
    return {};
}

const char* NameOf(TGIFCompression compression) { return compression == gcRLE ? "RLE" : "LZW"; }

}  // namespace

// Without any colour table the code size alone says which indices the data
// may hold, and the codes must hold the largest index the frame uses: every
// largest index, under the least code size that holds it, must come back.
TEST(SaveReload, PicturesWithoutColourTablesWithEveryLargestIndex) {
    for (int largest = 0; largest <= 255; ++largest) {
        const int codeSize = std::max(2, giforacle::TableBits(size_t(largest) + 1));
        for (TGIFCompression compression : {gcLZW, gcRLE}) {
            SCOPED_TRACE(::testing::Message() << "largest index " << largest << ", code size " << codeSize << " "
                                              << NameOf(compression));
            Picture p;
            p.Width = 9;
            p.Height = 7;
            Frame f;
            f.Width = 9;
            f.Height = 7;
            f.Indices = giftest::NoisePixels(63, largest + 1, uint32_t(largest));
            f.Indices[40] = uint8_t(largest);
            p.Frames.push_back(f);
            EXPECT_EQ(SaveReloadDifference(giforacle::ReferenceEncode(p, {codeSize}), compression), "");
        }
    }
}

namespace {

// A random picture of one to three frames: a global table or none, each
// frame a local table or none, interlaced or not, within the screen.  A
// frame under a table indexes that table and uses its highest index; a
// frame under none uses any largest index, most often one at the edge of a
// code size (2^n - 1, 2^n), where the codes must grow.  A frame's code size
// is anywhere from what its indices need to 8.
struct Generated {
    Picture Image;
    std::vector<int> CodeSizes;
    TGIFCompression Compression = gcLZW;
};

rc::Gen<std::vector<giforacle::Rgb>> GenTable() {
    return rc::gen::oneOf(rc::gen::just(std::vector<giforacle::Rgb>{}),
                          rc::gen::map(rc::gen::inRange(1, 9), [](int bits) {
                              return giforacle::DistinctPalette(size_t{1} << bits, uint32_t(bits));
                          }));
}

rc::Gen<int> GenLargestIndex() {
    return rc::gen::oneOf(rc::gen::inRange(0, 256),
                          rc::gen::map(rc::gen::inRange(0, 8), [](int bits) { return 1 << bits; }),
                          rc::gen::map(rc::gen::inRange(1, 9), [](int bits) { return (1 << bits) - 1; }));
}

Generated GenPicture() {
    Generated g;
    Picture& p = g.Image;
    p.Width = *rc::gen::inRange(1, 25);
    p.Height = *rc::gen::inRange(1, 25);
    p.GlobalPalette = *GenTable();
    const int frames = *rc::gen::inRange(1, 4);
    for (int i = 0; i < frames; ++i) {
        Frame f;
        f.Left = *rc::gen::inRange(0, p.Width);
        f.Top = *rc::gen::inRange(0, p.Height);
        f.Width = *rc::gen::inRange(1, p.Width - f.Left + 1);
        f.Height = *rc::gen::inRange(1, p.Height - f.Top + 1);
        f.Interlaced = *rc::gen::arbitrary<bool>();
        f.LocalPalette = *GenTable();
        const size_t table = p.ActivePalette(f).size();
        const int limit = table > 0 ? int(table) : *GenLargestIndex() + 1;
        const int least = std::max(2, giforacle::TableBits(size_t(limit)));
        const int codeSize = *rc::gen::inRange(least, 9);
        f.Indices = *rc::gen::container<std::vector<uint8_t>>(
            size_t(f.Width) * size_t(f.Height), rc::gen::cast<uint8_t>(rc::gen::inRange(0, limit)));
        f.Indices[*rc::gen::inRange<size_t>(0, f.Indices.size())] = uint8_t(limit - 1);
        p.Frames.push_back(std::move(f));
        g.CodeSizes.push_back(codeSize);
    }
    g.Compression = *rc::gen::element(gcLZW, gcRLE);
    return g;
}

}  // namespace

RC_GTEST_PROP(SaveReload, WhatLoadsSavesAndReloadsToTheSamePixels, ()) {
    const Generated g = GenPicture();
    const std::vector<uint8_t> file = giforacle::ReferenceEncode(g.Image, g.CodeSizes);
    // giflib reads the file to the indices it was made of.
    const giforacle::GiflibResult reference = giforacle::GiflibDecode(file);
    RC_ASSERT(reference.Ok);
    for (size_t i = 0; i < g.Image.Frames.size(); ++i)
        RC_ASSERT(reference.Image.Frames[i].Indices == g.Image.Frames[i].Indices);
    const std::string difference = SaveReloadDifference(file, g.Compression);
    RC_LOG() << difference;
    RC_ASSERT(difference.empty());
}
