/*
 * Draws a window that scrolls made-up text lines upwards and stamps a 16-bit number along its top
 * as black and white cells. `numberIn` reads that number back from a picture of any size. The
 * constructor paints the first screenful. Each `step` copies the window up by `pixelsPerStep_`,
 * has `drawLines` paint that many new rows at the bottom, and repaints the number band. `pageRow_`
 * carries the page position from one `drawLines` call to the next.
 */
#include "platform/x11/scrolling_page.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace ryn {

namespace {

// The colours are written straight into pixel values as 0xRRGGBB.
constexpr unsigned long paper = 0xf4f1e8;
constexpr unsigned long ink = 0x202020;
constexpr unsigned long white = 0xffffff;
constexpr unsigned long black = 0x000000;
// A line of text: its height and the gap below it.
constexpr int lineHeight = 14;
// One line plus its gap spans 22 rows, so the page repeats its line pattern every 22 rows.
constexpr int lineGap = 8;

GC gcOf(void* gc)
{
    return static_cast<GC>(gc);
}

} // namespace

ScrollingPage::ScrollingPage(XDisplay& display, QRect area, int pixelsPerStep)
    : display_(display)
    , window_(display, TestWindow::spec(area))
    , size_(area.size())
    , pixelsPerStep_(std::max(1, pixelsPerStep))
{
    Display* x = display_.raw();
    XSetWindowBackground(x, window_.id(), paper);
    gc_ = XCreateGC(x, window_.id(), 0, nullptr);
    // The page is drawn whether or not the window came up; `shown_` only records it.
    shown_ = window_.show();
    XClearWindow(x, window_.id());
    drawLines(0, size_.height());
    XSync(x, False);
}

ScrollingPage::~ScrollingPage()
{
    XFreeGC(display_.raw(), gcOf(gc_));
}

void ScrollingPage::step(int number)
{
    Display* x = display_.raw();
    const int height = size_.height();
    // Moves rows `pixelsPerStep_` to the bottom up to row 0; with a height of 400 and a step of 8,
    // rows 8–399 land on 0–391 and rows 392–399 are redrawn.
    XCopyArea(x, window_.id(), window_.id(), gcOf(gc_), 0, pixelsPerStep_, unsigned(size_.width()),
              unsigned(height - pixelsPerStep_), 0, 0);
    drawLines(height - pixelsPerStep_, pixelsPerStep_);
    // For example, 400 / 20 gives a 20-row band. Cell `cell` shows bit `cell`, so the leftmost
    // cell is the least significant bit. Integer edges cover the whole width: at 640 wide each
    // cell is 40 pixels.
    const int band = height / bandDivisor;
    for (int cell = 0; cell < numberCells; ++cell) {
        const int left = cell * size_.width() / numberCells;
        const int right = (cell + 1) * size_.width() / numberCells;
        XSetForeground(x, gcOf(gc_), (number >> cell) & 1 ? white : black);
        XFillRectangle(x, window_.id(), gcOf(gc_), left, 0, unsigned(right - left), unsigned(band));
    }
    XSync(x, False);
}

// Lines of "words" made of letter-sized strokes, one text line every lineHeight + lineGap rows of
// the page; each row of a line is a slice of its letters, so every scroll step shows new detail.
void ScrollingPage::drawLines(int top, int height)
{
    Display* x = display_.raw();
    XSetForeground(x, gcOf(gc_), paper);
    XFillRectangle(x, window_.id(), gcOf(gc_), 0, top, unsigned(size_.width()), unsigned(height));
    XSetForeground(x, gcOf(gc_), ink);
    std::vector<XRectangle> strokes;
    // `pageRow_` advances for gap rows too, so the next call continues exactly where this one
    // stopped.
    for (int row = top; row < top + height; ++row, ++pageRow_) {
        const quint32 line = quint32(pageRow_ / (lineHeight + lineGap));
        const int rowInLine = pageRow_ % (lineHeight + lineGap);
        if (rowInLine >= lineHeight)
            continue;
        // Each row derives its words from the line number alone, so a line split across two steps
        // joins up seamlessly.
        quint32 words = line * 2654435761u;
        for (int left = 24; left < size_.width() - 24;) {
            words = words * 1103515245u + 12345u;
            // A word has 2–10 letters, each 5 pixels wide on a 6-pixel pitch, with 8 more pixels
            // after the word and a 24-pixel margin on each side.
            const int letters = 2 + int((words >> 16) % 9);
            for (int letter = 0; letter < letters && left < size_.width() - 24; ++letter, left += 6) {
                const quint32 shape = (words ^ quint32(letter) * 40503u) * 2246822519u;
                // Rows 0–13 of a line test bits 8–21 of the letter's hash.
                if ((shape >> (rowInLine + 8)) & 1)
                    strokes.push_back({short(left), short(row), 5, 1});
            }
            left += 8;
        }
    }
    if (!strokes.empty())
        XFillRectangles(x, window_.id(), gcOf(gc_), strokes.data(), int(strokes.size()));
}

std::optional<int> ScrollingPage::numberIn(QSize size, const std::function<int(int, int)>& brightnessAt)
{
    const int band = size.height() / bandDivisor;
    // A band under 2 rows, or cells under 2 pixels wide, cannot be sampled.
    if (band < 2 || size.width() < numberCells * 2)
        return std::nullopt;
    int number = 0;
    for (int cell = 0; cell < numberCells; ++cell) {
        // This is the centre of the cell; at a width of 426, cell 0 is sampled at x = 426 / 32 =
        // 13.
        const int centre = (2 * cell + 1) * size.width() / (2 * numberCells);
        // Anything brighter than mid-grey reads as a white cell, meaning a set bit.
        if (brightnessAt(centre, band / 2) > 128)
            number |= 1 << cell;
    }
    return number;
}

} // namespace ryn
