// Loading and saving pictures of very many blocks, beside giflib in the same
// run on the same files: DGifSlurp from memory for the load, EGifSpew of
// what it slurped for the save.  Three kinds of file, each from 1,000 to
// 100,000 blocks, all on a 1x1 screen with a global table of two colours:
// - empty comment extensions before a single image (3 bytes a block:
//   100,000 make 300 KB); giflib refuses such a file, so it runs alone;
// - comment extensions of one character before a single image (5 bytes a
//   block), the same beside giflib;
// - 1x1 frames without a table of their own (15 bytes a frame), showing
//   two pixels by turns.
// Each should grow with the number of blocks alone; the fitted complexity is
// printed after each group.  The load includes freeing what was loaded,
// ours and giflib's alike; giflib's save is timed from a slurped picture to
// the written bytes (the slurp before it is not timed).  Last, without a
// peer, the copy of a loaded picture that Assign makes, frame by frame,
// Optimize's merge of 1x1 frames that all show the same pixel (each frame
// but the first becomes one transparent pixel), and Optimize's crop of a
// see-through frame that shows nothing new after many one-character
// comments (the frame goes, the comments move on to the frame before it)
// and of 1x1 frames every other one of which shows nothing new (half of the
// frames go).
//
//   taskset -c 2 build/bench/bench_gifblocks
#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <memory>
#include <vector>

#include "GiflibOracle.h"
#include "gif/GIFImage.h"

namespace {

enum Content { kEmptyComments, kComments, kFrames, kRepeatedFrames, kCommentsOnAnEmptyFrame, kEveryOtherFrameNothingNew };

void Put16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A GIF89a file of `blocks` blocks of the content, 1x1 screen, a global
// table of two colours.
std::vector<uint8_t> MakeFile(Content content, long blocks) {
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, 1);
    Put16(out, 1);
    out.insert(out.end(), {0x80, 0, 0});
    out.insert(out.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
    // One pixel of index (n & 1): clear, the index, end in 3-bit codes.
    auto image = [&](long n) {
        out.push_back(0x2C);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 1);
        Put16(out, 1);
        out.push_back(0);
        out.insert(out.end(), {2, 2, static_cast<uint8_t>(0x44 | (n & 1) << 3), 0x01, 0});
    };
    if (content == kEveryOtherFrameNothingNew) {
        // Delay 5; every other frame see-through with index 0, its only
        // pixel.
        for (long n = 0; n < blocks; ++n) {
            out.insert(out.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(n & 1), 5, 0, 0, 0});
            image(0);
        }
    } else if (content == kCommentsOnAnEmptyFrame) {
        image(0);
        for (long n = 0; n < blocks; ++n) out.insert(out.end(), {0x21, 0xFE, 0x01, static_cast<uint8_t>('a' + n % 26), 0x00});
        // Delay 5, see-through with index 0: its only pixel.
        out.insert(out.end(), {0x21, 0xF9, 4, 1, 5, 0, 0, 0});
        image(0);
    } else if (content == kEmptyComments || content == kComments) {
        for (long n = 0; n < blocks; ++n) {
            if (content == kEmptyComments)
                out.insert(out.end(), {0x21, 0xFE, 0x00});
            else
                out.insert(out.end(), {0x21, 0xFE, 0x01, static_cast<uint8_t>('a' + n % 26), 0x00});
        }
        image(0);
    } else {
        for (long n = 0; n < blocks; ++n) image(content == kRepeatedFrames ? 0 : n);
    }
    out.push_back(0x3B);
    return out;
}

const std::vector<uint8_t>& File(Content content, long blocks) {
    static std::vector<uint8_t> file;
    static Content madeContent = kEmptyComments;
    static long madeBlocks = -1;
    if (madeBlocks != blocks || madeContent != content) {
        file = MakeFile(content, blocks);
        madeContent = content;
        madeBlocks = blocks;
    }
    return file;
}

void Report(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetComplexityN(state.range(0));
    state.counters["file bytes"] = double(bytes);
}

std::unique_ptr<gif::TGIFImage> Loaded(const std::vector<uint8_t>& file) {
    auto image = std::make_unique<gif::TGIFImage>();
    rtl::TMemoryStream in(file);
    image->LoadFromStream(in);
    return image;
}

template <Content C>
void BM_LoadOurs(benchmark::State& state) {
    const std::vector<uint8_t>& file = File(C, state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Loaded(file)->GetImages().GetCount());
    Report(state, file.size());
}

template <Content C>
void BM_LoadGiflib(benchmark::State& state) {
    const std::vector<uint8_t>& file = File(C, state.range(0));
    for (auto _ : state) {
        GifFileType* gif = giforacle::GiflibSlurp(file);
        if (gif == nullptr) {
            state.SkipWithError("giflib does not read the file");
            break;
        }
        benchmark::DoNotOptimize(gif->ImageCount);
        int error = 0;
        DGifCloseFile(gif, &error);
    }
    Report(state, file.size());
}

template <Content C>
void BM_SaveOurs(benchmark::State& state) {
    const std::vector<uint8_t>& file = File(C, state.range(0));
    const std::unique_ptr<gif::TGIFImage> image = Loaded(file);
    size_t written = 0;
    for (auto _ : state) {
        rtl::TMemoryStream out;
        image->SaveToStream(out);
        written = out.Bytes().size();
    }
    Report(state, file.size());
    state.counters["written bytes"] = double(written);
}

template <Content C>
void BM_SaveGiflib(benchmark::State& state) {
    const std::vector<uint8_t>& file = File(C, state.range(0));
    size_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> bytes;
        GifFileType* slurped = giforacle::GiflibSlurp(file);
        GifFileType* gif = slurped != nullptr ? giforacle::GiflibWriterOf(slurped, bytes) : nullptr;
        state.ResumeTiming();
        if (gif == nullptr || EGifSpew(gif) != GIF_OK) {
            state.SkipWithError("giflib does not read or write the picture");
            break;
        }
        written = bytes.size();
    }
    Report(state, file.size());
    state.counters["written bytes"] = double(written);
}

template <Content C>
void BM_CopyOurs(benchmark::State& state) {
    const std::vector<uint8_t>& file = File(C, state.range(0));
    const std::unique_ptr<gif::TGIFImage> image = Loaded(file);
    for (auto _ : state) {
        gif::TGIFImage copy;
        copy.Assign(image.get());
        benchmark::DoNotOptimize(copy.GetImages().GetCount());
    }
    Report(state, file.size());
}

// Optimize with one option on a freshly loaded picture each time; the load
// and the picture's end are not timed.
template <Content C, gif::TGIFOptimizeOption O>
void BM_OptimizeOurs(benchmark::State& state) {
    const std::vector<uint8_t>& file = File(C, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<gif::TGIFImage> image = Loaded(file);
        state.ResumeTiming();
        image->Optimize(gif::OptimizeOption(O), gif::rmNone, gif::dmNearest, 8);
        state.PauseTiming();
        image.reset();
        state.ResumeTiming();
    }
    Report(state, file.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (long blocks : {1000, 3000, 10000, 30000, 100000}) b->Arg(blocks);
    b->Unit(benchmark::kMillisecond)->Complexity();
}

BENCHMARK_TEMPLATE(BM_LoadOurs, kEmptyComments)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SaveOurs, kEmptyComments)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_LoadOurs, kComments)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_LoadGiflib, kComments)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SaveOurs, kComments)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SaveGiflib, kComments)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_LoadOurs, kFrames)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_LoadGiflib, kFrames)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SaveOurs, kFrames)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SaveGiflib, kFrames)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_CopyOurs, kComments)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_CopyOurs, kFrames)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_OptimizeOurs, kRepeatedFrames, gif::ooMerge)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_OptimizeOurs, kCommentsOnAnEmptyFrame, gif::ooCrop)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_OptimizeOurs, kEveryOtherFrameNothingNew, gif::ooCrop)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
