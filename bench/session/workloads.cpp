/*
 * Implements the workloads as X11 windows drawn with raw Xlib calls. Scroll, Typing and Idle each
 * draw into a Page, which is a window below the stamp strip with the "fixed" font and a GC, fed by
 * a seeded TextSource. CopyScroll and Video own their windows and X resources directly, Video
 * through a shared-memory image. prepare must succeed before draw. Frame 0 lays out the first
 * picture, and later indexes change it step by step; Idle's page is filled in prepare instead. The
 * destructors free only the resources that are non-null.
 */
#include "bench/session/frame_stamp.h"
#include "bench/session/workload.h"
#include "platform/x11/test_window.h"

#include <QByteArray>
#include <QRect>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace ryn::bench {

namespace {

// Below the strip that holds the stamp, so that moving text never passes under it.
constexpr int pageTop = FrameStamp::area().bottom() + 1 + FrameStamp::margin;

// Lines of plausible text, the same on every run.
class TextSource {
public:
    // A line of `shortest` (a quarter of `longest` when negative) to `longest` characters.
    QByteArray nextLine(int longest, int shortest = -1)
    {
        // The lines are made only of these words, each followed by a space.
        static constexpr std::array<const char*, 24> words = {
            "session", "frame", "the", "host", "viewer", "picture", "of", "encoder", "and", "capture",
            "return", "window", "if", "while", "const", "bytes", "a", "to", "display", "latency",
            "queue", "for", "rate", "stamp"};
        // With the default shortest, a longest of 100 gives lengths 25 to 100 inclusive.
        std::uniform_int_distribution<int> length(shortest < 0 ? longest / 4 : shortest, longest);
        std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
        const int wanted = length(random_);
        // The indent cycles through 0, 4, 8 and 12 spaces, by a counter that advances on every
        // call.
        QByteArray line(size_t(indent_++ % 4) * 4, ' ');
        // Whole words are added until the wanted length is reached, so the line usually
        // overshoots. If the indent alone reaches the length, no word is added and the line is
        // blank.
        while (line.size() < wanted)
            line += QByteArray(words[pick(random_)]) + ' ';
        // The overshoot is cut at longest, which may split the last word.
        return line.left(longest);
    }

private:
    // The seed is fixed, so every run produces the same sequence of lines and therefore the same
    // frames.
    std::mt19937 random_{20240611};
    int indent_ = 0;
};

// A white page of text in the built-in "fixed" font, below the stamp's strip.
class Page {
public:
    // Returns false if the font fails to load or the window cannot be shown. In that case gc_
    // stays null, and the destructor skips it.
    bool open(XDisplay& display, QSize screen)
    {
        display_ = display.raw();
        // The window spans the full width and the screen height less pageTop. For a 1080-pixel
        // screen it is 1080 - pageTop pixels high.
        size_ = QSize(screen.width(), screen.height() - pageTop);
        window_ = std::make_unique<TestWindow>(display, TestWindow::spec(QRect(QPoint(0, pageTop), size_)));
        // The white background is what XClearArea paints when clear and scroll uncover lines.
        XSetWindowBackground(display_, window_->id(), WhitePixel(display_, DefaultScreen(display_)));
        font_ = XLoadQueryFont(display_, "fixed");
        if (!font_ || !window_->show())
            return false;
        XGCValues values{};
        values.foreground = BlackPixel(display_, DefaultScreen(display_));
        values.background = WhitePixel(display_, DefaultScreen(display_));
        values.font = font_->fid;
        // With graphics exposures off, the XCopyArea in scroll generates no GraphicsExpose or
        // NoExpose events.
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window_->id(), GCForeground | GCBackground | GCFont | GCGraphicsExposures, &values);
        return true;
    }
    // Frees the GC and font on the display taken in open. The window is destroyed afterwards, with
    // window_, after this body runs.
    ~Page()
    {
        if (gc_)
            XFreeGC(display_, gc_);
        if (font_)
            XFreeFont(display_, font_);
    }

    // The pixel height of one text line. This and the two helpers below need open to have loaded
    // font_.
    int lineHeight() const { return font_->ascent + font_->descent; }
    int lines() const { return size_.height() / lineHeight(); }
    // Two cells are held back: one for the left margin that write adds, and one spare at the
    // right. A 1920-pixel width with 6-pixel cells gives 318 columns.
    int columns() const { return size_.width() / font_->max_bounds.width - 2; }

    // Passing False for exposures means no Expose event is sent for the cleared area.
    void clear(int top, int height) { XClearArea(display_, window_->id(), 0, top, size_.width(), height, False); }
    void write(int line, int column, const QByteArray& text)
    {
        // The baseline sits ascent pixels below the line's top. XDrawImageString also fills each
        // cell's background, so new text fully replaces old text at the same place.
        XDrawImageString(display_, window_->id(), gc_, (column + 1) * font_->max_bounds.width,
                         line * lineHeight() + font_->ascent, text.constData(), int(text.size()));
    }
    // Moves the whole page up by `count` lines and clears the lines it uncovers.
    void scroll(int count)
    {
        const int by = count * lineHeight();
        // Copies everything from by pixels down to the top, within the same window.
        XCopyArea(display_, window_->id(), window_->id(), gc_, 0, by, size_.width(), size_.height() - by, 0, 0);
        // The height overshoots the window and X clips it. This clears both the uncovered lines
        // and the leftover strip below the last whole line.
        clear((lines() - count) * lineHeight(), size_.height());
    }
    void fill(TextSource& text)
    {
        for (int line = 0; line < lines(); ++line)
            write(line, 0, text.nextLine(columns()));
    }

private:
    Display* display_ = nullptr;
    QSize size_;
    std::unique_ptr<TestWindow> window_;
    XFontStruct* font_ = nullptr;
    GC gc_ = nullptr;
};

class Scroll final : public Workload {
public:
    const char* name() const override { return "scroll"; }
    double framesPerSecond() const override { return 30; }
    bool prepare(XDisplay& display, QSize screen) override { return page_.open(display, screen); }
    // Frame 0 fills every line. Each later frame moves the page up three lines and writes three
    // new ones into the cleared bottom lines.
    void draw(int index) override
    {
        if (index == 0) {
            page_.fill(text_);
            return;
        }
        page_.scroll(linesPerFrame);
        for (int line = page_.lines() - linesPerFrame; line < page_.lines(); ++line)
            page_.write(line, 0, text_.nextLine(page_.columns()));
    }

private:
    static constexpr int linesPerFrame = 3;
    Page page_;
    TextSource text_;
};

// As terminals, editors and browsers scroll: one full-screen window whose text area, below a bar,
// moves up by copying the window onto itself, then takes the new lines, and a small image put in
// its corner. Its lines of text are long: at the encoder's quality a line a frame, 30 frames a
// second, costs about 6 Mbit/s.
class CopyScroll final : public Workload {
public:
    CopyScroll(int linesPerStep, double stepsPerSecond)
        : linesPerStep_(linesPerStep)
        , stepsPerSecond_(stepsPerSecond)
    {
    }
    // display_ is set first in prepare, so a workload that was never prepared frees nothing.
    ~CopyScroll() override
    {
        if (!display_)
            return;
        if (corner_) {
            // The pixels belong to cornerPixels_, so data is cleared before XDestroyImage, which
            // would otherwise free it as its own.
            corner_->data = nullptr;
            XDestroyImage(corner_);
        }
        if (gc_)
            XFreeGC(display_, gc_);
        if (font_)
            XFreeFont(display_, font_);
    }

    const char* name() const override { return "copyscroll"; }
    // One step of linesPerStep_ lines is drawn per frame, so the frame rate is the step rate.
    double framesPerSecond() const override { return stepsPerSecond_; }
    bool prepare(XDisplay& display, QSize screen) override
    {
        display_ = display.raw();
        size_ = screen;
        window_ = std::make_unique<TestWindow>(display, TestWindow::spec(QRect(QPoint(0, 0), screen)));
        const int number = DefaultScreen(display_);
        XSetWindowBackground(display_, window_->id(), WhitePixel(display_, number));
        font_ = XLoadQueryFont(display_, "fixed");
        if (!font_ || !window_->show())
            return false;
        XGCValues values{};
        values.foreground = BlackPixel(display_, number);
        values.background = WhitePixel(display_, number);
        values.font = font_->fid;
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window_->id(), GCForeground | GCBackground | GCFont | GCGraphicsExposures, &values);
        // One 32-bit word per pixel: 128 × 16 = 2048 words, with rows 512 bytes apart, as given to
        // XCreateImage.
        cornerPixels_.resize(size_t(cornerSize.width()) * size_t(cornerSize.height()));
        corner_ = XCreateImage(display_, DefaultVisual(display_, number), unsigned(DefaultDepth(display_, number)),
                               ZPixmap, 0, reinterpret_cast<char*>(cornerPixels_.data()), unsigned(cornerSize.width()),
                               unsigned(cornerSize.height()), 32, cornerSize.width() * 4);
        // Fails unless the visual stores pixels in 32 bits, which the quint32 writes in
        // paintCorner rely on.
        return corner_ && corner_->bits_per_pixel == 32;
    }
    void draw(int index) override
    {
        if (index == 0) {
            // The GC's foreground is black, so the fill paints the bar black. Then every text line
            // below it is written.
            XClearWindow(display_, window_->id());
            XFillRectangle(display_, window_->id(), gc_, 0, 0, unsigned(size_.width()), unsigned(barHeight));
            for (int line = 0; line < lines(); ++line)
                write(line, nextLine());
        } else {
            // The bottom edge of the last whole text line. With 1080 rows and 13-pixel lines,
            // lines() is (1080 − 24) / 13 = 81, so bottom is 24 + 81 × 13 = 1077.
            const int bottom = barHeight + lines() * lineHeight();
            const int by = linesPerStep_ * lineHeight();
            // Copies the text area, minus its first by pixels, up to the bar's lower edge. The bar
            // itself is never moved.
            XCopyArea(display_, window_->id(), window_->id(), gc_, 0, barHeight + by, unsigned(size_.width()),
                      unsigned(bottom - barHeight - by), 0, barHeight);
            // Clears exactly the by pixels that the copy uncovered, ready for the new lines.
            XClearArea(display_, window_->id(), 0, bottom - by, unsigned(size_.width()), unsigned(by), False);
            for (int line = lines() - linesPerStep_; line < lines(); ++line)
                write(line, nextLine());
        }
        // The corner is repainted and put on every frame, frame 0 included, over the top-left of
        // the bar, so each frame carries a small changed area besides the text.
        paintCorner(index);
        XPutImage(display_, window_->id(), gc_, corner_, 0, 0, 0, 0, unsigned(cornerSize.width()),
                  unsigned(cornerSize.height()));
    }

private:
    static constexpr int barHeight = 24;
    static constexpr QSize cornerSize{128, 16};

    int lineHeight() const { return font_->ascent + font_->descent; }
    int lines() const { return (size_.height() - barHeight) / lineHeight(); }
    int columns() const { return size_.width() / font_->max_bounds.width - 2; }
    // Lines most of the window wide, as a terminal of a build's output shows them.
    QByteArray nextLine() { return text_.nextLine(columns(), columns() * 3 / 4); }
    void write(int line, const QByteArray& text)
    {
        // The text starts one cell in from the left edge, below the bar.
        XDrawImageString(display_, window_->id(), gc_, font_->max_bounds.width,
                         barHeight + line * lineHeight() + font_->ascent, text.constData(), int(text.size()));
    }
    // The frame's number as bars of grey, different in every frame.
    void paintCorner(int index)
    {
        for (int x = 0; x < cornerSize.width(); ++x) {
            // Column x shows bit x/8 of index: sixteen bars, each 8 pixels wide, light for 1 and
            // dark for 0. For example, index 5 lights bars 0 and 2.
            const quint32 grey = (index >> (x / 8) & 1) ? 0xc0c0c0 : 0x404040;
            for (int y = 0; y < cornerSize.height(); ++y)
                cornerPixels_[size_t(y) * size_t(cornerSize.width()) + size_t(x)] = grey;
        }
    }

    const int linesPerStep_;
    const double stepsPerSecond_;
    Display* display_ = nullptr;
    QSize size_;
    std::unique_ptr<TestWindow> window_;
    XFontStruct* font_ = nullptr;
    GC gc_ = nullptr;
    std::vector<quint32> cornerPixels_;
    XImage* corner_ = nullptr;
    TextSource text_;
};

class Typing final : public Workload {
public:
    explicit Typing(double charactersPerSecond) : charactersPerSecond_(charactersPerSecond) {}

    const char* name() const override { return "typing"; }
    // One character is typed per frame, so the frame rate equals the character rate.
    double framesPerSecond() const override { return charactersPerSecond_; }
    bool prepare(XDisplay& display, QSize screen) override { return page_.open(display, screen); }
    void draw(int index) override
    {
        // Frame 0 only clears the text lines and picks the first line; nothing is typed until
        // frame 1.
        if (index == 0) {
            page_.clear(0, page_.lines() * page_.lineHeight());
            typed_ = text_.nextLine(columnsUsed);
            line_ = 0;
            column_ = 0;
            return;
        }
        if (column_ == typed_.size()) {
            typed_ = text_.nextLine(columnsUsed);
            column_ = 0;
            line_ = (line_ + 1) % page_.lines();
            if (line_ == 0)
                page_.clear(0, page_.lines() * page_.lineHeight());
        }
        // Each frame draws the single character at column_, so frame 1 types the first character
        // of the line.
        page_.write(line_, int(column_), typed_.mid(column_, 1));
        ++column_;
    }

private:
    // Typed lines are up to 100 characters long, whatever the page's width.
    static constexpr int columnsUsed = 100;
    const double charactersPerSecond_;
    Page page_;
    TextSource text_;
    QByteArray typed_;
    int line_ = 0;
    qsizetype column_ = 0;
};

class Idle final : public Workload {
public:
    const char* name() const override { return "idle"; }
    double framesPerSecond() const override { return 0; }
    // The page is there before the measurement: its one frame changes the stamp alone.
    bool prepare(XDisplay& display, QSize screen) override
    {
        if (!page_.open(display, screen))
            return false;
        page_.fill(text_);
        return true;
    }
    // Nothing is drawn, so after prepare the window never changes.
    void draw(int) override {}

private:
    Page page_;
    TextSource text_;
};

// Clouds of colour larger than the screen, shown through the screen as through a window that
// travels across them at a steady speed, turning at the edges.
class Video final : public Workload {
public:
    // Detaches the segment from the X server first, then frees the GC. The image's data is cleared
    // before XDestroyImage because the pixels are shared memory, not Xlib's allocation. Last, the
    // segment is unmapped from this process.
    ~Video() override
    {
        if (!display_)
            return;
        if (attached_)
            XShmDetach(display_, &shm_);
        if (gc_)
            XFreeGC(display_, gc_);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        if (shm_.shmaddr)
            shmdt(shm_.shmaddr);
    }

    const char* name() const override { return "video"; }
    double framesPerSecond() const override { return 30; }
    bool prepare(XDisplay& display, QSize screen) override
    {
        display_ = display.raw();
        screen_ = screen;
        window_ = std::make_unique<TestWindow>(display, TestWindow::spec(QRect(QPoint(0, 0), screen)));
        if (!window_->show() || !makeTexture())
            return false;
        gc_ = XCreateGC(display_, window_->id(), 0, nullptr);
        return true;
    }
    void draw(int index) override
    {
        // The source offset moves between 0 and travel on each axis. The image is travel pixels
        // larger each way, so a screen-sized rectangle always fits. False means no completion
        // event is requested.
        XShmPutImage(display_, window_->id(), gc_, image_, bounce(index * stepX), bounce(index * stepY), 0, 0,
                     unsigned(screen_.width()), unsigned(screen_.height()), False);
    }

private:
    static constexpr int travel = 256;
    static constexpr int stepX = 5;
    static constexpr int stepY = 3;

    // A triangle wave with a period of 512: distances 0 to 256 map to themselves and then count
    // back down. A distance of 300 gives 212, and 600 gives 88.
    static int bounce(int distance)
    {
        const int phase = distance % (2 * travel);
        return phase < travel ? phase : 2 * travel - phase;
    }

    bool makeTexture()
    {
        const int number = DefaultScreen(display_);
        // The image is created with no data; its pixels are attached below as shared memory.
        image_ = XShmCreateImage(display_, DefaultVisual(display_, number), unsigned(DefaultDepth(display_, number)),
                                 ZPixmap, nullptr, &shm_, unsigned(screen_.width() + travel),
                                 unsigned(screen_.height() + travel));
        if (!image_ || image_->bits_per_pixel != 32)
            return false;
        // The segment is sized from the image's own row stride times its rows. It is private and
        // readable and writable only by its owner.
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(image_->height), IPC_CREAT | 0600);
        if (shm_.shmid < 0)
            return false;
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        // Marked for removal at once, so the system frees the segment when its last user detaches,
        // even if this process never calls shmdt.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        // On failure shmat returns (void*)-1. shmaddr is reset so the destructor does not call
        // shmdt on it.
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            shm_.shmaddr = nullptr;
            return false;
        }
        // The clouds are painted even when the server refuses the attach, but prepare then returns
        // false.
        attached_ = XShmAttach(display_, &shm_);
        paintClouds();
        return attached_;
    }

    // Value noise in three octaves, as 0..255.
    void paintClouds()
    {
        // A fixed seed, so the texture is the same on every run.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> value(0, 255);
        const int width = image_->width, height = image_->height;
        struct Octave {
            int cell;
            int weight;
            std::vector<int> grid;
            int columns;
        };
        std::vector<Octave> octaves;
        // Three octaves, with cells of 96, 24 and 6 pixels and weights 8, 4 and 2. The weights sum
        // to 14.
        for (const auto& [cell, weight] : {std::pair{96, 8}, std::pair{24, 4}, std::pair{6, 2}}) {
            // Two extra grid columns and rows: one for a partial last cell, and one for its right
            // and lower corners, read as g[1] and g[columns]. This keeps g[columns + 1] in range.
            Octave octave{cell, weight, {}, width / cell + 2};
            octave.grid.resize(size_t(octave.columns) * size_t(height / cell + 2));
            for (int& v : octave.grid)
                v = value(random);
            octaves.push_back(std::move(octave));
        }
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<quint32*>(image_->data + qsizetype(y) * image_->bytes_per_line);
            for (int x = 0; x < width; ++x) {
                int sum = 0;
                for (const Octave& o : octaves) {
                    const int gx = x / o.cell, gy = y / o.cell, fx = x % o.cell, fy = y % o.cell;
                    const int* g = o.grid.data() + gy * o.columns + gx;
                    // Bilinear interpolation between the four grid values around the cell. The
                    // division by cell × cell happens before the weight is applied, so each octave
                    // adds 0 to 255 × weight.
                    const int top = g[0] * (o.cell - fx) + g[1] * fx;
                    const int bottom = g[o.columns] * (o.cell - fx) + g[o.columns + 1] * fx;
                    sum += (top * (o.cell - fy) + bottom * fy) / (o.cell * o.cell) * o.weight;
                }
                // The sum is at most 255 × 14 = 3570, so dividing by 14 keeps n within 0 to 255.
                const quint32 n = quint32(sum / 14);
                // The pixel is written as 0x00RRGGBB: red is n, green is 3n/4 + 40 (from 40 to
                // 231), and blue is 255 − n.
                row[x] = (n << 16) | (((n * 3 / 4) + 40) << 8) | (255 - n);
            }
        }
    }

    Display* display_ = nullptr;
    QSize screen_;
    std::unique_ptr<TestWindow> window_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    GC gc_ = nullptr;
};

} // namespace

// Each factory returns an unprepared workload; prepare must succeed before draw is called.
std::unique_ptr<Workload> scrollWorkload() { return std::make_unique<Scroll>(); }
std::unique_ptr<Workload> copyScrollWorkload(int linesPerStep, double stepsPerSecond)
{
    return std::make_unique<CopyScroll>(linesPerStep, stepsPerSecond);
}
std::unique_ptr<Workload> videoWorkload() { return std::make_unique<Video>(); }
std::unique_ptr<Workload> typingWorkload(double charactersPerSecond)
{
    return std::make_unique<Typing>(charactersPerSecond);
}
std::unique_ptr<Workload> idleWorkload() { return std::make_unique<Idle>(); }

} // namespace ryn::bench
