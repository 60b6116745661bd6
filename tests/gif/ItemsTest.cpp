// Items and their owning lists: who owns what, what is freed, what is handed
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "GifTestSupport.h"
#include "support/Properties.h"

using namespace giftest;
using namespace gif;

namespace {

// Counts its own destruction.
class CountedItem : public TGIFItem {
public:
    explicit CountedItem(int& destroyed) : destroyed_(destroyed) {}
    ~CountedItem() override { ++destroyed_; }
    void SaveToStream(TStream& stream) override { WriteByteToStream(stream, 'i'); }

private:
    int& destroyed_;
};

using PlainList = TGIFItemList<CountedItem>;

std::unique_ptr<TGIFGraphicControlExtension> Control(bool transparent, int index, int disposal = dmNone) {
    auto gce = std::make_unique<TGIFGraphicControlExtension>();
    gce->SetTransparent(transparent);
    gce->SetTransparentColorIndex(index);
    gce->SetDisposal(static_cast<TDisposalMethod>(disposal));
    return gce;
}

}  // namespace

TEST(Items, ListFreesWhatItDeletesAndHandsBackWhatItReleases) {
    int destroyed = 0;
    std::unique_ptr<CountedItem> kept;
    {
        PlainList list(nullptr);
        list.Clear();
        auto* a = &list.Adopt(std::make_unique<CountedItem>(destroyed));
        EXPECT_EQ(list.Add(std::make_unique<CountedItem>(destroyed)), 1);
        CountedItem* b = list.GetItem(1);
        auto* c = &list.Adopt(std::make_unique<CountedItem>(destroyed));
        rtl::TMemoryStream stream;
        list.SaveToStream(stream);
        EXPECT_EQ(stream.Bytes(), Text("iii"));

        // Taken out, not freed: the caller owns it now.
        CountedItem stranger(destroyed);
        TGIFRemoved<CountedItem> none = list.Remove(stranger);
        EXPECT_EQ(none.Index, -1);
        EXPECT_EQ(none.Item, nullptr);
        EXPECT_EQ(list.Release(stranger), nullptr);
        TGIFRemoved<CountedItem> removed = list.Remove(*b);
        EXPECT_EQ(removed.Index, 1);
        EXPECT_EQ(removed.Item.get(), b);
        EXPECT_EQ(destroyed, 0);
        removed.Item.reset();
        EXPECT_EQ(destroyed, 1);

        list.Exchange(0, 1);
        EXPECT_EQ(list.First(), c);
        list.Move(0, 1);
        EXPECT_EQ(list.Last(), c);
        EXPECT_THROW(list.GetItem(2), rtl::EListError);
        EXPECT_THROW(list.Delete(-1), rtl::EListError);
        EXPECT_THROW(list.Insert(3, std::make_unique<CountedItem>(destroyed)), rtl::EListError);
        EXPECT_EQ(destroyed, 2);  // the refused item was the caller's to free

        // Replacing hands the old item back instead of dropping it.
        std::unique_ptr<CountedItem> replaced = list.SetItem(0, std::make_unique<CountedItem>(destroyed));
        EXPECT_EQ(replaced.get(), a);
        EXPECT_EQ(list.GetCount(), 2);
        replaced.reset();
        EXPECT_EQ(destroyed, 3);

        list.Delete(0);
        EXPECT_EQ(destroyed, 4);
        kept = list.Release(*c);
        EXPECT_EQ(list.GetCount(), 0);
        list.Adopt(std::make_unique<CountedItem>(destroyed));
    }
    // The list's end freed what it still held and the stranger went out of
    // scope; what was released lives on.
    EXPECT_EQ(destroyed, 6);
    kept.reset();
    EXPECT_EQ(destroyed, 7);
}

namespace {

// An item that knows its name and keeps a register of the items alive.
class NamedItem : public TGIFItem {
public:
    NamedItem(int name, std::set<int>& alive) : name_(name), alive_(alive) { alive_.insert(name); }
    ~NamedItem() override { alive_.erase(name_); }
    int Name() const { return name_; }

private:
    int name_;
    std::set<int>& alive_;
};

}  // namespace

// Any run of the list's calls (those that delete many at once too) keeps the
// items in the order a plain vector of their names has after the same calls,
// finds each where that vector has it, frees exactly what it deletes and
// hands back what it releases, through however many times the list grows.
RC_GTEST_PROP(Items, AListKeepsItsItemsAsAVectorDoes, ()) {
    enum Call { Adopt, InsertAt, InsertBeyond, Delete, Release, Remove, Exchange, Move, Replace, Find, Clear, DeleteMarked };
    const auto calls = *rc::gen::container<std::vector<std::tuple<int, unsigned, unsigned>>>(
        rc::gen::tuple(rc::gen::weightedElement<int>({{8, Adopt},
                                                      {6, InsertAt},
                                                      {1, InsertBeyond},
                                                      {2, Delete},
                                                      {2, Release},
                                                      {2, Remove},
                                                      {2, Exchange},
                                                      {2, Move},
                                                      {2, Replace},
                                                      {3, Find},
                                                      {1, Clear},
                                                      {2, DeleteMarked}}),
                       rc::gen::arbitrary<unsigned>(), rc::gen::arbitrary<unsigned>()));
    std::set<int> alive;
    std::vector<int> expected;
    {
        TGIFItemList<NamedItem> list(nullptr);
        int next = 0;
        for (const auto& [call, a, b] : calls) {
            const int count = list.GetCount();
            const int i = count > 0 ? int(a % unsigned(count)) : 0;
            const int j = count > 0 ? int(b % unsigned(count)) : 0;
            const int at = int(a % unsigned(count + 1));
            if (count == 0 && call != Adopt && call != InsertAt && call != InsertBeyond && call != Clear) continue;
            switch (call) {
            case Adopt:
                RC_ASSERT(list.Adopt(std::make_unique<NamedItem>(next, alive)).Name() == next);
                expected.push_back(next++);
                break;
            case InsertAt:
                list.Insert(at, std::make_unique<NamedItem>(next, alive));
                expected.insert(expected.begin() + at, next++);
                break;
            case InsertBeyond: {
                auto item = std::make_unique<NamedItem>(next, alive);
                RC_ASSERT_THROWS_AS(list.Insert(count + 1 + int(a % 3), std::move(item)), rtl::EListError);
                // Refused: still the caller's.
                RC_ASSERT(item != nullptr);
                break;
            }
            case Delete:
                list.Delete(i);
                expected.erase(expected.begin() + i);
                break;
            case Release: {
                std::unique_ptr<NamedItem> item = list.Release(*list.GetItem(i));
                RC_ASSERT(item->Name() == expected[size_t(i)]);
                expected.erase(expected.begin() + i);
                break;
            }
            case Remove: {
                TGIFRemoved<NamedItem> removed = list.Remove(*list.GetItem(i));
                RC_ASSERT(removed.Index == i);
                RC_ASSERT(removed.Item->Name() == expected[size_t(i)]);
                expected.erase(expected.begin() + i);
                break;
            }
            case Exchange:
                list.Exchange(i, j);
                std::swap(expected[size_t(i)], expected[size_t(j)]);
                break;
            case Move: {
                list.Move(i, j);
                const int moved = expected[size_t(i)];
                expected.erase(expected.begin() + i);
                expected.insert(expected.begin() + j, moved);
                break;
            }
            case Replace: {
                std::unique_ptr<NamedItem> old = list.SetItem(i, std::make_unique<NamedItem>(next, alive));
                RC_ASSERT(old->Name() == expected[size_t(i)]);
                expected[size_t(i)] = next++;
                break;
            }
            case Find: {
                RC_ASSERT(list.IndexOf(list.GetItem(i)) == i);
                const NamedItem stranger(-1, alive);
                RC_ASSERT(list.IndexOf(&stranger) == -1);
                break;
            }
            case Clear:
                list.Clear();
                expected.clear();
                break;
            case DeleteMarked: {
                // The bits of b say which go; a count of marks other than
                // the list's is refused.
                std::vector<bool> marks;
                std::vector<int> kept;
                for (int k = 0; k < count; ++k) {
                    marks.push_back((b >> (k % 32)) & 1);
                    if (!marks.back()) kept.push_back(expected[size_t(k)]);
                }
                std::vector<bool> wrong = marks;
                wrong.push_back(false);
                RC_ASSERT_THROWS_AS(list.DeleteMarked(wrong), rtl::EListError);
                list.DeleteMarked(marks);
                expected = kept;
                break;
            }
            }
            std::vector<int> names;
            for (int k = 0; k < list.GetCount(); ++k) names.push_back(list.GetItem(k)->Name());
            RC_ASSERT(names == expected);
            // What is not in the list was freed when it left.
            RC_ASSERT(alive == std::set<int>(expected.begin(), expected.end()));
        }
    }
    RC_ASSERT(alive.empty());
}

TEST(Items, AdoptSetsTheOwnerAndReleaseClearsIt) {
    TGIFImage image;
    std::unique_ptr<TGIFSubImage> frame = std::make_unique<TGIFSubImage>();
    EXPECT_EQ(frame->GetImage(), nullptr);
    TGIFSubImage& adopted = image.GetImages().Adopt(std::move(frame));
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(adopted.GetImage(), &image);

    auto& comment = adopted.GetExtensions().Adopt(std::make_unique<TGIFCommentExtension>());
    EXPECT_EQ(comment.GetSubImage(), &adopted);
    EXPECT_EQ(comment.GetImage(), &image);
    EXPECT_EQ(adopted.GetExtensions().GetImage(), &image);

    std::unique_ptr<TGIFExtension> extension = adopted.GetExtensions().Release(comment);
    EXPECT_EQ(extension->GetSubImage(), nullptr);
    EXPECT_EQ(extension->GetImage(), nullptr);
    frame = image.GetImages().Release(adopted);
    EXPECT_EQ(frame->GetImage(), nullptr);
    EXPECT_EQ(frame->GetExtensions().GetImage(), nullptr);
    EXPECT_EQ(image.GetImages().GetCount(), 0);

    // On its own an extension has no colour table: an index is kept as it
    // is, a colour cannot be looked up.
    auto text = std::make_unique<TGIFTextExtension>();
    ExpectGIFError([&] { text->GetForegroundColor(); }, "No global or local color table defined");
    ExpectGIFError([&] { text->SetBackgroundColor(0xFFFFFF); }, "No global or local color table defined");
    auto gce = Control(true, 200);
    EXPECT_EQ(gce->GetTransparentColorIndex(), 200);
    ExpectGIFError([&] { gce->GetTransparentColor(); }, "No global or local color table defined");
}

TEST(Items, DestructionOrderDoesNotMatter) {
    // Each piece freed before, or after, what it belonged to; the sanitizer
    // build sees any touch of freed memory.
    std::unique_ptr<TGIFSubImage> frame;
    std::unique_ptr<TGIFExtension> extension;
    {
        auto image = std::make_unique<TGIFImage>();
        auto& first = image->GetImages().Adopt(std::make_unique<TGIFSubImage>());
        first.DoSetBounds(0, 0, 4, 4);
        first.GetExtensions().Adopt(Control(true, 0));
        first.GetExtensions().Adopt(std::make_unique<TGIFCommentExtension>());
        auto& second = image->GetImages().Adopt(std::make_unique<TGIFSubImage>());
        second.DoSetBounds(1, 1, 2, 2);
        second.GetExtensions().Adopt(std::make_unique<TGIFAppExtNSLoop>());
        extension = first.GetExtensions().Release(*first.GetExtensions().GetExtension(1));
        frame = image->GetImages().Release(second);
        EXPECT_EQ(image->GetPixelCount(), 16u);
        image.reset();  // the first frame and its control extension go with it
    }
    EXPECT_EQ(frame->GetDataSize(), 4u);
    frame->SetWidth(3);  // no picture to grow or to count the pixels against
    EXPECT_EQ(frame->GetDataSize(), 6u);
    frame.reset();
    EXPECT_EQ(extension->GetSubImage(), nullptr);
    extension.reset();
}

TEST(Items, TheControlExtensionIsTheFrameFirst) {
    OneFramePicture f;
    f.frame->GetColorMap().Add(0);
    f.frame->GetColorMap().Add(0xFFFFFF);
    f.frame->GetExtensions().Adopt(std::make_unique<TGIFCommentExtension>());
    EXPECT_EQ(f.frame->GetGraphicControlExtension(), nullptr);
    EXPECT_FALSE(f.frame->GetTransparent());

    auto& opaque = f.frame->GetExtensions().Adopt(Control(false, 0));
    auto& transparent = f.frame->GetExtensions().Adopt(Control(true, 1));
    EXPECT_EQ(f.frame->GetGraphicControlExtension(), &opaque);
    EXPECT_FALSE(f.frame->GetTransparent());
    EXPECT_EQ(f.frame->GetTransparentIndex(), -1);

    // The one behind it takes over when it goes; no frame cache to keep in
    // step.
    f.frame->GetExtensions().Release(opaque);
    EXPECT_EQ(f.frame->GetGraphicControlExtension(), &transparent);
    EXPECT_TRUE(f.frame->GetTransparent());
    EXPECT_EQ(f.frame->GetTransparentIndex(), 1);
    EXPECT_TRUE(f.image.GetIsTransparent());
    transparent.SetTransparent(false);
    EXPECT_FALSE(f.frame->GetTransparent());
    f.frame->GetExtensions().Clear();
    EXPECT_EQ(f.frame->GetGraphicControlExtension(), nullptr);
}

TEST(Items, WhetherAFrameIsDrawn) {
    struct Case {
        const char* name;
        bool control;
        int disposal;
        bool drawn;
    };
    const Case cases[] = {
        {"no control extension", false, 0, true}, {"none", true, dmNone, true},
        {"background", true, dmBackground, true}, {"previous", true, dmPrevious, true},
        {"4", true, 4, false},                    {"7", true, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneFramePicture f;
        if (c.control) f.frame->GetExtensions().Adopt(Control(false, 0, c.disposal));
        EXPECT_EQ(f.frame->IsDrawn(), c.drawn);
        EXPECT_EQ(TGIFSubImage::IsDrawnDisposal(c.disposal), c.drawn || !c.control);
    }
}
