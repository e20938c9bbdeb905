#pragma once

namespace ryn {

// How far the session came on a path before the path ended.
enum class PathEnd {
    beforeProof, // the host closed it before this viewer could prove the passcode on it
    afterProof,  // the proof went out, and neither the host's hello nor a word of why came back
    afterHello,  // the session ran on it
};

} // namespace ryn
