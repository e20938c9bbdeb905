#include "pairing/relay_dialer.h"

namespace ryn {

QString RelayDialer::Failure::message() const
{
    switch (kind) {
    case Kind::unavailable:
        return QStringLiteral("Không gọi được máy này. Kiểm tra lại ID, hoặc máy đang tắt/chưa mở Ryn.");
    case Kind::rateLimit:
        return QStringLiteral("Thử quá nhiều lần. Đợi một phút rồi gọi lại.");
    case Kind::badID:
        return QStringLiteral("ID không hợp lệ (phải đủ 9 chữ số).");
    case Kind::expired:
        return QStringLiteral("Phiên gọi hết hạn. Thử lại.");
    case Kind::network:
        break;
    }
    return QStringLiteral("Không nối được máy chủ: ") + detail;
}

QString RelayDialer::stunEndpoint(QStringView serverHost)
{
    const qsizetype slash = serverHost.indexOf(QLatin1Char('/'));
    const QStringView host = slash < 0 ? serverHost : serverHost.first(slash);
    return host.toString() + QStringLiteral(":5922");
}

} // namespace ryn
