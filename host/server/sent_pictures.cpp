#include "host/server/sent_pictures.h"

namespace ryn {

void SentPictures::pictureSent(QSize size, double capturedAt, double captureFps, double now)
{
    // What came before the pause was read when it ended; the pause itself is no part of the rate.
    if (!counting(now))
        rate_.restart(now);
    size_ = size;
    lastSentAt_ = now;
    rate_.count(capturedAt, captureFps, now);
}

void SentPictures::readRate(double now)
{
    perSecond_ = rate_.read(now);
}

std::optional<UserText> SentPictures::line(bool heldByLink) const
{
    if (size_.isEmpty())
        return std::nullopt;
    const QString width = QString::number(size_.width());
    const QString height = QString::number(size_.height());
    // What the link holds them to says more than their rate, for which the line has no room then.
    if (heldByLink)
        return UserText(QStringLiteral("client.session.picture.held"), {width, height});
    return UserText(QStringLiteral("client.session.picture"), {width, height, QString::asprintf("%.1f", perSecond_)});
}

bool SentPictures::counting(double now) const
{
    return lastSentAt_ && *lastSentAt_ > now - windowSeconds;
}

void SentPictures::clear()
{
    size_ = {};
    lastSentAt_.reset();
    perSecond_ = 0;
}

} // namespace ryn
