#pragma once

#include "platform/codec/macroblock_map.h"
#include "platform/codec/picture.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace ryn {

// Finds how far a picture's changed part moved up or down from the picture before, as a scrolled
// page does: the rows of the changed span are matched against the previous picture's rows by
// their hashes, and the shift most of them agree on wins. An encoder's motion search starts near
// where a block was; a page that moved further than the search reaches must be told to look
// wider, which costs too much to do for every picture.
class RowShift {
public:
    // The rows that must agree on a shift for it to count; they must also be most of the rows
    // found moved at all.
    static constexpr int leastRows = 16;

    // The shift of `picture`'s blocks that `map` marks changed against the picture before (positive
    // when the content moved down); none for a change that did not move, or the first picture. The
    // changed rows are kept for the next picture.
    std::optional<int> of(const Picture& picture, const MacroblockMap& map);

private:
    struct Span {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
    };

    static std::optional<Span> changedSpan(const MacroblockMap& map, const Picture& picture);
    std::optional<int> commonShift(const Picture& picture, const Span& span) const;
    void keep(const Picture& picture, const Span& span);

    int width_ = 0;
    int height_ = 0;
    // The previous picture's luma, rows packed at the picture's width.
    std::vector<quint8> previous_;
};

} // namespace ryn
