#pragma once

#include "host/capture/screen_encoder_config.h"
#include "protocol/session/link_profile.h"
#include "protocol/store/user_text.h"

namespace ryn {

// One of the four picture qualities the host offers: the encoder settings it starts from and the
// label the host panel shows while it is in force.
struct QualityPreset {
    enum class Kind { high, balanced, mobile, lowData };

    Kind kind = Kind::balanced;
    // The encoder's defaults with the preset's width, frame rate, bit rate, key-frame interval,
    // grey scale and idle frame rate.
    ScreenEncoderConfig config;
    UserText label;

    static QualityPreset of(Kind kind);

    // What a profile's wishes amount to. Mobile: mode "saver", or mode "auto" on a cellular link.
    // Low data: saving data in any mode but "high".
    static bool mobile(const LinkProfile& profile);
    static bool lowData(const LinkProfile& profile);
    // Mode "high" gives the high preset; otherwise balanced, replaced by mobile, replaced by low
    // data (low data wins).
    static QualityPreset forProfile(const LinkProfile& profile);
    // HEVC only for a viewer that saves bandwidth and can decode it; H.264 elsewhere, where the
    // path is wide enough and H.264 compresses faster.
    static quint32 codecFor(const LinkProfile& profile);
};

} // namespace ryn
