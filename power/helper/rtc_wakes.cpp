/*
 * Keeps the clock's wake alarm on the earliest wake in the book: each change edits the book, then
 * program sets rtcwake to the earliest time or disables it when none remain, and the book is
 * saved.
 */
#include "power/helper/rtc_wakes.h"

namespace ryn::helper {

int RtcWakes::add(WakeBook& book, const WakeAdd& wake)
{
    book.dropPast(system_.now());
    book.add({wake.at, wake.text});
    if (program(book) != 0) {
        // On failure the new wake is removed and the previous earliest is programmed again.
        book.remove(wake.at);
        program(book);
        book.save();
        return failure;
    }
    return book.save() ? success : failure;
}

int RtcWakes::cancel(WakeBook& book, const std::string& text)
{
    book.take(text);
    book.dropPast(system_.now());
    const int status = program(book);
    return book.save() && status == 0 ? success : failure;
}

int RtcWakes::program(const WakeBook& book)
{
    if (const std::optional<std::int64_t> next = book.earliest())
        return system_.runProgram({Tools::rtcwake, "-m", "no", "-t", std::to_string(*next)});
    return system_.runProgram({Tools::rtcwake, "-m", "disable"});
}

} // namespace ryn::helper
