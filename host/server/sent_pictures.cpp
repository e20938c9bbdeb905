#include "host/server/sent_pictures.h"

#include <algorithm>

namespace ryn {

void SentPictures::pictureSent(QSize size, double now)
{
    size_ = size;
    sentAt_.push_back(now);
    while (!sentAt_.empty() && sentAt_.front() <= now - windowSeconds)
        sentAt_.pop_front();
}

std::optional<UserText> SentPictures::line(double now, bool heldByLink) const
{
    if (size_.isEmpty())
        return std::nullopt;
    const auto inWindow = sentAt_.end() - std::upper_bound(sentAt_.begin(), sentAt_.end(), now - windowSeconds);
    const QString width = QString::number(size_.width());
    const QString height = QString::number(size_.height());
    // What the link holds them to says more than their rate, for which the line has no room then.
    if (heldByLink)
        return UserText(QStringLiteral("client.session.picture.held"), {width, height});
    return UserText(QStringLiteral("client.session.picture"),
                    {width, height, QString::asprintf("%.1f", double(inWindow) / windowSeconds)});
}

bool SentPictures::counting(double now) const
{
    return !sentAt_.empty() && sentAt_.back() > now - windowSeconds;
}

void SentPictures::clear()
{
    size_ = {};
    sentAt_.clear();
}

} // namespace ryn
