// A quality chosen in the window is what the host sends, at once, and where the link holds the
// picture below it both ends say so: the `ryn` program sharing a 1920x1080 X display and viewing
// it by ID from another, through a pairing server that holds relayed sessions to 2 Mbit/s. The
// person chooses in the window's picture panel, as a person does; every step is judged by what the
// viewer's bar and the host's card show, read from the screens.
#include "app/testing/ryn_process.h"
#include "e2e/testing/kept_screen.h"
#include "e2e/testing/shown_text.h"
#include "platform/net/testing/free_port.h"
#include "platform/x11/changing_screen.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/scrolling_page.h"
#include "platform/x11/shown_windows.h"
#include "platform/x11/xvfb_session.h"
#include "tools/pairing-server/pairing_server.h"
#include "viewer/window/testing/screen_pixels.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace ryn;
using test::RynProcess;

namespace {

// A person waits 10 s for the picture of a new choice at the most; these runs, under the
// sanitizers and beside other tests, get twice that. How long it took is logged.
constexpr int choiceWaitMs = 20000;
constexpr int pictureWaitMs = 30000;
const QSize hostScreen(1920, 1080);
const QSize viewerScreen(1600, 1000);
const QString passcode = QStringLiteral("583920");
const QString screenshots = QStringLiteral(RYN_SCREENSHOT_DIR);
// The bar's picture button, from the window's top right: the row's margin, the disconnect button,
// the divider and the hide, full-screen and more buttons, each with the row's spacing.
const QPoint pictureButtonFromTopRight(-174, 21);

} // namespace

class QualityChoiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    XvfbSession hostX_;
    XvfbSession viewerX_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
    std::unique_ptr<ScrollingPage> page_;
    QTimer scrolling_;
    int steps_ = 0;
    std::unique_ptr<RynProcess> host_;
    std::unique_ptr<RynProcess> viewer_;
    QString machineID_;
    QString windowTitle_;
    quint16 hostPort_ = 0;

    std::optional<QRect> viewerWindow()
    {
        const QList<QRect> windows = shownWindowsTitled(viewerX_.display(), windowTitle_);
        return windows.size() == 1 ? std::optional(windows.front()) : std::nullopt;
    }

    // The words of the viewer's bar, read from its screen.
    QString barSays()
    {
        const std::optional<QRect> window = viewerWindow();
        if (!window)
            return QStringLiteral("(no window)");
        const QRect bar = QRect(window->topLeft(), QSize(window->width(), 42)).intersected(QRect(QPoint(0, 0), viewerScreen));
        return test::shownText(test::screenPixels(viewerX_.display(), bar));
    }

    // Waits until the bar's words hold all of `words` (patterns, in any case); what it said last.
    QString waitForBar(const QStringList& words, int timeoutMs)
    {
        QString said;
        (void)QTest::qWaitFor([&] { return shows(said = barSays(), words); }, timeoutMs);
        return said;
    }

    static bool shows(const QString& said, const QStringList& words)
    {
        return std::all_of(words.begin(), words.end(), [&](const QString& word) {
            return said.contains(QRegularExpression(word, QRegularExpression::CaseInsensitiveOption));
        });
    }

    // The words of the host's panel, read from its screen.
    QString hostCardSays()
    {
        const QImage card = hostCard();
        return card.isNull() ? QStringLiteral("(no panel)") : test::shownText(card);
    }

    // The host's panel as it is shown; none while it is not shown once.
    QImage hostCard()
    {
        const QList<QRect> panels = shownWindowsTitled(hostX_.display(), QStringLiteral("Ryn"));
        return panels.size() == 1 ? test::screenPixels(hostX_.display(), panels.front()) : QImage();
    }

    // Chooses a quality in the window's picture panel, as a person does: the row that reads `word`,
    // found on the screen, after opening the panel with its button on the bar when it is not open.
    bool choose(const QString& word)
    {
        const std::optional<QRect> window = viewerWindow();
        if (!window)
            return false;
        // The panel opens at the window's bottom right, on the dark ground of the bar.
        const QRect corner(window->center().x(), window->top() + window->height() / 3, window->width() / 2,
                           window->height() * 2 / 3);
        const auto rowShown = [&]() -> std::optional<QRect> {
            const std::optional<QRect> found = test::shownWord(test::screenPixels(viewerX_.display(), corner), word);
            return found ? std::optional(found->translated(corner.topLeft())) : std::nullopt;
        };
        std::optional<QRect> row = rowShown();
        if (!row) {
            clickAt(viewerX_.display(), window->topRight() + pictureButtonFromTopRight);
            QTest::qWait(800);
            row = rowShown();
        }
        test::keptScreen(viewerX_.display(), viewerScreen, screenshots, QStringLiteral("quality-panel-") + word);
        if (!row)
            return false;
        clickAt(viewerX_.display(), row->center());
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        QVERIFY(hostX_.start(hostScreen));
        QVERIFY(hostX_.startWindowManager());
        QVERIFY(viewerX_.start(viewerScreen));
        QVERIFY(viewerX_.startWindowManager());

        pairing_server::ServerOptions options;
        options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
        options.probePort = 0;
        options.logFile = folder_.filePath(QStringLiteral("pairing-server.log"));
        // Relayed sessions are held to 2 Mbit/s: the host's adaptation finds 1920 px too wide for it.
        options.relayKbps = 2000;
        pairing_ = std::make_unique<pairing_server::PairingServer>(options);
        QVERIFY(!pairing_->start());
        // Calls stay relayed: no LAN address of this machine and no punch in the tickets.
        pairing_server::PairingKnobs knobs;
        knobs.ticketsWithoutLan = true;
        knobs.ticketsWithoutPunchAt = true;
        pairing_->setKnobs(knobs);

        // A page that scrolls while the test says so, beside the host's panel.
        page_ = std::make_unique<ScrollingPage>(hostX_.display(), QRect(0, 0, 1400, hostScreen.height()));
        QVERIFY(page_->isShown());
        QObject::connect(&scrolling_, &QTimer::timeout, [this] { page_->step(++steps_ & 0xffff); });
        scrolling_.setInterval(33);

        const QString hostHome = folder_.filePath(QStringLiteral("host"));
        QVERIFY(test::presetPasscode(hostHome, passcode));
        host_ = std::make_unique<RynProcess>(hostHome, test::onTheDesktop(hostX_, pairing_->host()));
        hostPort_ = test::freeLoopbackPort();
        host_->start({"--role", "client", "--port", QString::number(hostPort_)});
        QVERIFY2(QTest::qWaitFor([&] { return !test::machineIDAt(hostHome).isEmpty(); }, test::startWaitMs),
                 qPrintable(host_->errors() + host_->log()));
        machineID_ = test::machineIDAt(hostHome);
        QVERIFY(pairing_->hostByID(machineID_));
        windowTitle_ = machineID_.left(3) + u' ' + machineID_.mid(3, 3) + u' ' + machineID_.mid(6) + QString::fromUtf8(" — Ryn");
    }

    void cleanupTestCase()
    {
        scrolling_.stop();
        if (viewer_)
            QVERIFY(viewer_->terminate());
        if (host_)
            QVERIFY(host_->terminate());
    }

    // Opened by ID with Best quality, the host's still screen comes whole, 1920x1080. Once it
    // moves, the 2 Mbit/s the relay allows holds it to 1280x720, and the bar and the host's card
    // say so. Data saver then gives its own 1280x720, which the link does not hold; Best quality
    // again is sent at once, on the still screen, the link tried again for it.
    void theChoiceIsWhatIsSent()
    {
        // The sizes as the bar shows them, by their widths: the reader takes "×" for an x or
        // nothing, and a 0 of the figures' font now and then for a 6.
        const QString whole = QStringLiteral("\\b1920");
        const QString narrow = QStringLiteral("\\b1280");
        QProcessEnvironment environment = test::onTheDesktop(viewerX_, pairing_->host());
        environment.insert(QStringLiteral("RYN_PASSCODE"), passcode);
        viewer_ = std::make_unique<RynProcess>(folder_.filePath(QStringLiteral("viewer")), environment);
        viewer_->start({"--role", "remote", "--port", "0", "--open", machineID_});
        QVERIFY2(QTest::qWaitFor([&] { return viewerWindow().has_value(); }, pictureWaitMs),
                 qPrintable(viewer_->errors() + viewer_->log()));

        QString said = waitForBar({whole, "Best quality"}, pictureWaitMs);
        test::keptScreen(viewerX_.display(), viewerScreen, screenshots, QStringLiteral("quality-best-still"));
        QVERIFY2(shows(said, {whole}) && !shows(said, {"held"}), qPrintable(said));

        scrolling_.start();
        said = waitForBar({"held to " + narrow, "by the link"}, pictureWaitMs);
        test::keptScreen(viewerX_.display(), viewerScreen, screenshots, QStringLiteral("quality-best-held"));
        QVERIFY2(shows(said, {"held to " + narrow}), qPrintable(said + u'\n' + host_->log()));
        QString card;
        QVERIFY2(QTest::qWaitFor([&] { return test::reads(card = hostCardSays(), QStringLiteral("held by the link")); }, pictureWaitMs),
                 qPrintable(card));
        test::keptScreen(hostX_.display(), hostScreen, screenshots, QStringLiteral("quality-host-card-held"));
        scrolling_.stop();

        QVERIFY(choose(QStringLiteral("saver")));
        said = waitForBar({narrow, "Data saver"}, choiceWaitMs);
        test::keptScreen(viewerX_.display(), viewerScreen, screenshots, QStringLiteral("quality-saver"));
        QVERIFY2(shows(said, {narrow}) && !shows(said, {"held"}), qPrintable(said));

        QVERIFY(choose(QStringLiteral("Best")));
        QElapsedTimer chosen;
        chosen.start();
        said = waitForBar({whole, "Best quality"}, choiceWaitMs);
        qInfo("Best quality's picture shown %lld ms after the click", qint64(chosen.elapsed()));
        test::keptScreen(viewerX_.display(), viewerScreen, screenshots, QStringLiteral("quality-best-again"));
        QVERIFY2(shows(said, {whole}) && !shows(said, {"held"}), qPrintable(said + u'\n' + host_->log()));
    }

    // Beside the still page the desktop changes its colour faster than any capture takes it, over
    // a session by the host's address, which no relay holds: the host's card tells the pictures a
    // second it sends, never more than the capture takes. A new session captures 30 a second; once
    // its link is found steady (an arrival jitter under 6 ms), 60, whose figures are judged too
    // when the run gets there in its time.
    void theCardTellsNoMoreThanTheCapture()
    {
        QVERIFY(viewer_->terminate());
        QProcessEnvironment environment = test::onTheDesktop(viewerX_, pairing_->host());
        environment.insert(QStringLiteral("RYN_PASSCODE"), passcode);
        viewer_ = std::make_unique<RynProcess>(folder_.filePath(QStringLiteral("viewer")), environment);
        const QString address = QStringLiteral("127.0.0.1:%1").arg(hostPort_);
        windowTitle_ = address + QString::fromUtf8(" — Ryn");
        const ChangingScreen changing(hostX_.display());
        viewer_->start({"--role", "remote", "--port", "0", "--open", machineID_ + u'@' + address});
        QVERIFY2(QTest::qWaitFor([&] { return viewerWindow().has_value(); }, pictureWaitMs),
                 qPrintable(viewer_->errors() + viewer_->log()));

        // The capture's rate, as the host built or changed it last.
        const auto captureRate = [this] {
            int rate = 0;
            const QRegularExpression built(QStringLiteral(" @(\\d+)fps"));
            for (const QRegularExpressionMatch& match : built.globalMatch(host_->log()))
                rate = match.captured(1).toInt();
            return rate;
        };
        // The card is taken as it is shown, looked at five times a second, and read afterwards: reading takes
        // longer than a glance, and a steady link leaves 30 a second within seconds, for good.
        struct Glance {
            QImage card;
            int rate = 0;
        };
        constexpr int glancesAtEachRate = 8;
        std::vector<Glance> glances;
        const auto glancesAt = [&glances](int rate) {
            return std::count_if(glances.cbegin(), glances.cend(), [rate](const Glance& glance) { return glance.rate == rate; });
        };
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 60000 && glancesAt(60) < glancesAtEachRate) {
            const int before = captureRate();
            const QImage card = hostCard();
            // A glance while the capture changed its rate belongs to neither; one like the last
            // tells nothing new.
            const bool seen = !glances.empty() && glances.back().rate == before && glances.back().card == card;
            if (!card.isNull() && !seen && captureRate() == before && glancesAt(before) < glancesAtEachRate) {
                glances.push_back({card, before});
                if (glancesAt(before) == glancesAtEachRate / 2)
                    test::keptScreen(hostX_.display(), hostScreen, screenshots,
                                     QStringLiteral("quality-host-card-%1").arg(before));
            }
            QTest::qWait(200);
        }
        const QRegularExpression told(QStringLiteral("(\\d+)[.,](\\d) ?fps"));
        QMap<int, QList<double>> figures;
        for (const Glance& glance : glances)
            if (const QRegularExpressionMatch figure = told.match(test::shownText(glance.card)); figure.hasMatch())
                figures[glance.rate] << figure.captured(1).toDouble() + figure.captured(2).toDouble() / 10;
        qInfo("the card's pictures a second: at 30, %s; at 60, %s", qPrintable(QDebug::toString(figures.value(30))),
              qPrintable(QDebug::toString(figures.value(60))));
        QVERIFY2(figures.value(30).size() >= 3, qPrintable(host_->log()));
        for (auto rate = figures.cbegin(); rate != figures.cend(); ++rate) {
            for (const double figure : rate.value())
                QVERIFY2(figure <= rate.key(),
                         qPrintable(QStringLiteral("%1 a second told at a capture of %2").arg(figure).arg(rate.key())));
            QVERIFY2(rate.value().size() < 3 || *std::max_element(rate.value().begin(), rate.value().end()) > rate.key() / 2,
                     qPrintable(QStringLiteral("the card never told the motion at a capture of %1 a second").arg(rate.key())));
        }
    }
};

QTEST_MAIN(QualityChoiceTest)
#include "quality_choice_test.moc"
