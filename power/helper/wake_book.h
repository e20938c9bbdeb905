#pragma once

#include "base/file_descriptor.h"
#include "power/helper/helper_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ryn::helper {

struct RecordedWake {
    std::int64_t at = 0; // Unix seconds
    std::string text;

    bool operator==(const RecordedWake&) const = default;
};

// The wakes the helper has set, each under the text it was added with, kept in a file only root
// can reach (/var/lib/ryn/wakes). A wake is cancelled by its text alone, so nothing ever reads a
// local time back from a text, which a doubled hour would make ambiguous: the two wakes of such an
// hour share one text and go together. An open book holds a lock, so helpers never interleave.
class WakeBook {
public:
    static constexpr const char* folder = "/var/lib/ryn";

    // Nothing when the folder cannot be made, is not a plain folder, or the lock cannot be had.
    static std::optional<WakeBook> open(const HelperSystem& system);

    const std::vector<RecordedWake>& wakes() const { return wakes_; }
    bool contains(std::int64_t at) const;
    void add(const RecordedWake& wake);
    void remove(std::int64_t at);
    // Takes out every wake under that text and returns them.
    std::vector<RecordedWake> take(const std::string& text);
    // Forgets the wakes that have passed.
    void dropPast(std::int64_t now);
    std::optional<std::int64_t> earliest() const;

    bool save() const;

private:
    WakeBook(FileDescriptor lock, std::string file, std::vector<RecordedWake> wakes);

    FileDescriptor lock_;
    std::string file_;
    std::vector<RecordedWake> wakes_;
};

} // namespace ryn::helper
