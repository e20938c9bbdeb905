/*
 * Checks LinkProfilePlan::make and changeFor with QTest tables: the preset values, the preset and
 * codec chosen from profile JSON, the ceilings, rates and frame rates, the width ceiling, width
 * keeping and spacing, and the log notes. Profiles come from JSON through profileOf. Contexts are
 * built by relayed, direct and running, which layer on each other, and each test then changes only
 * the fields it studies. changeFor is checked one field at a time against a default config.
 */
#include "host/server/adaptation/link_profile_plan.h"

#include <QTest>

using namespace ryn;

namespace {

// Every JSON given here is expected to decode; value() is taken without a check.
LinkProfile profileOf(const QByteArray& json)
{
    return LinkProfile::decode(json).value();
}

// A relay context with no applied preset, no running width and now at 0, so make treats each
// profile as the guest's first. Its third steadiness figure is always zero here.
LinkProfileContext relayed(double jitterMs = 0, std::optional<double> queueingMs = std::nullopt)
{
    LinkProfileContext context;
    context.link = SteadinessFigures {jitterMs, queueingMs, 0.0};
    return context;
}

// The same figures as relayed, with direct set, which opens the direct-path ceilings for full
// presets.
LinkProfileContext direct(double jitterMs = 0, std::optional<double> queueingMs = std::nullopt)
{
    LinkProfileContext context = relayed(jitterMs, queueingMs);
    context.direct = true;
    return context;
}

// A capture running at `width` for a guest whose last profile chose `preset`, at 1000 s.
LinkProfileContext running(qint64 width, QualityPreset::Kind preset)
{
    // Jitter 3 on a direct path counts as steady in the tables below. Setting appliedPreset makes
    // a profile with the same preset keep the running width.
    LinkProfileContext context = direct(3);
    context.runningWidth = width;
    context.appliedPreset = preset;
    context.now = 1000;
    return context;
}

} // namespace

// Lets QTest columns hold these types.
Q_DECLARE_METATYPE(QualityPreset::Kind)
Q_DECLARE_METATYPE(LinkProfileContext)

class LinkProfilePlanTest : public QObject {
    Q_OBJECT

private slots:
    // The expected values of each of the four presets, with the Vietnamese label each one logs.
    void presets_data()
    {
        QTest::addColumn<QualityPreset::Kind>("kind");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("fps");
        QTest::addColumn<qint64>("linkBitsPerSecond");
        QTest::addColumn<qint64>("keyframes");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<qint64>("idleFps");
        QTest::addColumn<QString>("label");
        QTest::newRow("high") << QualityPreset::Kind::high << qint64(1920) << qint64(30) << qint64(8000000) << qint64(4)
                              << false << qint64(15) << QString::fromUtf8("nét nhất");
        QTest::newRow("balanced") << QualityPreset::Kind::balanced << qint64(1920) << qint64(30) << qint64(3000000)
                                  << qint64(4) << false << qint64(15) << QString::fromUtf8("cân bằng");
        QTest::newRow("mobile") << QualityPreset::Kind::mobile << qint64(1280) << qint64(15) << qint64(1500000)
                                << qint64(6) << true << qint64(5)
                                << QString::fromUtf8("di động · trắng đen");
        QTest::newRow("low data") << QualityPreset::Kind::lowData << qint64(1024) << qint64(10) << qint64(700000)
                                  << qint64(8) << true << qint64(5)
                                  << QString::fromUtf8("dữ liệu thấp · trắng đen");
    }

    // Whatever the kind, a bare preset uses H.264, embeds the cursor and captures no sound; make
    // sets those three from the profile.
    void presets()
    {
        QFETCH(QualityPreset::Kind, kind);
        const QualityPreset preset = QualityPreset::of(kind);
        QCOMPARE(preset.kind, kind);
        QTEST(preset.config.width, "width");
        QTEST(preset.config.fps, "fps");
        QTEST(preset.config.rate.linkBitsPerSecond, "linkBitsPerSecond");
        QTEST(preset.config.keyframeIntervalSeconds, "keyframes");
        QTEST(preset.config.grayscale, "grey");
        QTEST(preset.config.idleFps, "idleFps");
        QTEST(preset.label.in(L10n::Lang::vi), "label");
        QCOMPARE(preset.config.codec, VideoCodec::h264);
        QVERIFY(preset.config.embedCursor && !preset.config.captureAudio);
    }

    // The rows show that mode "high" wins over cell and constrained. HEVC is chosen only for a
    // saver mode, even when an auto profile on cellular offers it. An unknown mode falls to
    // balanced unless constrained, which gives low data.
    void choice_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QualityPreset::Kind>("kind");
        QTest::addColumn<quint32>("codec");
        QTest::newRow("empty") << QByteArray("{}") << QualityPreset::Kind::balanced << VideoCodec::h264;
        QTest::newRow("high") << QByteArray(R"({"mode": "high", "cell": true, "constrained": true, "hevc": true})")
                              << QualityPreset::Kind::high << VideoCodec::h264;
        QTest::newRow("saver") << QByteArray(R"({"mode": "saver"})") << QualityPreset::Kind::mobile << VideoCodec::h264;
        QTest::newRow("saver with HEVC") << QByteArray(R"({"mode": "saver", "hevc": true})") << QualityPreset::Kind::mobile
                                         << VideoCodec::hevc;
        QTest::newRow("saver, constrained, HEVC") << QByteArray(R"({"mode": "saver", "constrained": true, "hevc": true})")
                                                  << QualityPreset::Kind::lowData << VideoCodec::hevc;
        QTest::newRow("auto on cellular") << QByteArray(R"({"cell": true, "hevc": true})") << QualityPreset::Kind::mobile
                                          << VideoCodec::h264;
        QTest::newRow("auto constrained") << QByteArray(R"({"cell": true, "constrained": true})")
                                          << QualityPreset::Kind::lowData << VideoCodec::h264;
        QTest::newRow("unknown mode") << QByteArray(R"({"mode": "ultra", "cell": true})") << QualityPreset::Kind::balanced
                                      << VideoCodec::h264;
        QTest::newRow("unknown mode constrained") << QByteArray(R"({"mode": "ultra", "constrained": true})")
                                                  << QualityPreset::Kind::lowData << VideoCodec::h264;
    }

    // A relayed context with zero jitter, so only the preset and codec choice is under test.
    void choice()
    {
        QFETCH(QByteArray, json);
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf(json), relayed());
        QTEST(plan.preset.kind, "kind");
        QTEST(plan.cauHinhMongMuon.codec, "codec");
    }

    // Trace on the relay: the balanced ceiling is 3 Mbit/s, and the first profile raises the rate
    // to min(3M,4M) and clamps it to 3M. No ceiling or 60 fps note appears, since zero jitter is
    // not steady, and no width note appears. No width stamp is set because no capture runs.
    void emptyProfileIsBalanced()
    {
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf("{}"), relayed());
        ScreenEncoderConfig expected = QualityPreset::of(QualityPreset::Kind::balanced).config;
        QVERIFY(plan.cauHinhMongMuon == expected);
        QCOMPARE(plan.bitrateCap, qint64(3000000));
        QCOMPARE(plan.linkBitsPerSecond, qint64(3000000));
        QCOMPARE(plan.beRongGoc, qint64(1920));
        QVERIFY(!plan.verdict.steady);
        QVERIFY(!plan.lanDoiBeRongTheoKhach);
        QCOMPARE(plan.notes, QStringList {QString::fromUtf8("mã hoá: H.264 · cân bằng")});
        QCOMPARE(plan.changeNote,
                 QString::fromUtf8("máy khách báo đường truyền: cell=false lowdata=false mode=\"auto\" con trỏ=nhúng "
                                   "vào hình → cân bằng"));
    }

    // cell selects mobile with its 1.5 Mbit/s ceiling. The auto mode keeps H.264 although HEVC was
    // offered, so the codec note gets the parenthetical, and audio adds Opus to it.
    void profileFlagsReachTheConfig()
    {
        const LinkProfilePlan plan = LinkProfilePlan::make(
            profileOf(R"({"cell": true, "hevc": true, "audio": true, "localCursor": true})"), relayed());
        QVERIFY(!plan.cauHinhMongMuon.embedCursor);
        QVERIFY(plan.cauHinhMongMuon.captureAudio);
        QCOMPARE(plan.bitrateCap, qint64(1500000));
        QCOMPARE(plan.linkBitsPerSecond, qint64(1500000));
        QCOMPARE(plan.notes.last(), QString::fromUtf8("mã hoá: H.264 + Opus · di động · trắng đen (khách "
                                                      "giải mã được HEVC, nhưng đường rộng ⇒ chọn H.264 cho mượt)"));
        QVERIFY(plan.changeNote.contains(QString::fromUtf8("cell=true lowdata=false mode=\"auto\" con trỏ=máy khách tự vẽ")));
    }

    void ceilingsAndFrameRate_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<LinkProfileContext>("context");
        QTest::addColumn<qint64>("ceiling");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("fps");
        QTest::addColumn<bool>("steady");

        const QByteArray high = R"({"mode": "high"})";
        // Direct, high and 5 ms: the wide ceiling gives 12 Mbit/s. The first profile gives
        // min(12M,4M) = 4 Mbit/s, and steady with high gives 60 fps.
        QTest::newRow("high, direct, steady") << high << direct(5) << qint64(12000000) << qint64(4000000) << qint64(60)
                                              << true;
        // Zero jitter with no queueing figure is not steady, so high falls to its 8 Mbit/s direct
        // ceiling and 30 fps.
        QTest::newRow("high, direct, no jitter figure") << high << direct(0) << qint64(8000000) << qint64(4000000)
                                                        << qint64(30) << false;
        // On the relay, high keeps its own 8 Mbit/s ceiling but still reaches 60 fps, because mode
        // high needs no direct path.
        QTest::newRow("high, relayed, steady") << high << relayed(5) << qint64(8000000) << qint64(4000000) << qint64(60)
                                               << true;
        QTest::newRow("high, relayed, unsteady") << high << relayed(7) << qint64(8000000) << qint64(4000000)
                                                 << qint64(30) << false;
        // Auto on a direct path at 8 ms is unsteady and gets the plain 6 Mbit/s direct ceiling.
        QTest::newRow("auto, direct") << QByteArray("{}") << direct(8) << qint64(6000000) << qint64(4000000)
                                      << qint64(30) << false;
        QTest::newRow("auto, direct, steady") << QByteArray("{}") << direct(3) << qint64(12000000) << qint64(4000000)
                                              << qint64(60) << true;
        // These two rows show that the wide ceiling and steadiness are separate verdicts. Low
        // queueing keeps 12 Mbit/s while 35 ms jitter keeps 30 fps, and 120 ms queueing loses the
        // wide ceiling too.
        QTest::newRow("auto, direct, Wi-Fi's jitter on a clear path")
            << QByteArray("{}") << direct(35, 2.0) << qint64(12000000) << qint64(4000000) << qint64(30) << false;
        QTest::newRow("auto, direct, Wi-Fi's jitter on a path that queues")
            << QByteArray("{}") << direct(35, 120.0) << qint64(6000000) << qint64(4000000) << qint64(30) << false;
        // Auto on the relay stays at the balanced 3 Mbit/s ceiling and 30 fps; auto reaches 60
        // only on a direct path.
        QTest::newRow("auto, relayed, steady") << QByteArray("{}") << relayed(3) << qint64(3000000) << qint64(3000000)
                                               << qint64(30) << true;
        // An unknown mode still gets balanced with the direct wide ceiling, but the frame-rate
        // rule names only "high" and "auto".
        QTest::newRow("unknown mode, direct, steady: never 60") << QByteArray(R"({"mode": "fast"})") << direct(3)
                                                                << qint64(12000000) << qint64(4000000) << qint64(30)
                                                                << true;
        // A mobile preset is not a full preset, so a direct path keeps its 1.5 Mbit/s ceiling.
        QTest::newRow("mobile, direct: preset ceiling") << QByteArray(R"({"cell": true})") << direct(3)
                                                        << qint64(1500000) << qint64(1500000) << qint64(15) << true;
        // 9 ms counts as steady only when duongDeuDaAp says steady was applied last; the next row,
        // without it, is unsteady.
        LinkProfileContext wasSteady = direct(9);
        wasSteady.duongDeuDaAp = true;
        QTest::newRow("9 ms stays steady") << high << wasSteady << qint64(12000000) << qint64(4000000) << qint64(60)
                                           << true;
        QTest::newRow("9 ms does not become steady") << high << direct(9) << qint64(8000000) << qint64(4000000)
                                                     << qint64(30) << false;
        LinkProfileContext fast = direct(5);
        // The start rate is a floor, not a cap: max(5M, min(12M,4M)) = 5 Mbit/s.
        fast.linkBitsPerSecond = 5000000;
        QTest::newRow("a higher rate is kept") << high << fast << qint64(12000000) << qint64(5000000) << qint64(60)
                                               << true;
        LinkProfileContext again = direct(3);
        again.linkBitsPerSecond = 1200000;
        // The same preset as last time means no raise, so the 1.2 Mbit/s found is kept.
        again.appliedPreset = QualityPreset::Kind::high;
        QTest::newRow("the same preset again keeps the rate found") << high << again << qint64(12000000)
                                                                    << qint64(1200000) << qint64(60) << true;
        // Data saver's rate found on a relayed link, then Best quality: the link is tried again.
        LinkProfileContext chosen = relayed(7);
        // Mobile to high on the relay: max(1.5M, min(8M,4M)) = 4 Mbit/s. At 7 ms the path is
        // unsteady, so 30 fps.
        chosen.linkBitsPerSecond = 1500000;
        chosen.appliedPreset = QualityPreset::Kind::mobile;
        QTest::newRow("a new choice tries the link again") << high << chosen << qint64(8000000) << qint64(4000000)
                                                           << qint64(30) << false;
        // With high already applied, the 1.5 Mbit/s rate stays under the 8 Mbit/s ceiling.
        chosen.appliedPreset = QualityPreset::Kind::high;
        QTest::newRow("the same choice again, relayed") << high << chosen << qint64(8000000) << qint64(1500000)
                                                        << qint64(30) << false;
        LinkProfileContext nan = direct(qQNaN());
        // NaN jitter is unsteady even though steadiness was applied before.
        nan.duongDeuDaAp = true;
        QTest::newRow("jitter not a number: unsteady") << high << nan << qint64(8000000) << qint64(4000000)
                                                       << qint64(30) << false;
    }

    void ceilingsAndFrameRate()
    {
        QFETCH(QByteArray, json);
        QFETCH(LinkProfileContext, context);
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf(json), context);
        QTEST(plan.bitrateCap, "ceiling");
        QTEST(plan.linkBitsPerSecond, "rate");
        QTEST(plan.cauHinhMongMuon.fps, "fps");
        QTEST(plan.verdict.steady, "steady");
        // Every 60 fps config also gets an idle rate of 15.
        if (plan.cauHinhMongMuon.fps == 60)
            QCOMPARE(plan.cauHinhMongMuon.idleFps, qint64(15));
    }

    void directPathNotes()
    {
        // The notes come in make's order: ceiling, frame rate, codec. 3000 → 12000 kbps is the 3
        // Mbit/s preset rate against the 12 Mbit/s wide ceiling.
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf("{}"), direct(3));
        QCOMPARE(plan.notes, (QStringList {QString::fromUtf8("đường đi thẳng — nới trần 3000 → 12000 kbps"),
                                           QString::fromUtf8("nhịp hình 30 → 60 fps (đường thẳng · mức auto)"),
                                           QString::fromUtf8("mã hoá: H.264 · cân bằng")}));
        const LinkProfilePlan relayedHigh = LinkProfilePlan::make(profileOf(R"({"mode": "high"})"), relayed(3));
        // The relay adds no ceiling note, so the frame-rate note comes first.
        QCOMPARE(relayedHigh.notes.first(), QString::fromUtf8("nhịp hình 30 → 60 fps (qua máy chủ · mức high)"));
    }

    void widthCeiling_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("displayWidth");
        QTest::addColumn<qint64>("beRongGoc");
        // Each row traces widthCeiling. A view of 4000 on 2560 is capped by the display. A 5120
        // display and the largest qint64 view are both capped at 3440. A 1440 display stays at the
        // preset's 1920, and a saver mode never goes past its 1280.
        QTest::newRow("high, view 2400 on 2560") << QByteArray(R"({"mode": "high", "viewWidth": 2400})") << qint64(2560)
                                                 << qint64(2400);
        QTest::newRow("auto, view 2400 on 2560") << QByteArray(R"({"viewWidth": 2400})") << qint64(2560) << qint64(1920);
        QTest::newRow("high, 5120 display") << QByteArray(R"({"mode": "high"})") << qint64(5120) << qint64(3440);
        QTest::newRow("high, view wider than display") << QByteArray(R"({"mode": "high", "viewWidth": 4000})")
                                                       << qint64(2560) << qint64(2560);
        QTest::newRow("high, narrow view") << QByteArray(R"({"mode": "high", "viewWidth": 800})") << qint64(2560)
                                           << qint64(1920);
        QTest::newRow("high, small display") << QByteArray(R"({"mode": "high"})") << qint64(1440) << qint64(1920);
        QTest::newRow("high, absurd view") << QByteArray(R"({"mode": "high", "viewWidth": 9223372036854775807})")
                                           << qint64(5120) << qint64(3440);
        QTest::newRow("saver, wide display") << QByteArray(R"({"mode": "saver"})") << qint64(5120) << qint64(1280);
    }

    // No capture runs here, so whatever the ceiling, the desired width is the preset's.
    void widthCeiling()
    {
        QFETCH(QByteArray, json);
        LinkProfileContext context = relayed();
        QFETCH(qint64, displayWidth);
        context.displayWidth = displayWidth;
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf(json), context);
        QTEST(plan.beRongGoc, "beRongGoc");
        QCOMPARE(plan.cauHinhMongMuon.width, plan.preset.config.width);
    }

    void widthCeilingNote()
    {
        LinkProfileContext context = relayed();
        context.displayWidth = 2560;
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf(R"({"mode": "high", "viewWidth": 2400})"), context);
        // A relayed context with zero jitter adds no ceiling or frame-rate note, so the width note
        // comes first.
        QCOMPARE(plan.notes.first(), QString::fromUtf8("trần phân giải: 1920 → 2400 px (màn thật 2560 px · chỗ xem 2400 px)"));
    }

    // A width the resolution steps reached above the preset stays while the raised ceiling allows it.
    void reachedWidthIsKept()
    {
        // No applied preset, so presetChanged is true and make takes the branch that keeps a
        // reached width.
        LinkProfileContext context = relayed();
        context.displayWidth = 2560;
        context.runningWidth = 2560;
        const LinkProfile high = profileOf(R"({"mode": "high"})");
        QCOMPARE(LinkProfilePlan::make(high, context).cauHinhMongMuon.width, qint64(2560));
        // The running width is unchanged, so no width stamp is set.
        QVERIFY(!LinkProfilePlan::make(high, context).lanDoiBeRongTheoKhach);
        // The ceiling drops to 2400 below the running 2560, so the width returns to the preset's
        // 1920. Because the preset counts as changed, the change is stamped at once.
        context.displayWidth = 2400;
        context.now = 100;
        const LinkProfilePlan narrower = LinkProfilePlan::make(high, context);
        QCOMPARE(narrower.cauHinhMongMuon.width, qint64(1920));
        QCOMPARE(narrower.lanDoiBeRongTheoKhach, std::optional(100.0));
    }

    // Width changes a view's resizing asks for are 15 s apart; the rest of the profile applies at
    // once. A new choice of quality is a person's, and applies at once, its width too.
    void viewerWidthChangesAreSpaced()
    {
        // Same preset, high with view 2000: the ceiling is 2000, so the wanted width is
        // min(2560,2000)=2000. Since 1000 - 990.4 = 9.6 s < 15, the change is held and logged as 9
        // s, while the audio still applies.
        LinkProfileContext context = running(2560, QualityPreset::Kind::high);
        context.displayWidth = 2560;
        context.lanDoiBeRongTheoKhach = 990.4;
        const LinkProfile narrower = profileOf(R"({"mode": "high", "viewWidth": 2000, "audio": true})");
        const LinkProfilePlan early = LinkProfilePlan::make(narrower, context);
        QCOMPARE(early.cauHinhMongMuon.width, qint64(2560));
        QVERIFY(early.cauHinhMongMuon.captureAudio);
        QVERIFY(!early.lanDoiBeRongTheoKhach);
        QVERIFY(early.notes.contains(QString::fromUtf8(
            "khách xin đổi bề rộng 2560 → 2000 px nhưng mới đổi 9s trước — giữ nguyên cho luồng khỏi đứt")));

        // Exactly 15 s since the last change meets the spacing, so the width changes and is
        // stamped at 1000.
        context.lanDoiBeRongTheoKhach = 985;
        const LinkProfilePlan later = LinkProfilePlan::make(narrower, context);
        QCOMPARE(later.cauHinhMongMuon.width, qint64(2000));
        QCOMPARE(later.lanDoiBeRongTheoKhach, std::optional(1000.0));

        // The default stamp leaves a huge gap, so the change passes.
        context.lanDoiBeRongTheoKhach = LinkProfileContext {}.lanDoiBeRongTheoKhach;
        QCOMPARE(LinkProfilePlan::make(narrower, context).cauHinhMongMuon.width, qint64(2000));

        // Saver is another preset, so 9.6 s does not hold it: the width goes to 1280 at once and
        // nothing is held.
        context.lanDoiBeRongTheoKhach = 990.4;
        const LinkProfilePlan saver = LinkProfilePlan::make(profileOf(R"({"mode": "saver"})"), context);
        QCOMPARE(saver.cauHinhMongMuon.width, qint64(1280));
        QCOMPARE(saver.cauHinhMongMuon.fps, qint64(15));
        QCOMPARE(saver.lanDoiBeRongTheoKhach, std::optional(1000.0));
        QVERIFY(!saver.heldWidth);
    }

    // A profile that keeps the guest's preset keeps the width the resolution steps chose, within
    // its ceiling, and leaves the steps' spacing alone; another preset, or the guest's first
    // profile, takes the preset's width and frees the steps.
    void widthAcrossProfiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<LinkProfileContext>("context");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<bool>("presetChanged");
        const QByteArray balanced = R"({"viewWidth": 1600})";
        // Balanced never raises the ceiling above 1920, so min(1280,1920) keeps the stepped-down
        // 1280.
        QTest::newRow("same preset keeps a stepped-down width")
            << balanced << running(1280, QualityPreset::Kind::balanced) << qint64(1280) << false;
        QTest::newRow("same preset keeps the full width")
            << balanced << running(1920, QualityPreset::Kind::balanced) << qint64(1920) << false;
        // High with view 2000 on 2560: the ceiling of 2000 narrows the running 2560.
        QTest::newRow("same preset, a lower ceiling")
            << QByteArray(R"({"mode": "high", "viewWidth": 2000})") << running(2560, QualityPreset::Kind::high)
            << qint64(2000) << false;
        // A changed preset takes the preset's 1920, since the ceiling is not above it.
        QTest::newRow("another preset") << balanced << running(1280, QualityPreset::Kind::mobile) << qint64(1920) << true;
        LinkProfileContext first = running(1024, QualityPreset::Kind::balanced);
        first.appliedPreset.reset();
        QTest::newRow("the guest's first profile") << balanced << first << qint64(1920) << true;
    }

    void widthAcrossProfiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(LinkProfileContext, context);
        context.displayWidth = 2560;
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf(json), context);
        QTEST(plan.cauHinhMongMuon.width, "width");
        QTEST(plan.presetChanged, "presetChanged");
        // The contexts keep the default stamp, so no change here is ever held.
        QVERIFY(!plan.heldWidth);
    }

    // A width change the spacing refuses is held for later, not dropped.
    void refusedWidthIsHeld()
    {
        // View 1600 is below the preset, so the ceiling is 1920 and the wanted width is
        // min(2560,1920)=1920. Only 5 s have passed, so 1920 is held and 2560 keeps running.
        LinkProfileContext context = running(2560, QualityPreset::Kind::high);
        context.displayWidth = 2560;
        context.lanDoiBeRongTheoKhach = 995;
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf(R"({"mode": "high", "viewWidth": 1600})"), context);
        QCOMPARE(plan.cauHinhMongMuon.width, qint64(2560));
        QCOMPARE(plan.heldWidth, std::optional<qint64>(1920));
        QVERIFY(!plan.lanDoiBeRongTheoKhach);
    }

    // What the choice gives this display, which only the link makes the capture narrower than.
    void chosenWidth_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("displayWidth");
        QTest::addColumn<qint64>("chosen");
        // chosenWidth is min(preset width, display): a 2400 view does not raise it and a 1280
        // display lowers it.
        QTest::newRow("best quality, 1080p") << QByteArray(R"({"mode": "high"})") << qint64(1920) << qint64(1920);
        QTest::newRow("best quality, a wide display") << QByteArray(R"({"mode": "high", "viewWidth": 2400})")
                                                      << qint64(2560) << qint64(1920);
        QTest::newRow("best quality, a small display") << QByteArray(R"({"mode": "high"})") << qint64(1280) << qint64(1280);
        QTest::newRow("data saver") << QByteArray(R"({"mode": "saver"})") << qint64(1920) << qint64(1280);
        QTest::newRow("low data") << QByteArray(R"({"constrained": true})") << qint64(1920) << qint64(1024);
    }

    void chosenWidth()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, displayWidth);
        LinkProfileContext context = relayed();
        context.displayWidth = displayWidth;
        QTEST(LinkProfilePlan::make(profileOf(json), context).chosenWidth, "chosen");
    }

    void viewerTextIsQuotedInTheLog()
    {
        // The JSON escape gives a real newline in the mode. The note must show it escaped inside
        // quotes, on one line.
        const LinkProfilePlan plan = LinkProfilePlan::make(profileOf(R"({"mode": "x\nmáy chủ: y"})"), relayed());
        QVERIFY(!plan.changeNote.contains('\n'));
        QVERIFY(plan.changeNote.contains(QString::fromUtf8("mode=\"x\\x0amáy chủ: y\"")));
    }

    void runningChange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<LinkProfilePlan::RunningChange>("change");
        // One row per field: bit rate and sound need nothing, grey scale needs only a key frame,
        // and each of the six remaining fields needs a rebuild.
        QTest::newRow("nothing") << "" << LinkProfilePlan::RunningChange::none;
        QTest::newRow("bit rate") << "linkBitsPerSecond" << LinkProfilePlan::RunningChange::none;
        QTest::newRow("sound") << "captureAudio" << LinkProfilePlan::RunningChange::none;
        QTest::newRow("grey scale") << "grayscale" << LinkProfilePlan::RunningChange::greyScaleOnly;
        for (const char* field : {"width", "fps", "codec", "keyframeIntervalSeconds", "embedCursor", "idleFps"})
            QTest::newRow(field) << field << LinkProfilePlan::RunningChange::rebuild;
    }

    void runningChange()
    {
        QFETCH(QString, field);
        // A default config runs, and each row changes just one field in the wanted copy.
        const ScreenEncoderConfig running;
        ScreenEncoderConfig wanted = running;
        if (field == "width") wanted.width = 1280;
        if (field == "fps") wanted.fps = 60;
        if (field == "linkBitsPerSecond") wanted.rate = EncoderRate::of(1);
        if (field == "keyframeIntervalSeconds") wanted.keyframeIntervalSeconds = 8;
        if (field == "codec") wanted.codec = VideoCodec::hevc;
        if (field == "grayscale") wanted.grayscale = true;
        if (field == "idleFps") wanted.idleFps = 5;
        if (field == "embedCursor") wanted.embedCursor = false;
        if (field == "captureAudio") wanted.captureAudio = true;
        QTEST(LinkProfilePlan::changeFor(running, wanted), "change");
    }
};

// Lets QTest columns hold RunningChange.
Q_DECLARE_METATYPE(LinkProfilePlan::RunningChange)

QTEST_GUILESS_MAIN(LinkProfilePlanTest)
#include "link_profile_plan_test.moc"
