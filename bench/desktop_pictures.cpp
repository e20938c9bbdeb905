/*
 * Builds three synthetic desktop scenes for benchmarks behind the DesktopPictures interface: a
 * page of text that scrolls, a line being typed on a still page, and moving video. Text is drawn
 * into a luma plane only, with every line's length and every glyph fixed by a hash of its
 * position, so a scene looks the same whenever it is drawn. Each scene shares one neutral chroma
 * plane, and `over` ties a luma pointer and that plane into a Picture whose storage keeps both
 * buffers alive.
 */
#include "bench/desktop_pictures.h"

#include "platform/codec/testing/synthetic_pictures.h"

#include <cstring>
#include <vector>

namespace ryn::bench {

namespace {

// Luma of the background and of strokes, and the chroma value that carries no colour.
constexpr quint8 paper = 235;
constexpr quint8 ink = 16;
constexpr quint8 neutral = 128;
constexpr int lineHeight = 18;
constexpr int glyphWidth = 9;
constexpr int margin = 40;

// Deterministic: equal inputs always give equal output, so a glyph or line length depends only on
// where it sits.
quint32 mix(quint32 a, quint32 b, quint32 c)
{
    quint32 h = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Glyph `column` of text line `line`: one letter of a 26-letter alphabet of strokes in a 7x11
// box (the seven segments of a digital clock), or a space.
void drawGlyph(quint8* luma, int stride, int x0, int y0, int line, int column)
{
    // Values 26 to 31 leave the box empty, so about six glyphs in 32 are spaces.
    const quint32 letter = mix(quint32(line), quint32(column), 7) % 32;
    if (letter >= 26)
        return;
    // Setting bit 0 keeps the top bar on, so no letter draws as blank; only the low seven bits are
    // read.
    const quint32 segments = mix(letter, 3, 5) | 1;
    const auto stroke = [&](int x, int y, int w, int h) {
        // Nothing clips here: the box reaches x0 + 6 and y0 + 12, so the caller must place it
        // inside the plane.
        for (int row = y; row < y + h; ++row)
            std::memset(luma + qsizetype(y0 + row) * stride + x0 + x, ink, size_t(w));
    };
    const bool on[7] = {bool(segments & 1), bool(segments & 2), bool(segments & 4), bool(segments & 8),
                        bool(segments & 16), bool(segments & 32), bool(segments & 64)};
    if (on[0]) stroke(1, 2, 6, 1);
    if (on[1]) stroke(6, 2, 1, 5);
    if (on[2]) stroke(6, 7, 1, 6);
    if (on[3]) stroke(1, 12, 6, 1);
    if (on[4]) stroke(1, 7, 1, 6);
    if (on[5]) stroke(1, 2, 1, 5);
    if (on[6]) stroke(1, 7, 6, 1);
}

// Lines of text with ragged ends, from the page's line `firstLine` down.
void drawText(quint8* luma, int width, int height, int firstLine)
{
    // The whole plane is cleared first, so rows below the last whole line and the margins stay
    // paper.
    std::memset(luma, paper, size_t(width) * size_t(height));
    // For example, a width of 1920 gives (1920 - 80) / 9 = 204 columns.
    const int columns = (width - 2 * margin) / glyphWidth;
    // Only whole lines are drawn: a height of 1080 gives 60 rows of 18.
    for (int row = 0; (row + 1) * lineHeight <= height; ++row) {
        const int line = firstLine + row;
        // Between 0 and columns - 1 glyphs, which gives the ragged ends.
        const int length = int(mix(quint32(line), 1, 2) % quint32(columns));
        for (int column = 0; column < length; ++column)
            drawGlyph(luma, width, margin + column * glyphWidth, row * lineHeight, line, column);
    }
}

std::shared_ptr<std::vector<quint8>> neutralChroma(int width, int height)
{
    // Half as many rows as luma, each width bytes, matching the chroma stride `over` sets.
    return std::make_shared<std::vector<quint8>>(size_t(width) * size_t(height / 2), neutral);
}

Picture over(const quint8* luma, std::shared_ptr<const void> lumaStorage, const std::shared_ptr<std::vector<quint8>>& chroma,
             int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.luma = luma;
    picture.lumaStride = width;
    picture.chroma = chroma->data();
    picture.chromaStride = width;
    // The pair owns both buffers, so the raw luma and chroma pointers stay valid as long as any
    // copy of the Picture exists.
    picture.storage = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(
        std::move(lumaStorage), chroma);
    return picture;
}

class ScrollingPage final : public DesktopPictures {
public:
    ScrollingPage(int width, int height, int frames)
        : width_(width)
        , height_(height)
        , page_(std::make_shared<std::vector<quint8>>(size_t(width) * size_t(height + frames * step)))
        , chroma_(neutralChroma(width, height))
    {
        // Drawn taller than the view by one step per frame, so scrolling has fresh text to show.
        drawText(page_->data(), width, height + frames * step, 0);
    }

    std::string name() const override { return "scroll"; }
    int framesPerSecond() const override { return 30; }
    Picture picture(int index) override
    {
        // The top wraps: with height 1080, 100 frames and step 54 the range is 5400 rows, so index
        // 101 starts at 5454 % 5400 = 54.
        const qsizetype top = qsizetype(index) * step % qsizetype(page_->size() / size_t(width_) - size_t(height_));
        // No copy is made; the picture points into the page, which `page_` keeps alive.
        return over(page_->data() + top * width_, page_, chroma_, width_, height_);
    }
    std::optional<QList<QRect>> changedAreas(int) const override { return std::nullopt; }

private:
    static constexpr int step = 3 * lineHeight;
    const int width_;
    const int height_;
    const std::shared_ptr<std::vector<quint8>> page_;
    const std::shared_ptr<std::vector<quint8>> chroma_;
};

class TypingOnPage final : public DesktopPictures {
public:
    TypingOnPage(int width, int height)
        : width_(width)
        , height_(height)
        , page_(size_t(width) * size_t(height))
        , chroma_(neutralChroma(width, height))
    {
        drawText(page_.data(), width, height, 0);
        // The line typed on starts empty.
        std::memset(page_.data() + qsizetype(typedRow) * lineHeight * width, paper, size_t(width) * lineHeight);
    }

    std::string name() const override { return "typing"; }
    int columns() const { return (width_ - 2 * margin) / glyphWidth; }
    int framesPerSecond() const override { return 10; }
    Picture picture(int index) override
    {
        // Copied each call, so pictures already handed out keep their own text.
        auto luma = std::make_shared<std::vector<quint8>>(page_);
        // Line -1 keeps the typed letters apart from the page's own lines; with 204 columns, index
        // 204 draws just the first glyph again.
        for (int typed = 0; typed <= index % columns(); ++typed)
            drawGlyph(luma->data(), width_, margin + typed * glyphWidth, typedRow * lineHeight, -1, typed);
        return over(luma->data(), luma, chroma_, width_, height_);
    }
    // One glyph's box, or the whole line where it starts again.
    std::optional<QList<QRect>> changedAreas(int index) const override
    {
        const int typed = index % columns();
        // Restarting clears the previous picture's full line, so the whole row changes.
        if (typed == 0)
            return QList<QRect>{QRect(0, typedRow * lineHeight, width_, lineHeight)};
        return QList<QRect>{QRect(margin + typed * glyphWidth, typedRow * lineHeight, glyphWidth, lineHeight)};
    }

private:
    static constexpr int typedRow = 20;
    const int width_;
    const int height_;
    std::vector<quint8> page_;
    const std::shared_ptr<std::vector<quint8>> chroma_;
};

class MovingPicture final : public DesktopPictures {
public:
    MovingPicture(int width, int height) : width_(width), height_(height) {}

    std::string name() const override { return "video"; }
    int framesPerSecond() const override { return 30; }
    Picture picture(int index) override { return testing::syntheticPicture(width_, height_, index * 8, 48); }
    std::optional<QList<QRect>> changedAreas(int) const override { return std::nullopt; }

private:
    const int width_;
    const int height_;
};

} // namespace

std::unique_ptr<DesktopPictures> scrollingPage(int width, int height, int frames)
{
    return std::make_unique<ScrollingPage>(width, height, frames);
}

std::unique_ptr<DesktopPictures> typingOnPage(int width, int height) { return std::make_unique<TypingOnPage>(width, height); }

std::unique_ptr<DesktopPictures> movingPicture(int width, int height) { return std::make_unique<MovingPicture>(width, height); }

} // namespace ryn::bench
